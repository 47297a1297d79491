#include "WindowSettings.h"

#include "Routines.h"

#include "vcl/Windows.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace meter {

namespace {

int saturated(std::int64_t Value) {
    return static_cast<int>(
        std::clamp<std::int64_t>(Value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The program's path; empty when it cannot be had whole.
WideString programFileName() {
    std::vector<char16_t> buffer(4096);
    const vcl::DWORD length = vcl::GetModuleFileNameW(nullptr, buffer.data(), static_cast<vcl::DWORD>(buffer.size()));
    // A path cut to the buffer would name some other folder.
    if (length == 0 || length >= buffer.size())
        return {};
    return WideString(buffer.data(), length);
}

vcl::TWindowState windowStateFromInt(int Value) {
    switch (Value) {
    case 1:
        return vcl::TWindowState::wsMinimized;
    case 2:
        return vcl::TWindowState::wsMaximized;
    default:
        // 0, or a value without a meaning.
        return vcl::TWindowState::wsNormal;
    }
}

}  // namespace

WideString GetSettingsFileName() {
    // Without a buffer, so that a folder of any length the file system takes is the one used.
    const WideString folder = vcl::GetSpecialFolderPath(vcl::CSIDL_APPDATA, false);
    if (!folder.empty())
        return folder + u"/Vorlix/HX730/Settings.ini";
    const WideString program = programFileName();
    // Without it the file would land in whatever the current folder is.
    if (program.empty())
        return {};
    return vcl::ExtractFilePath(program) + u"Settings.ini";
}

vcl::TRect ReadRectFromIni(const vcl::TMemIniFile& Ini, const WideString& Section, const vcl::TRect& Default) {
    const std::int64_t defaultWidth = std::int64_t{Default.Right} - Default.Left;
    const std::int64_t defaultHeight = std::int64_t{Default.Bottom} - Default.Top;
    const int left = Ini.ReadInteger(Section, u"Left", Default.Left);
    const int top = Ini.ReadInteger(Section, u"Top", Default.Top);
    std::int64_t width = Ini.ReadInteger(Section, u"Width", saturated(defaultWidth));
    std::int64_t height = Ini.ReadInteger(Section, u"Height", saturated(defaultHeight));
    // A window of no width or height can be neither seen nor grabbed.
    if (width == 0)
        width = defaultWidth;
    if (height == 0)
        height = defaultHeight;
    vcl::TRect rect{left, top, saturated(left + width), saturated(top + height)};
    controls::NormalizeRect(rect);
    // Whatever the file says, the window fits the work area of its monitor: a larger one cannot be
    // handled, and a far larger one takes the memory of its pictures, at every start. (Normalised,
    // the new edge lies below the old one, so it cannot overflow.)
    const vcl::TRect workArea = vcl::MonitorFromRect(rect).WorkareaRect;
    if (std::int64_t{rect.Right} - rect.Left > workArea.Width() && workArea.Width() > 0)
        rect.Right = rect.Left + workArea.Width();
    if (std::int64_t{rect.Bottom} - rect.Top > workArea.Height() && workArea.Height() > 0)
        rect.Bottom = rect.Top + workArea.Height();
    controls::EnsureRectOnDesktop(rect);
    return rect;
}

void LoadFormBounds(const vcl::TMemIniFile& Ini, const WideString& Section, vcl::TForm& Form) {
    const vcl::TRect current{Form.Left(), Form.Top(), saturated(std::int64_t{Form.Left()} + Form.Width()),
                             saturated(std::int64_t{Form.Top()} + Form.Height())};
    const vcl::TRect rect = ReadRectFromIni(Ini, Section, current);
    Form.SetBounds(rect.Left, rect.Top, saturated(std::int64_t{rect.Right} - rect.Left),
                   saturated(std::int64_t{rect.Bottom} - rect.Top));
}

void SaveFormBounds(vcl::TMemIniFile& Ini, const WideString& Section, vcl::TForm& Form) {
    vcl::TRect rect;
    if (!vcl::GetWindowRect(Form.Handle(), &rect))
        rect = {Form.Left(), Form.Top(), saturated(std::int64_t{Form.Left()} + Form.Width()),
                saturated(std::int64_t{Form.Top()} + Form.Height())};
    Ini.WriteInteger(Section, u"Left", rect.Left);
    Ini.WriteInteger(Section, u"Top", rect.Top);
    Ini.WriteInteger(Section, u"Width", saturated(std::int64_t{rect.Right} - rect.Left));
    Ini.WriteInteger(Section, u"Height", saturated(std::int64_t{rect.Bottom} - rect.Top));
}

void LoadMainWindowSettings(vcl::TForm& Form) {
    // A missing file, or a missing folder, reads as empty.
    const vcl::TMemIniFile ini(GetSettingsFileName());
    LoadFormBounds(ini, MainWindowSection, Form);
    Form.SetWindowState(windowStateFromInt(ini.ReadInteger(MainWindowSection, u"WindowState", 0)));
}

void SaveMainWindowSettings(vcl::TForm& Form) {
    const WideString fileName = GetSettingsFileName();
    if (fileName.empty())
        return;
    // Made as the file is written, so that no other user's link chooses where a folder goes.
    if (!vcl::ForceFileFolder(fileName))
        return;
    vcl::TMemIniFile ini(fileName);
    SaveFormBounds(ini, MainWindowSection, Form);
    const bool minimised = vcl::Application && vcl::IsIconic(vcl::Application->Handle());
    ini.WriteInteger(MainWindowSection, u"WindowState", minimised ? 1 : static_cast<int>(Form.WindowState()));
    ini.UpdateFile();
}

}  // namespace meter
