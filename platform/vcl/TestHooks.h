// Hooks for tests: what the canvases were asked to draw, and the pixels a window shows.
#pragma once

#include "vcl/Dialogs.h"
#include "vcl/Graphics.h"
#include "vcl/SysUtils.h"
#include "vcl/Types.h"
#include "vcl/Windows.h"

#include <functional>
#include <optional>
#include <vector>

namespace vcl {
class TWinControl;
class TForm;
}  // namespace vcl

namespace vcl::test {

struct TDrawCall {
    enum class TKind { Polygon, Ellipse, FillRect, RoundRect, TextOut };
    TKind Kind = TKind::Polygon;
    const TCanvas* Canvas = nullptr;
    std::vector<TPoint> Points;  // Polygon: the points as passed
    TRect Rect;                  // Ellipse, FillRect, RoundRect: as passed; TextOut: the text's cell
    TSize Corner;                // RoundRect: the corner ellipse's width and height
    WideString Text;             // TextOut
    TColor PenColor = clBlack;
    TColor BrushColor = clBlack;
    TBrushStyle BrushStyle = TBrushStyle::bsSolid;
    // The canvas font at the call.
    WideString FontName;
    int FontHeight = 0;
    TFontStyles FontStyle;
    TColor FontColor = clBlack;
};

// While one exists, every drawing call on every canvas is appended to Calls(), whether or not the
// canvas's control has a window. At most one at a time.
class TDrawRecorder {
public:
    TDrawRecorder();
    ~TDrawRecorder();
    TDrawRecorder(const TDrawRecorder&) = delete;
    TDrawRecorder& operator=(const TDrawRecorder&) = delete;

    const std::vector<TDrawCall>& Calls() const { return FCalls; }
    // The calls made on one canvas, in order.
    std::vector<TDrawCall> CallsOn(const TCanvas* Canvas) const;
    void Clear() { FCalls.clear(); }

    void Record(TDrawCall Call) { FCalls.push_back(std::move(Call)); }
    static TDrawRecorder* Current();

private:
    std::vector<TDrawCall> FCalls;
};

// The picture of a window as the window system shows it, plain colours row by row.
struct TWindowImage {
    int Width = 0;
    int Height = 0;
    std::vector<TColor> Pixels;
    TColor Pixel(int X, int Y) const { return Pixels.at(static_cast<std::size_t>(Y) * Width + X); }
};

// Lets the window system paint Control's window (and the windows inside it) and returns what it shows.
// Empty when the control has no window.
TWindowImage GrabWindow(TWinControl& Control);

// Delivers the window system's pending events (paints, resizes) and posted messages on the calling thread.
void ProcessEvents();

// --- Dialogs ------------------------------------------------------------------------------------

// A message box that the layer was about to show.
struct TDialogRequest {
    enum class TKind { ShowMessage, MessageDlg, ErrorReport };
    TKind Kind = TKind::ShowMessage;
    WideString Caption;
    WideString Text;
    TMsgDlgType DlgType = TMsgDlgType::mtCustom;  // ShowMessage: mtCustom; ErrorReport: mtError
    TMsgDlgButtons Buttons;                       // ShowMessage and ErrorReport: mbOK
};

// Answers a dialog instead of the user: returns the result of the button "pressed" (mrOk, ...). It runs
// where the dialog's modal loop would run and may act as if the dialog were open (ProcessEvents, ...).
using TDialogHook = std::function<int(const TDialogRequest& Request)>;

// While set (non-empty), ShowMessage, MessageDlg and the error report show nothing and call the hook.
void SetDialogHook(TDialogHook Hook);

// Called once inside ShowModal's loop with the form; it may inspect it, process events and end the
// showing (SetModalResult, Close, clicking a button). A form it leaves open is closed as the user would
// with the window's close button (mrCancel), so a test never waits for a user.
using TModalFormHook = std::function<void(TForm& Form)>;
void SetModalFormHook(TModalFormHook Hook);

// Sets a hook for the life of the object and removes it afterwards.
class TDialogHookScope {
public:
    explicit TDialogHookScope(TDialogHook Hook) { SetDialogHook(std::move(Hook)); }
    ~TDialogHookScope() { SetDialogHook({}); }
    TDialogHookScope(const TDialogHookScope&) = delete;
    TDialogHookScope& operator=(const TDialogHookScope&) = delete;
};
class TModalFormHookScope {
public:
    explicit TModalFormHookScope(TModalFormHook Hook) { SetModalFormHook(std::move(Hook)); }
    ~TModalFormHookScope() { SetModalFormHook({}); }
    TModalFormHookScope(const TModalFormHookScope&) = delete;
    TModalFormHookScope& operator=(const TModalFormHookScope&) = delete;
};

// --- The application ----------------------------------------------------------------------------

// The user asks the form's window to close (its close button): the form's Close decides what happens.
void CloseWindowAsUser(TForm& Form);
// The user drags the form's window border to Width x Height; the window system keeps the window
// within its size hints (its minimum size). Delivers the resulting events.
void ResizeWindowAsUser(TForm& Form, int Width, int Height);

// The user chooses the top-level item Index of the form's menu bar (the form has a window); its
// OnClick runs once the loop takes the choice, so this also delivers the pending events.
void ChooseMenuItem(TForm& Form, int Index);

// Frees the forms the application owns and gives it back its state from the start (no main form, not
// terminated, no error counts, empty title), so that one test process can run several programs.
void ResetApplication();

// --- The window manager ---------------------------------------------------------------------

// The frame that a window manager puts around a top-level window: the widths of its four sides
// (the title bar is the top one).
struct TFrameExtents {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};
// While set, every form's window with a border gets this frame once it is shown, as if a window
// manager framed it; the window system is not asked. Unset (std::nullopt), its frames count again.
void SetWindowFrame(std::optional<TFrameExtents> Extents);
// The form's window on the screen with its frame, as the window system has placed it (not as the
// form's bounds say). Empty when the form has no window.
TRect WindowFrameRect(TForm& Form);

// --- Screens and the shell ------------------------------------------------------------------

// Replaces the system's monitors with Monitors until ResetScreenLayout.
void SetScreenLayout(std::vector<TMonitorRects> Monitors);
void ResetScreenLayout();

// What ShellExecuteW was asked; texts of null arguments are empty.
struct TShellExecuteCall {
    WideString Operation;
    WideString File;
    WideString Parameters;
    WideString Directory;
    int ShowCmd = 0;
};
// While set (non-empty), ShellExecuteW starts nothing and returns what the hook returns.
using TShellExecuteHook = std::function<int(const TShellExecuteCall& Call)>;
void SetShellExecuteHook(TShellExecuteHook Hook);

// --- Mouse ----------------------------------------------------------------------------------

// A user's left click in the middle of the control's window: the button pressed and released
// there. Does nothing when the control has no window.
void ClickWindow(TWinControl& Control);

}  // namespace vcl::test
