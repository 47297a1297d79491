/*
 * Implements top-level forms over Qt windows, and the application object that runs them. A TForm
 * keeps its own bounds, state and flags and pushes them to its Qt frame once a handle exists.
 * Frame callbacks for close, state and placement flow back through Close, WindowStateChanged and
 * WindowPlaceChanged, so the form's bounds track what the window system did. ShowModal and
 * TApplication::Run each spin a QEventLoop until a result or termination ends it, and a shared
 * list of modal forms lets termination cancel every open modal loop. The test namespace drives
 * windows, menus and hooks as a user would.
 */
#include "vcl/Forms.h"

#include "vcl/Dialogs.h"
#include "vcl/Menus.h"
#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QMenuBar>

#include <algorithm>
#include <limits>
#include <vector>

namespace vcl {

namespace detail {
// Shows a message box, or hands it to the test hook (Dialogs.cpp).
int RunMessageBox(const test::TDialogRequest& Request);
// Rebuilds the menu bar of a form's window from its menu (Menus.cpp).
void BuildMenuBar(QMenuBar* Bar, TMainMenu* Menu);
}  // namespace detail

namespace {

// The message the application handle's procedure treats as the quit request that Terminate posts.
constexpr unsigned WM_QUIT = 0x0012;
// The menu bar's height, as the window system gives it with the standard metrics.
constexpr int MenuBarHeight = 20;

// These outlive forms freed by static owners after main returns.
test::TModalFormHook& ModalFormHook() {
    static auto* hook = new test::TModalFormHook;
    return *hook;
}

// Forms currently inside ShowModal, in entry order; a form's destructor and the end of its
// ShowModal remove its entry.
std::vector<TForm*>& ModalForms() {
    static auto* forms = new std::vector<TForm*>;
    return *forms;
}

// Installed by the TApplication constructor as the sink for exceptions escaping handlers; with no
// Application the error is dropped.
void ReportError(std::exception_ptr E) {
    // The report itself must not fail into the window system.
    try {
        if (Application)
            Application->HandleException(E);
    } catch (...) {
    }
}

}  // namespace

// ---- Screens -------------------------------------------------------------------------------------

TMonitorRects MonitorFromRect(const TRect& Rect) {
    // Picks the monitor sharing the largest area with Rect, keeping the first one on ties; failing
    // that, the one at the smallest squared gap; with no monitors, an empty TMonitorRects. For
    // example, Rect (0,0,100,100) overlaps monitors (0,0,50,100) and (50,0,200,100) by 5000 each,
    // so the first wins.
    const std::vector<TMonitorRects> monitors = GetScreenLayout();
    if (monitors.empty())
        return {};
    // The edges of a rectangle read from a file may lie anywhere in the 32-bit range: in 64 bits
    // their differences cannot overflow, and the squared distances go in a double.
    using I = long long;
    const I left = Rect.Left, top = Rect.Top, right = Rect.Right, bottom = Rect.Bottom;
    const TMonitorRects* best = nullptr;
    I bestArea = 0;
    for (const TMonitorRects& m : monitors) {
        const I w = std::min<I>(right, m.BoundsRect.Right) - std::max<I>(left, m.BoundsRect.Left);
        const I h = std::min<I>(bottom, m.BoundsRect.Bottom) - std::max<I>(top, m.BoundsRect.Top);
        if (w > 0 && h > 0 && w * h > bestArea) {
            bestArea = w * h;
            best = &m;
        }
    }
    if (best)
        return *best;
    // No overlap: the monitor whose rectangle is closest.
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const TMonitorRects& m : monitors) {
        // The horizontal gap, zero when the spans overlap: Rect 300..400 against a monitor at
        // 0..200 gives max(-400, 100, 0) = 100.
        const I dx = std::max({m.BoundsRect.Left - right, left - m.BoundsRect.Right, I{0}});
        const I dy = std::max({m.BoundsRect.Top - bottom, top - m.BoundsRect.Bottom, I{0}});
        const double distance = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = &m;
        }
    }
    // best is set here: monitors is not empty and every distance is finite, so the first monitor
    // already beats infinity.
    return *best;
}

