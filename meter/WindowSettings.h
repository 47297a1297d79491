// The settings file of HX730: where it lives, and the main window's bounds and state in it.
#pragma once

#include "vcl/Forms.h"
#include "vcl/IniFiles.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"

namespace meter {

using vcl::WideString;

// The section that holds the main window's bounds and state.
inline constexpr char16_t MainWindowSection[] = u"MainWindowAppearance";

// Vorlix/HX730/Settings.ini in the user's application-data folder; when there is none,
// Settings.ini in the program's folder; empty text when the program's path is unknown too.
WideString GetSettingsFileName();

// Left and Top, Width and Height from the section (each defaulting to Default's), normalised, cut
// to the size of its monitor's work area and kept on the desktop. A width or height of 0 keeps
// Default's; edges beyond the 32-bit range stop at it.
vcl::TRect ReadRectFromIni(const vcl::TMemIniFile& Ini, const WideString& Section, const vcl::TRect& Default);

// The form takes the rectangle read, with its current bounds as the default.
void LoadFormBounds(const vcl::TMemIniFile& Ini, const WideString& Section, vcl::TForm& Form);
// Writes the form window's rectangle on the screen: Left, Top, Width, Height.
void SaveFormBounds(vcl::TMemIniFile& Ini, const WideString& Section, vcl::TForm& Form);

// The main form's OnShow: its bounds and state from the settings file. The form's placement then
// centres it on the monitor of the restored rectangle.
void LoadMainWindowSettings(vcl::TForm& Form);
// The main form's OnDestroy: its bounds and state into the settings file, which is rewritten whole.
// Nothing is saved when the file's folder cannot be had; a failed write raises the file's error.
void SaveMainWindowSettings(vcl::TForm& Form);

}  // namespace meter
