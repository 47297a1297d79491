// Forms: top-level windows that hold controls, the application object and the screens.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Windows.h"

#include <exception>
#include <set>

namespace vcl {

class TMainMenu;

// Where a form is placed when it is first shown.
enum class TPosition { poDesigned, poDefault, poScreenCenter, poMainFormCenter };
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum class TBorderIcon { biSystemMenu, biMinimize, biMaximize, biHelp };
using TBorderIcons = std::set<TBorderIcon>;

// A top-level window. It starts hidden and 320 x 240; its window is made by Show or HandleNeeded, and
// from then on the controls placed on it have windows too. Its bounds are the whole window on the
// screen, with the frame that a window manager puts around it; the client area is what lies inside
// the frame, below the menu bar. The frame is known once a window manager has framed the shown
// window (none before, and none without a window manager); then bounds that were set stay the whole
// window's, while a size set through ClientWidth and ClientHeight stays the client area's: the
// window grows by the frame and is placed again as Position says.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);
    ~TForm() override;

    // Runs OnCreate once, after the most derived constructor (Application->CreateForm and NewForm call
    // it), inside the error report.
    virtual void AfterConstruction();
    // Runs OnDestroy once while the form and its children still exist; freeing the form runs it too
    // when nobody did before.
    void BeforeDestruction() override;

    const WideString& Caption() const { return FCaption; }
    void SetCaption(const WideString& Value);

    // A sizeable form is kept at least its minimum window size (MinimumWindowSize).
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    TRect ClientRect() const override;
    int ClientWidth() const { return ClientRect().Width(); }
    void SetClientWidth(int Value);
    int ClientHeight() const { return ClientRect().Height(); }
    void SetClientHeight(int Value);

    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* Value);

    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition Value);
    TWindowState WindowState() const;
    void SetWindowState(TWindowState Value);
    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    const TBorderIcons& BorderIcons() const { return FBorderIcons; }
    void SetBorderIcons(TBorderIcons Value);

    // The form's window handle; makes the window when there is none yet.
    HWND Handle();

    const TNotifyEvent& OnCreate() const { return FOnCreate; }
    void SetOnCreate(TNotifyEvent Value) { FOnCreate = std::move(Value); }
    const TNotifyEvent& OnShow() const { return FOnShow; }
    void SetOnShow(TNotifyEvent Value) { FOnShow = std::move(Value); }
    const TNotifyEvent& OnDestroy() const { return FOnDestroy; }
    void SetOnDestroy(TNotifyEvent Value) { FOnDestroy = std::move(Value); }

    // Shows the form; the first time, OnShow runs first and the placement applies after it.
    void Show();
    void Hide();
    // The main form ends the application's loop; a modal form ends its ShowModal (mrCancel);
    // any other form hides.
    void Close();
    // Shows the form modally and runs a loop until ModalResult is non-zero (posted messages are still
    // delivered); hides the form and returns ModalResult.
    int ShowModal();
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);

protected:
    void WindowCreated() override;
    void BoundsChanged(bool Sized) override;
    void VisibleChanged() override;
    TSize MinimumWindowSize() const override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TApplication;
    friend class TMainMenu;
    friend struct TFormAccess;

    void MenuChanged();
    void ApplyWindowFlags();
    void ApplyWindowState();
    void PlaceAtFirstShow();
    void WindowStateChanged();
    // The window system moved, sized, showed or framed the window.
    void WindowPlaceChanged();
    // The window was framed where it was put: the bounds are placed again with the frame.
    void FitToFrame();
    // Otherwise the window system has the last word: the bounds follow the window with its frame.
    void FollowWindow(bool ClientChanged);
    // The window system keeps the window within these, the frame left out.
    void ApplySizeHints();
    int MenuHeight() const;
    // The room that the frame takes across and down.
    TSize FrameSize() const;

    WideString FCaption;
    TMainMenu* FMenu = nullptr;
    TPosition FPosition = TPosition::poDesigned;
    TWindowState FWindowState = TWindowState::wsNormal;
    TFormBorderStyle FBorderStyle = TFormBorderStyle::bsSizeable;
    TBorderIcons FBorderIcons{TBorderIcon::biSystemMenu, TBorderIcon::biMinimize, TBorderIcon::biMaximize};
    TNotifyEvent FOnCreate;
    TNotifyEvent FOnShow;
    TNotifyEvent FOnDestroy;
    TModalResult FModalResult = mrNone;
    HWND FHandle = nullptr;
    bool FCreated = false;
    bool FDestroyed = false;
    bool FShownOnce = false;
    bool FModal = false;
    bool FApplyingState = false;
    bool FClientSized = false;   // the size was last set as the client area's
    bool FStatePending = false;  // the window state waits for the window's first framing
    void* FModalLoop = nullptr;
};

// Constructs T(AOwner) and runs its AfterConstruction, for forms made outside CreateForm.
template <class T>
T* NewForm(TComponent* AOwner) {
    T* form = new T(AOwner);
    form->AfterConstruction();
    return form;
}

// The program's application object: its main form, its message loop and the general error report.
class TApplication : public TComponent {
public:
    explicit TApplication(TComponent* AOwner);
    ~TApplication() override;

    // Makes the window system's application object and installs the error report.
    void Initialize();
    bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
    void SetMainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }

    // Constructs T owned by the application, stores it in Reference, then runs its AfterConstruction
    // (OnCreate); the first form created becomes the main form.
    template <class T>
    void CreateForm(T*& Reference) {
        T* form = new T(this);
        Reference = form;
        AddForm(form);
    }

    // Shows the main form and runs the loop until the main form closes or Terminate is taken; frees
    // the main form (OnDestroy) before returning. Nothing happens without a main form.
    void Run();
    // Queues the end of the loop: asked before Run, the main form is still shown before the loop ends.
    void Terminate();
    // Whether the loop took a Terminate.
    bool Terminated() const { return FTerminated; }
    TForm* MainForm() const { return FMainForm; }
    const WideString& Title() const { return FTitle; }
    void SetTitle(const WideString& Value);
    // The application's window: IsIconic of it tells whether the main form is minimised.
    HWND Handle();

    // The general error report: one error box with the exception's message; while it is open, further
    // errors are only counted.
    void ShowException(const std::exception& E);
    // Reports the exception in flight (or the one given) as ShowException does.
    void HandleException(std::exception_ptr E);
    // How many errors came while an error box was open.
    int SuppressedErrorCount() const { return FSuppressedErrors; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TForm;
    friend struct TApplicationAccess;

    void AddForm(TForm* Form);
    void TakeTerminate();

    TForm* FMainForm = nullptr;
    bool FMainFormOnTaskBar = false;
    bool FTerminated = false;
    bool FRunning = false;
    WideString FTitle;
    HWND FHandle = nullptr;
    bool FShowingError = false;
    int FSuppressedErrors = 0;
    void* FLoop = nullptr;  // the running loop while Run runs
};

// The application object, made by the layer at start.
extern TApplication* Application;

// The monitor nearest to Rect: the one it overlaps most, else the one closest to it (from
// GetScreenLayout). An empty layout gives a zero record.
TMonitorRects MonitorFromRect(const TRect& Rect);

}  // namespace vcl