// ---- TForm ---------------------------------------------------------------------------------------

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetVisible(false);
    SetColor(clBtnFace);
    SetBounds(0, 0, 320, 240);
}

// OnDestroy runs first, at most once thanks to FDestroyed. The form then leaves the modal list and
// its menu's form list, so neither keeps a pointer to freed memory.
TForm::~TForm() {
    BeforeDestruction();
    ModalForms().erase(std::remove(ModalForms().begin(), ModalForms().end(), this), ModalForms().end());
    // The menu forgets the form; nothing is resized any more.
    if (FMenu) {
        FMenu->FForms.erase(std::remove(FMenu->FForms.begin(), FMenu->FForms.end(), this), FMenu->FForms.end());
        RemoveFreeNotification(FMenu);
        FMenu = nullptr;
    }
    // The window goes before the handle, so nothing reaches a half-freed form.
    DestroyHandle();
    if (FHandle)
        detail::ReleaseHandle(FHandle);
}

// FCreated makes OnCreate run once, whether this is reached through AddForm or called directly.
void TForm::AfterConstruction() {
    if (FCreated)
        return;
    FCreated = true;
    if (FOnCreate)
        detail::RunHandler([this] { FOnCreate(this); });
}

void TForm::BeforeDestruction() {
    if (FDestroyed)
        return;
    FDestroyed = true;
    if (FOnDestroy)
        detail::RunHandler([this] { FOnDestroy(this); });
}

// The title reaches the frame only once a handle exists; WindowCreated sets it from FCaption when
// the window is made.
void TForm::SetCaption(const WideString& Value) {
    if (Value == FCaption)
        return;
    FCaption = Value;
    if (HandleAllocated())
        Window()->Frame->setWindowTitle(detail::ToQString(FCaption));
}

// The window size less the frame extents and the menu bar, clamped at zero. Before a handle exists
// the frame counts as zero, so a 320×240 form with a menu reports a 320×220 client area.
TRect TForm::ClientRect() const {
    const TSize frame = FrameSize();
    return {0, 0, std::max(Width() - frame.cx, 0), std::max(Height() - frame.cy - MenuHeight(), 0)};
}

// The flag marks a client area fixed by the caller, which FitToFrame keeps when the frame appears.
// It is set after the resize because TForm::SetBounds clears it on any size change.
void TForm::SetClientWidth(int Value) {
    SetWidth(Value + FrameSize().cx);
    FClientSized = true;
}

void TForm::SetClientHeight(int Value) {
    SetHeight(Value + MenuHeight() + FrameSize().cy);
    FClientSized = true;
}

int TForm::MenuHeight() const { return FMenu ? MenuBarHeight : 0; }

// Zero until a handle exists; afterwards, the frame extents stored on the window.
TSize TForm::FrameSize() const {
    if (!HandleAllocated())
        return {};
    const QMargins& frame = Window()->FrameExtents;
    return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

void TForm::SetMenu(TMainMenu* Value) {
    if (Value == FMenu)
        return;
    // The client area keeps its size: the window grows or shrinks by the menu bar.
    const int clientHeight = ClientHeight();
    const bool clientSized = FClientSized;
    if (FMenu) {
        FMenu->FForms.erase(std::remove(FMenu->FForms.begin(), FMenu->FForms.end(), this), FMenu->FForms.end());
        RemoveFreeNotification(FMenu);
    }
    FMenu = Value;
    if (FMenu) {
        FMenu->FForms.push_back(this);
        FreeNotification(FMenu);
    }
    // MenuChanged runs first so that MenuHeight counts the new menu when the height is restored:
    // adding a menu to a form with a 200-pixel client area makes the window 20 pixels taller.
    MenuChanged();
    SetClientHeight(clientHeight);
    // SetClientHeight marks the client area as sized; the earlier flag is put back so that a menu
    // change alone does not fix the client area.
    FClientSized = clientSized;
}

// When the menu is freed elsewhere, the form drops its pointer and removes the bar.
void TForm::Notification(TComponent* AComponent, TOperation Operation) {
    TWinControl::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FMenu) {
        FMenu = nullptr;
        MenuChanged();
    }
}

