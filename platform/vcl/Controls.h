// Controls: the control tree with bounds, colour and enabled state, windowed controls and custom
// controls that paint themselves on a canvas, and the messages they handle.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Graphics.h"
#include "vcl/Messages.h"
#include "vcl/Types.h"

#include <functional>
#include <memory>
#include <vector>

namespace vcl {

// The class library's own notices, sent to a control through Perform.
constexpr unsigned CM_BASE = 0xB000;
// Sent to a control when it gets a parent and when its parent's font changes.
constexpr unsigned CM_PARENTFONTCHANGED = CM_BASE + 8;
constexpr unsigned CM_ENABLEDCHANGED = CM_BASE + 12;

// How a control is placed inside its parent's client area: alTop controls are stacked from the top
// in the order of their Top, each as wide as the parent and as high as itself; alBottom controls
// likewise from the bottom (the lowest first); alClient controls fill what is left.
enum class TAlign { alNone, alTop, alBottom, alClient };

// The result of a modal form or dialog; a non-zero ModalResult ends the modal showing.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

// Minimum sizes that keep a control at least that large, when they change and on every resize.
// 0 is no constraint.
class TSizeConstraints : public TPersistent {
public:
    int MinWidth() const { return FMinWidth; }
    void SetMinWidth(int Value);
    int MinHeight() const { return FMinHeight; }
    void SetMinHeight(int Value);

    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TNotifyEvent Value) { FOnChange = std::move(Value); }

private:
    int FMinWidth = 0;
    int FMinHeight = 0;
    TNotifyEvent FOnChange;
};

class TPopupMenu;

enum class TDragState { dsDragEnter, dsDragLeave, dsDragMove };
using TDragOverEvent =
    std::function<void(TObject* Sender, TObject* Source, int X, int Y, TDragState State, bool& Accept)>;
using TDragDropEvent = std::function<void(TObject* Sender, TObject* Source, int X, int Y)>;

class TWinControl;

namespace detail {
class TVclWidget;
class TFormFrame;
struct TWindow;
TVclWidget* WidgetOf(const TWinControl& Control);
}  // namespace detail

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* AParent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    void SetLeft(int Value) { SetBounds(Value, FTop, FWidth, FHeight); }
    void SetTop(int Value) { SetBounds(FLeft, Value, FWidth, FHeight); }
    void SetWidth(int Value) { SetBounds(FLeft, FTop, Value, FHeight); }
    void SetHeight(int Value) { SetBounds(FLeft, FTop, FWidth, Value); }
    // Moves and sizes the control, kept at least as large as its constraints; Resize runs when the
    // size changed, and the parent lines up its aligned controls again when this one is aligned.
    virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
    // The area inside the control that its children and its painting use; all of it by default.
    virtual TRect ClientRect() const { return {0, 0, FWidth, FHeight}; }

    TAlign Align() const { return FAlign; }
    void SetAlign(TAlign Value);
    TSizeConstraints* Constraints() const { return FConstraints.get(); }

    // The control's font. While ParentFont is set it follows the parent's font; changing the font
    // itself clears ParentFont.
    TFont* Font() const { return FFont.get(); }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool Value);

    // The shortcut menu of the control; the reference is dropped when the menu is freed.
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* Value);

    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    bool Enabled() const { return FEnabled; }
    // Stores the state and sends CM_ENABLEDCHANGED.
    void SetEnabled(bool Value);
    bool Visible() const { return FVisible; }
    void SetVisible(bool Value);

    // Marks the control for erasing and painting; nothing happens while it has no window.
    virtual void Invalidate();
    // Carries out a pending paint at once.
    virtual void Update();

    // Sends a message straight to the control's WndProc and returns its result.
    LRESULT Perform(unsigned Msg, WPARAM WParam, LPARAM LParam);
    virtual void WndProc(TMessage& Message);

    const TNotifyEvent& OnResize() const { return FOnResize; }
    void SetOnResize(TNotifyEvent Value) { FOnResize = std::move(Value); }
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(TNotifyEvent Value) { FOnClick = std::move(Value); }
    const TNotifyEvent& OnDblClick() const { return FOnDblClick; }
    void SetOnDblClick(TNotifyEvent Value) { FOnDblClick = std::move(Value); }
    const TDragOverEvent& OnDragOver() const { return FOnDragOver; }
    void SetOnDragOver(TDragOverEvent Value) { FOnDragOver = std::move(Value); }
    const TDragDropEvent& OnDragDrop() const { return FOnDragDrop; }
    void SetOnDragDrop(TDragDropEvent Value) { FOnDragDrop = std::move(Value); }

    // The class library's drag handling: Accept is False unless an OnDragOver handler decides.
    virtual void DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept);
    virtual void DragDrop(TObject* Source, int X, int Y);

