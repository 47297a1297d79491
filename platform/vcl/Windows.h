// The few Windows API calls that the program makes, with their Windows names and contracts, over
// Linux and Qt: the virtual-screen metrics, the program file's name and its version resource.
#pragma once

#include "vcl/Messages.h"

#include "vcl/SysUtils.h"
#include "vcl/Types.h"

#include <cstdint>
#include <vector>

namespace vcl {

using BOOL = int;
using UINT = unsigned int;
using DWORD = std::uint32_t;
using HMODULE = void*;

// A window's handle. Opaque: it names an entry of the layer's window table and is never a pointer
// to anything; a released handle stays invalid (its number is not handed out again).
struct HWND__;
using HWND = HWND__*;

// --- System metrics -------------------------------------------------------------------------

// The virtual screen is the bounding rectangle of all monitors.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;

// One of the four metrics above; any other index gives 0, and so do all four in a layout without
// monitors. GUI thread only.
int GetSystemMetrics(int nIndex);

// One monitor: its whole rectangle and the part of it that windows may use.
struct TMonitorRects {
    TRect BoundsRect;
    TRect WorkareaRect;
};

// The monitors as the layer sees them: the layout set for a test (vcl::test::SetScreenLayout), else
// the window system's screens (the application object is made when there is none yet).
std::vector<TMonitorRects> GetScreenLayout();

// --- The program file -----------------------------------------------------------------------

// Copies the full path of the program file (hModule null; other modules are unknown and fail)
// into lpFilename. Returns the number of characters copied without the terminator; when the path
// does not fit, it is cut to nSize - 1 characters plus the terminator and nSize is returned.
// Returns 0 on failure.
DWORD GetModuleFileNameW(HMODULE hModule, char16_t* lpFilename, DWORD nSize);

// --- Version resources ----------------------------------------------------------------------
//
// A program carries its version resource in its ELF file (section ".vorlix.version", attached at
// build time by vorlix_add_version_resource): string tables keyed like "040904E4" (language 0409,
// code page 04E4), each holding named texts such as "FileVersion". A file without that section
// has no version resource.

// The size in bytes of the buffer that GetFileVersionInfoW needs for the file's version resource,
// or 0 when the file cannot be read or has none. *lpdwHandle (when given) is set to 0.
DWORD GetFileVersionInfoSizeW(const char16_t* lptstrFilename, DWORD* lpdwHandle);

// Reads the file's version resource into lpData (dwLen bytes; a shorter buffer receives the
// first dwLen bytes). dwHandle is ignored. Returns false when the file has no resource.
BOOL GetFileVersionInfoW(const char16_t* lptstrFilename, DWORD dwHandle, DWORD dwLen, void* lpData);

// Looks up "\StringFileInfo\<table>\<name>" (the leading backslash optional, without regard to
// case) in a block read by GetFileVersionInfoW. On success *lplpBuffer points at the value's
// NUL-terminated text inside the block and *puLen holds its length in characters, terminator
// included. Returns false when the block holds no such value.
BOOL VerQueryValueW(const void* pBlock, const char16_t* lpSubBlock, void** lplpBuffer, UINT* puLen);

// --- Windows and window messages ------------------------------------------------------------

// Queues the message for the window and returns at once; the window procedure runs later on the GUI
// thread, in whichever message loop runs there (modal ones included). Safe from any thread. Returns
// false (and posts nothing) when hWnd is null, unknown or released.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The default window procedure: the layer's windows do nothing with a message they do not handle,
// and the result is 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// The window's rectangle on the screen, as the window system has placed it: a form's bounds, its menu
// bar inside them (a window manager's decoration lies outside). False for a handle that is not a
// window's. GUI thread.
BOOL GetWindowRect(HWND hWnd, TRect* lpRect);

// Whether the window is minimised: a form's window, or the application's window (minimised when the
// main form is). GUI thread.
BOOL IsIconic(HWND hWnd);

// --- Folders and the shell ------------------------------------------------------------------

using HINSTANCE = void*;

// The user's roaming application data: $XDG_CONFIG_HOME, unless it names something that is no
// folder or lies below one, else $HOME/.config.
inline constexpr int CSIDL_APPDATA = 0x001A;

// The folder csidl stands for, of any length; when fCreate is set, it is made when it is missing.
// Empty text for any other folder, when the variables it comes from are not set to absolute
// paths, and when it was to be made and cannot be.
WideString GetSpecialFolderPath(int csidl, BOOL fCreate);

inline constexpr int SW_SHOWNORMAL = 1;
// Failures of ShellExecuteW; success is any value above 32.
inline constexpr int SE_ERR_FNF = 2;
inline constexpr int SE_ERR_ACCESSDENIED = 5;
inline constexpr int SE_ERR_OOM = 8;
inline constexpr int SE_ERR_NOASSOC = 31;

// The verb "open" (also a null verb) hands lpFile to the desktop's opener, xdg-open, as its one
// argument without a shell, and returns without waiting for it; the process is reaped in the
// background. lpParameters and nShowCmd do not apply to it; lpDirectory, when not empty, is its
// working folder. Returns a value of 32 or less on failure (an unknown verb, an empty file, no
// opener), above 32 on success.
HINSTANCE ShellExecuteW(HWND hwnd, const char16_t* lpOperation, const char16_t* lpFile, const char16_t* lpParameters,
                        const char16_t* lpDirectory, int nShowCmd);

}  // namespace vcl