// Nothing happens before a handle exists; WindowCreated calls this again once the window is made.
// The bar is created for the first menu and removed when the menu goes, then its items are
// rebuilt, the client area moves below it and the controls are laid out again.
void TForm::MenuChanged() {
    if (!HandleAllocated())
        return;
    detail::TWindow* window = Window();
    if (FMenu && !window->MenuBar) {
        auto* bar = new QMenuBar(window->Frame);
        bar->setNativeMenuBar(false);
        // The window system's menu font, whatever the form's font: the layer's face at 8 points.
        bar->setFont(detail::ToQFont(TFont()));
        window->MenuBar = bar;
        bar->show();
    }
    if (!FMenu && window->MenuBar) {
        // deleteLater defers the deletion to the event loop, and hide takes the bar off screen at
        // once.
        window->MenuBar->deleteLater();
        window->MenuBar->hide();
        window->MenuBar = nullptr;
    }
    window->ClientTop = MenuHeight();
    if (window->MenuBar)
        detail::BuildMenuBar(static_cast<QMenuBar*>(window->MenuBar), FMenu);
    NewSurfaceImage();
    window->LayOutFrame();
    AlignControls(nullptr);
    ApplyMinimumSize();
}

// Wraps the control's widget in a new TFormFrame whose close, state and place callbacks lead back
// into the form. Title, flags and menu bar are then applied from the fields set before the handle
// existed.
void TForm::WindowCreated() {
    detail::TWindow* window = Window();
    auto* frame = new detail::TFormFrame;
    frame->OnCloseRequest = [this] { Close(); };
    frame->OnStateChange = [this] { WindowStateChanged(); };
    frame->OnPlaceChange = [this] { WindowPlaceChanged(); };
    window->Frame = frame;
    window->Widget->setParent(frame);
    window->Widget->show();
    frame->setWindowTitle(detail::ToQString(FCaption));
    ApplyWindowFlags();
    MenuChanged();
}

// Only stored; PlaceAtFirstShow reads it on the first Show.
void TForm::SetPosition(TPosition Value) {
    if (Value == FPosition)
        return;
    FPosition = Value;
}

TWindowState TForm::WindowState() const { return FWindowState; }

// Before the handle exists or while hidden, the value is only stored; VisibleChanged applies it
// when the form is shown.
void TForm::SetWindowState(TWindowState Value) {
    if (Value == FWindowState)
        return;
    FWindowState = Value;
    if (HandleAllocated() && Visible())
        ApplyWindowState();
}

void TForm::ApplyWindowState() {
    auto* frame = static_cast<detail::TFormFrame*>(Window()->Frame);
    // A window manager frames a window in the normal state first: shown in another one before, it
    // would later be restored to a rectangle that had not counted with the frame.
    FStatePending = !frame->Exposed();
    // Other state bits, such as full screen, are kept; only the minimised and maximised bits are
    // replaced.
    Qt::WindowStates state = frame->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (FWindowState == TWindowState::wsMinimized)
        state |= Qt::WindowMinimized;
    else if (FWindowState == TWindowState::wsMaximized)
        state |= Qt::WindowMaximized;
    // FApplyingState keeps WindowStateChanged and WindowPlaceChanged from reading back the
    // transitional state while setWindowState runs. A pending state is applied later, when
    // WindowPlaceChanged sees the frame exposed.
    if (!FStatePending && state != frame->windowState()) {
        FApplyingState = true;
        frame->setWindowState(state);
        FApplyingState = false;
    }
    // The bounds follow what the state made of the window.
    WindowPlaceChanged();
}

// Copies the window system's state into FWindowState, with minimised taking precedence over
// maximised. It is ignored while the form sets the state itself or still waits to.
void TForm::WindowStateChanged() {
    if (FApplyingState || FStatePending || !HandleAllocated())
        return;
    const Qt::WindowStates state = Window()->Frame->windowState();
    if (state & Qt::WindowMinimized)
        FWindowState = TWindowState::wsMinimized;
    else if (state & Qt::WindowMaximized)
        FWindowState = TWindowState::wsMaximized;
    else
        FWindowState = TWindowState::wsNormal;
}