protected:
    // The size changed; fires OnResize.
    virtual void Resize();
    // A left click (pressed and released over the control); fires OnClick.
    virtual void Click();
    virtual void DblClick();

    // Calls the handler of the message's number, or DefaultHandler.
    virtual void Dispatch(TMessage& Message);
    virtual void DefaultHandler(TMessage& Message);
    virtual void CMEnabledChanged(TMessage& Message);
    // Takes the parent's font while ParentFont is set.
    virtual void CMParentFontChanged(TMessage& Message);

    // Bounds or visibility were stored; a windowed control moves or shows its window.
    virtual void BoundsChanged(bool Sized);
    virtual void VisibleChanged();
    // The font changed: repaint; a windowed control tells its children.
    virtual void FontChanged();
    // The constraints changed: the control grows to them.
    virtual void ConstraintsChanged();
    // What an aligned child needs changed: its constraints, its size or its visibility.
    virtual void ChildMinimumChanged() {}

    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    friend class TWinControl;

    void RequestAlign();

    TWinControl* FParent = nullptr;
    int FLeft = 0;
    int FTop = 0;
    int FWidth = 0;
    int FHeight = 0;
    TColor FColor = clWindow;
    bool FEnabled = true;
    bool FVisible = true;
    TAlign FAlign = TAlign::alNone;
    std::unique_ptr<TSizeConstraints> FConstraints;
    std::unique_ptr<TFont> FFont;
    bool FParentFont = true;
    bool FTakingParentFont = false;
    TPopupMenu* FPopupMenu = nullptr;
    TNotifyEvent FOnResize;
    TNotifyEvent FOnClick;
    TNotifyEvent FOnDblClick;
    TDragOverEvent FOnDragOver;
    TDragDropEvent FOnDragDrop;
};

// A control with a window of its own. The window exists once the control has a parent that has one
// (or HandleNeeded made one); CreateWnd runs then, and the windows of the children follow. Every window
// keeps its picture in a surface of its own: an invalidated window is erased (WM_ERASEBKGND, by default
// filled with Color) and painted (PaintWindow) into it, and what is drawn outside a paint stays in it
// until the next invalidation. A parent frees its child controls.
class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    TControl* Controls(int Index) const { return FControls.at(Index); }

    bool HandleAllocated() const { return FWindow != nullptr; }
    // Makes the window now: through the parent when there is one, else as a top-level window.
    void HandleNeeded();

    void SetParent(TWinControl* AParent) override;
    void Invalidate() override;
    void Update() override;

    // Places the aligned children inside the client area. AControl, when given, is the child whose
    // change asked for it: among alTop (alBottom) children with the same Top (bottom edge) it goes first.
    void AlignControls(TControl* AControl);

    // The smallest client area that the aligned children need (width, height): their constraints, and
    // the height of a stacked child that has no minimum height.
    TSize AlignedMinimumClientSize() const;

protected:
    virtual void CreateWnd();
    virtual void DestroyWnd();
    void CreateHandle();
    void DestroyHandle();

    // Draws the window's content after erasing; draws nothing here.
    virtual void PaintWindow() {}
    // Fills the window with Color and answers 1.
    virtual void WMEraseBkgnd(TMessage& Message);

    void Dispatch(TMessage& Message) override;
    void DefaultHandler(TMessage& Message) override;
    void CMEnabledChanged(TMessage& Message) override;
    void BoundsChanged(bool Sized) override;
    void VisibleChanged() override;
    void FontChanged() override;
    void ConstraintsChanged() override;
    void ChildMinimumChanged() override;

    // The minimum size of the top-level window: the constraints and what the aligned children need.
    virtual TSize MinimumWindowSize() const;
    // The window was made; a form adds its frame here.
    virtual void WindowCreated() {}
    // Top-level windows only: the window system moved or sized the window to these bounds. The
    // size counts as changed when ClientChanged says so, as when a frame took room from the client.
    void WindowMoved(int ALeft, int ATop);
    void WindowResized(int AWidth, int AHeight, bool ClientChanged = false);

    detail::TWindow* Window() const { return FWindow.get(); }
    void ApplyMinimumSize();
    // Gives the window a fresh surface of the client area's size, to be erased and painted.
    void NewSurfaceImage();

    // Canvas then draws into this control's window while it exists; unbind it before freeing it.
    void BindCanvas(TCanvas* Canvas);
    void UnbindCanvas(TCanvas* Canvas);

private:
    friend class TControl;
    friend class detail::TVclWidget;
    friend detail::TVclWidget* detail::WidgetOf(const TWinControl& Control);

    void InsertControl(TControl* AControl);
    void RemoveControl(TControl* AControl);
    void PlaceAlignedControls(TControl* AControl);
    void SetCanvasSurfaces();
    void PaintHandler();
    void WindowClicked();
    void WindowDoubleClicked();

    std::vector<TControl*> FControls;
    bool FAligning = false;
    bool FAlignAgain = false;
    TControl* FPlacing = nullptr;
    bool FDestroying = false;
    std::vector<TCanvas*> FCanvases;
    std::unique_ptr<TCanvas> FEraseCanvas;
    std::unique_ptr<detail::TWindow> FWindow;
};

// A windowed control that paints itself on its Canvas in Paint.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    ~TCustomControl() override;

    TCanvas* Canvas() const { return FCanvas.get(); }

protected:
    virtual void Paint() {}
    void PaintWindow() override { Paint(); }

private:
    std::unique_ptr<TCanvas> FCanvas;
};

}  // namespace vcl