void TForm::SetBorderStyle(TFormBorderStyle Value) {
    if (Value == FBorderStyle)
        return;
    FBorderStyle = Value;
    ApplyWindowFlags();
}

void TForm::SetBorderIcons(TBorderIcons Value) {
    if (Value == FBorderIcons)
        return;
    FBorderIcons = std::move(Value);
    ApplyWindowFlags();
}

namespace {
// The styles whose window size the form holds fixed; bsSizeToolWin and any style not listed here
// stay sizeable.
bool FixedBorder(TFormBorderStyle Style) {
    return Style == TFormBorderStyle::bsDialog || Style == TFormBorderStyle::bsSingle ||
           Style == TFormBorderStyle::bsToolWindow || Style == TFormBorderStyle::bsNone;
}
}  // namespace

// For a sizeable form whose minimum is 200×150, SetBounds(0, 0, 100, 100) stores 200×150.
void TForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // The window system keeps a sizeable window at least its minimum; the bounds say so at once, so
    // that the placement centres the window at the size it is shown at.
    if (!FixedBorder(FBorderStyle)) {
        const TSize minimum = MinimumWindowSize();
        AWidth = std::max(AWidth, minimum.cx);
        AHeight = std::max(AHeight, minimum.cy);
    }
    // Any size change ends the client-sized mode; a move alone keeps it.
    if (AWidth != Width() || AHeight != Height())
        FClientSized = false;
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TForm::ApplyWindowFlags() {
    if (!HandleAllocated())
        return;
    QWidget* frame = Window()->Frame;
    // bsNone adds frameless to a plain window; bsDialog and the tool styles replace the base flags
    // entirely.
    Qt::WindowFlags flags = Qt::Window;
    switch (FBorderStyle) {
    case TFormBorderStyle::bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case TFormBorderStyle::bsDialog:
        flags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint;
        break;
    case TFormBorderStyle::bsToolWindow:
    case TFormBorderStyle::bsSizeToolWin:
        flags = Qt::Tool;
        break;
    default:
        break;
    }
    // CustomizeWindowHint turns off Qt's default decorations, so only the hints added below
    // appear; without biSystemMenu there is no close, minimise, maximise or help button.
    if (FBorderStyle != TFormBorderStyle::bsNone) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (FBorderIcons.contains(TBorderIcon::biSystemMenu)) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            // A dialog border has no minimise or maximise buttons.
            if (FBorderStyle != TFormBorderStyle::bsDialog) {
                if (FBorderIcons.contains(TBorderIcon::biMinimize))
                    flags |= Qt::WindowMinimizeButtonHint;
                if (FBorderIcons.contains(TBorderIcon::biMaximize))
                    flags |= Qt::WindowMaximizeButtonHint;
            }
            if (FBorderIcons.contains(TBorderIcon::biHelp))
                flags |= Qt::WindowContextHelpButtonHint;
        }
    }
    // setWindowFlags hides a widget, so a frame that was visible is shown again after the new
    // flags and size hints are in place.
    const bool visible = frame->isVisible();
    frame->setWindowFlags(flags);
    ApplySizeHints();
    if (visible)
        frame->show();
}

// For a fixed border the maximum is the form's size less its frame, so the window cannot grow;
// other styles lift the maximum.
void TForm::ApplySizeHints() {
    ApplyMinimumSize();
    const TSize frame = FrameSize();
    if (FixedBorder(FBorderStyle))
        Window()->Frame->setMaximumSize(std::max(Width() - frame.cx, 0), std::max(Height() - frame.cy, 0));
    else
        Window()->Frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// A fixed border's minimum is its current size. Otherwise the minimum is the larger of the
// constraint and the aligned children's client minimum plus the menu and frame: MinHeight 80,
// aligned 50, menu 20 and frame 30 give 100.
TSize TForm::MinimumWindowSize() const {
    if (FixedBorder(FBorderStyle))
        return TSize{std::max(Width(), 0), std::max(Height(), 0)};
    const TSize aligned = AlignedMinimumClientSize();
    const TSize frame = FrameSize();
    return TSize{std::max({Constraints()->MinWidth(), aligned.cx + frame.cx, 0}),
                 std::max({Constraints()->MinHeight(), aligned.cy + MenuHeight() + frame.cy, 0})};
}

// The old limits are lifted before the base call so they cannot hold the window at its former
// size; ApplySizeHints then pins the new one.
void TForm::BoundsChanged(bool Sized) {
    if (HandleAllocated() && Sized && FixedBorder(FBorderStyle)) {
        // A fixed border takes the new size as its only size.
        QWidget* frame = Window()->Frame;
        frame->setMinimumSize(0, 0);
        frame->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        TWinControl::BoundsChanged(Sized);
        ApplySizeHints();
        return;
    }
    TWinControl::BoundsChanged(Sized);
}

void TForm::WindowPlaceChanged() {
    if (FApplyingState || !HandleAllocated())
        return;
    detail::TWindow* window = Window();
    QWidget* frame = window->Frame;
    // A hidden window is where the form put it, and only a shown one is framed.
    if (!frame->isVisible())
        return;
    const QMargins extents = detail::FrameExtentsOf(frame);
    const bool clientChanged = extents != window->FrameExtents;
    window->FrameExtents = extents;
    // Minimised, maximised and full-screen geometry is not the form's own rectangle, so only the
    // normal state can be refitted.
    const bool normal = !(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    if (normal && extents != window->PlacedExtents && frame->geometry() == window->PlacedGeometry) {
        // Framed where it was put (at its first showing, or restored to it from another state), with a
        // frame that was not counted then.
        FitToFrame();
    } else {
        FollowWindow(clientChanged);
    }
    if (FStatePending && static_cast<detail::TFormFrame*>(frame)->Exposed())
        ApplyWindowState();
}

void TForm::FollowWindow(bool ClientChanged) {
    // The size of a fixed border stays, as not every window system holds to it.
    const detail::TWindow* window = Window();
    // The form's bounds are the outer rectangle: a frame at (10,30) sized 300×200 with extents
    // left 1, top 20, right 1 and bottom 1 gives (9,10) and 302×221.
    const QRect bounds = window->Frame->geometry().marginsAdded(window->FrameExtents);
    WindowMoved(bounds.x(), bounds.y());
    if (FixedBorder(FBorderStyle))
        WindowResized(Width(), Height(), ClientChanged);
    else
        WindowResized(bounds.width(), bounds.height(), ClientChanged);
    if (ClientChanged)
        ApplySizeHints();
}

void TForm::FitToFrame() {
    detail::TWindow* window = Window();
    QRect bounds = window->PlacedBounds;
    const bool clientSized = FClientSized;
    if (clientSized) {
        // The client area keeps its size: the window grows by the frame.
        const QMargins grown = window->FrameExtents - window->PlacedExtents;
        // With placed extents of zero and new extents of (1,20,1,1), the bounds grow by 2×21.
        bounds.setSize(bounds.size() + QSize(grown.left() + grown.right(), grown.top() + grown.bottom()));
    }
    const TSize size{Width(), Height()};
    SetBounds(bounds.x(), bounds.y(), bounds.width(), bounds.height());
    // SetBounds cleared the flag on the size change; it is restored so later frame changes still
    // keep the client area.
    FClientSized = clientSized;
    if (Width() == size.cx && Height() == size.cy) {
        // The same bounds: the frame takes its room from the client area.
        BoundsChanged(true);
        Resize();
    }
    // The window grew by the frame, so a centring position is worked out again at the new size.
    if (clientSized)
        PlaceAtFirstShow();
}

// Created on first use; messages sent to it go to WndProc.
HWND TForm::Handle() {
    HandleNeeded();
    if (!FHandle)
        FHandle = detail::NewHandle([this](TMessage& Message) { WndProc(Message); }, this);
    return FHandle;
}

// poMainFormCenter centres on another main form when there is one, and otherwise falls back to the
// work area of the monitor under the form. For example, a main form at (100,100) sized 400×300
// places a 200×100 form at (200,200). Other positions leave the bounds alone.
void TForm::PlaceAtFirstShow() {
    int left = Left();
    int top = Top();
    TForm* mainForm = Application ? Application->MainForm() : nullptr;
    if (FPosition == TPosition::poMainFormCenter && mainForm && mainForm != this) {
        left = mainForm->Left() + (mainForm->Width() - Width()) / 2;
        top = mainForm->Top() + (mainForm->Height() - Height()) / 2;
    } else if (FPosition == TPosition::poScreenCenter || FPosition == TPosition::poMainFormCenter) {
        const TRect workArea = MonitorFromRect(TRect{Left(), Top(), Left() + Width(), Top() + Height()}).WorkareaRect;
        left = workArea.Left + (workArea.Width() - Width()) / 2;
        top = workArea.Top + (workArea.Height() - Height()) / 2;
    } else {
        return;
    }
    // Never above or left of the virtual screen's origin, so a form larger than a main form near
    // the screen edge cannot get a negative position.
    left = std::max(left, GetSystemMetrics(SM_XVIRTUALSCREEN));
    top = std::max(top, GetSystemMetrics(SM_YVIRTUALSCREEN));
    SetBounds(left, top, Width(), Height());
}

// A second Show on a visible form does nothing. OnShow runs before the first placement, so sizes
// it sets are centred.
void TForm::Show() {
    HandleNeeded();
    if (Visible())
        return;
    if (FOnShow)
        detail::RunHandler([this] { FOnShow(this); });
    if (!FShownOnce) {
        FShownOnce = true;
        PlaceAtFirstShow();
    }
    SetVisible(true);
}

void TForm::VisibleChanged() {
    if (!HandleAllocated())
        return;
    detail::TWindow* window = Window();
    QWidget* frame = window->Frame;
    if (!Visible()) {
        frame->hide();
        return;
    }
    // The geometry goes first and the state after it: a state set first loses the geometry. Showing
    // may move a window by its frame; it is put back where the form says.
    FApplyingState = true;
    window->Place(QRect(Left(), Top(), std::max(Width(), 0), std::max(Height(), 0)));
    frame->show();
    if (frame->geometry() != window->PlacedGeometry)
        frame->setGeometry(window->PlacedGeometry);
    FApplyingState = false;
    ApplyWindowState();
}

void TForm::Hide() { SetVisible(false); }

// A modal form ends its loop with mrCancel, the main form terminates the application, and any
// other form is only hidden.
void TForm::Close() {
    if (FModal) {
        SetModalResult(mrCancel);
        return;
    }
    if (Application && Application->MainForm() == this) {
        Application->Terminate();
        return;
    }
    Hide();
}

// The loop quits only for a real result; setting mrNone leaves a running modal loop going.
void TForm::SetModalResult(TModalResult Value) {
    FModalResult = Value;
    if (FModal && FModalResult != mrNone && FModalLoop)
        static_cast<QEventLoop*>(FModalLoop)->quit();
}

int TForm::ShowModal() {
    HandleNeeded();
    FModalResult = mrNone;
    FModal = true;
    ModalForms().push_back(this);
    // Its destructor runs on every exit, exceptions included: it drops modality, leaves the modal
    // list and hides the form.
    struct TEnd {
        TForm& Form;
        ~TEnd() {
            Form.FModal = false;
            Form.FModalLoop = nullptr;
            ModalForms().erase(std::remove(ModalForms().begin(), ModalForms().end(), &Form), ModalForms().end());
            Form.Hide();
            if (Form.HandleAllocated())
                Form.Window()->Frame->setWindowModality(Qt::NonModal);
        }
    } end{*this};
    Window()->Frame->setWindowModality(Qt::ApplicationModal);
    Show();
    // A hook that sets no result gets mrCancel, so the loop below does not wait for input.
    if (const test::TModalFormHook hook = ModalFormHook()) {
        detail::RunHandler([&] { hook(*this); });
        if (FModalResult == mrNone)
            FModalResult = mrCancel;
    }
    // A form opened after termination ends at once with mrCancel.
    if (Application && Application->Terminated())
        FModalResult = mrCancel;
    QEventLoop loop;
    FModalLoop = &loop;
    // The loop is entered again until a result is set, since exec returns whenever quit is called
    // on it.
    while (FModalResult == mrNone)
        loop.exec();
    return FModalResult;
}

// ---- TApplication --------------------------------------------------------------------------------

TApplication* Application = new TApplication(nullptr);

// Connects the bridge layer to this application: handler exceptions go to ReportError, and the
// application counts as iconic when its main form is minimised.
TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {
    detail::ReportHandlerException = &ReportError;
    detail::ApplicationIconic = [] {
        TForm* form = Application ? Application->MainForm() : nullptr;
        return form && form->WindowState() == TWindowState::wsMinimized;
    };
}

// Clearing the global makes ReportError and the iconic query see no application.
TApplication::~TApplication() {
    if (Application == this)
        Application = nullptr;
    if (FHandle)
        detail::ReleaseHandle(FHandle);
}

// With quit-on-last-window off, Run's loop ends only through termination or the main form's
// removal.
void TApplication::Initialize() {
    detail::EnsureApplication();
    QApplication::setQuitOnLastWindowClosed(false);
}

void TApplication::SetTitle(const WideString& Value) {
    if (Value == FTitle)
        return;
    FTitle = Value;
    detail::EnsureApplication();
    QCoreApplication::setApplicationName(detail::ToQString(FTitle));
    QGuiApplication::setDesktopFileName(detail::ToQString(FTitle).toLower());
}

// Created on first use and published as detail::ApplicationHandle. Its procedure turns the posted
// quit message into TakeTerminate.
HWND TApplication::Handle() {
    if (!FHandle) {
        FHandle = detail::NewHandle(
            [this](TMessage& Message) {
                if (Message.Msg == WM_QUIT)
                    TakeTerminate();
            },
            nullptr);
        detail::ApplicationHandle = FHandle;
    }
    return FHandle;
}

// Runs the form's OnCreate. The first form added becomes the main form; the free notification
// clears the pointer when that form is deleted.
void TApplication::AddForm(TForm* Form) {
    Form->AfterConstruction();
    if (!FMainForm) {
        FMainForm = Form;
        Form->FreeNotification(this);
    }
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FMainForm) {
        FMainForm = nullptr;
        // A loop without its main form has nothing left to run for.
        if (FLoop)
            static_cast<QEventLoop*>(FLoop)->quit();
    }
}

void TApplication::Terminate() {
    // The request waits behind the messages queued before it, as the window system's quit message does.
    PostMessageW(Handle(), WM_QUIT, 0, 0);
}

// Every modal form currently in ShowModal is cancelled, so each nested loop returns, and the main
// loop is told to quit.
void TApplication::TakeTerminate() {
    FTerminated = true;
    for (TForm* form : std::vector<TForm*>(ModalForms()))
        form->SetModalResult(mrCancel);
    if (FLoop)
        static_cast<QEventLoop*>(FLoop)->quit();
}

// Returns at once without a main form. The loop runs until FTerminated is set or the main form is
// removed; a main form still present afterwards gets OnDestroy and is deleted.
void TApplication::Run() {
    Initialize();
    if (!FMainForm)
        return;
    FRunning = true;
    FMainForm->Show();
    QEventLoop loop;
    FLoop = &loop;
    while (!FTerminated && FMainForm)
        loop.exec();
    FLoop = nullptr;
    FRunning = false;
    if (TForm* form = FMainForm) {
        form->BeforeDestruction();
        delete form;
    }
}

// A report raised while another box is showing is counted rather than shown; the TDone guard
// clears the flag on every exit.
void TApplication::ShowException(const std::exception& E) {
    if (FShowingError) {
        ++FSuppressedErrors;
        return;
    }
    FShowingError = true;
    struct TDone {
        bool& Flag;
        ~TDone() { Flag = false; }
    } done{FShowingError};
    WideString text = Utf8ToWide(E.what());
    // The class library ends the message with a full stop.
    if (!text.empty() && text.back() > u'.')
        text += u'.';
    test::TDialogRequest request;
    request.Kind = test::TDialogRequest::TKind::ErrorReport;
    detail::EnsureApplication();
    // Uses the title when set, otherwise Qt's application name, as ApplicationTitle does in the
    // dialogs.
    request.Caption = FTitle.empty() ? detail::FromQString(QCoreApplication::applicationName()) : FTitle;
    request.Text = text;
    request.DlgType = TMsgDlgType::mtError;
    request.Buttons = {TMsgDlgBtn::mbOK};
    detail::RunMessageBox(request);
}

void TApplication::HandleException(std::exception_ptr E) {
    // A null pointer stands for the exception currently being handled. Anything not derived from
    // std::exception is reported as an unknown exception.
    if (!E)
        E = std::current_exception();
    try {
        std::rethrow_exception(E);
    } catch (const std::exception& e) {
        ShowException(e);
    } catch (...) {
        ShowException(Exception("Unknown exception"));
    }
}

// Gives the test functions below the form's window.
struct TFormAccess {
    static detail::TWindow* Window(const TForm& Form) { return Form.Window(); }
};

struct TApplicationAccess {
    static void Reset(TApplication& App) {
        // Components are freed from the last one, each after its BeforeDestruction. The fields are
        // then cleared, and the handle released, so the next test starts from a fresh application.
        while (App.ComponentCount() > 0) {
            TComponent* last = App.Components(App.ComponentCount() - 1);
            last->BeforeDestruction();
            delete last;
        }
        App.FMainForm = nullptr;
        App.FTerminated = false;
        App.FTitle.clear();
        App.FShowingError = false;
        App.FSuppressedErrors = 0;
        if (App.FHandle) {
            detail::ReleaseHandle(App.FHandle);
            App.FHandle = nullptr;
            detail::ApplicationHandle = nullptr;
        }
    }
};

namespace test {

void SetModalFormHook(TModalFormHook Hook) { ModalFormHook() = std::move(Hook); }

// Triggers a top-level action of the menu bar by position, ignoring an index out of range, then
// processes events so that the handlers run.
void ChooseMenuItem(TForm& Form, int Index) {
    if (!Form.HandleAllocated())
        return;
    QWidget* bar = TFormAccess::Window(Form)->MenuBar;
    if (!bar || Index < 0 || Index >= bar->actions().size())
        return;
    bar->actions()[Index]->trigger();
    ProcessEvents();
}

// The outer rectangle, frame included; empty while there is no handle.
TRect WindowFrameRect(TForm& Form) {
    if (!Form.HandleAllocated())
        return {};
    const QWidget* frame = TFormAccess::Window(Form)->Frame;
    return detail::FromQRect(frame->geometry().marginsAdded(detail::FrameExtentsOf(frame)));
}

// The close event goes through the frame's own close handling, as a close from the window manager
// would.
void CloseWindowAsUser(TForm& Form) {
    if (!Form.HandleAllocated())
        return;
    QCloseEvent event;
    QCoreApplication::sendEvent(TFormAccess::Window(Form)->Frame, &event);
}

// Width and Height are outer sizes: with extents (1,20,1,1), a request of 400×300 resizes the
// frame to 398×279.
void ResizeWindowAsUser(TForm& Form, int Width, int Height) {
    if (!Form.HandleAllocated())
        return;
    // Qt holds a window within its minimum size, as a window manager holds it within the hints.
    detail::TWindow* window = TFormAccess::Window(Form);
    const QMargins& frame = window->FrameExtents;
    window->Frame->resize(std::max(Width - frame.left() - frame.right(), 0),
                          std::max(Height - frame.top() - frame.bottom(), 0));
    ProcessEvents();
}

void ResetApplication() {
    if (Application)
        TApplicationAccess::Reset(*Application);
}

}  // namespace test

}  // namespace vcl
