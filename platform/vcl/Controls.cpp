/*
 * Builds the control tree: TControl keeps bounds, font, visibility and alignment and answers
 * messages through Perform, WndProc, Dispatch and a handler or DefaultHandler; TWinControl adds
 * the child list, a Qt widget with an image surface, and the placing of aligned children;
 * TCustomControl adds a canvas drawing into that surface. Invalidate marks the surface dirty and
 * asks the widget for an update, and PaintHandler then erases and calls PaintWindow. A size change
 * runs SetBounds, BoundsChanged, the children's alignment, Resize and the parent's alignment, and
 * each alignment ends with ChildMinimumChanged climbing aligned ancestors to ApplyMinimumSize on
 * the top-level window.
 */
#include "vcl/Controls.h"

#include "vcl/Menus.h"
#include "vcl/QtBridge.h"

#include <algorithm>

namespace vcl {

// ---- TSizeConstraints ----------------------------------------------------------------------------

void TSizeConstraints::SetMinWidth(int Value) {
    // An unchanged value sends no OnChange; the control's constructor sets OnChange to
    // ConstraintsChanged, which grows the control to the new minimum.
    if (Value == FMinWidth)
        return;
    FMinWidth = Value;
    if (FOnChange)
        FOnChange(this);
}

void TSizeConstraints::SetMinHeight(int Value) {
    if (Value == FMinHeight)
        return;
    FMinHeight = Value;
    if (FOnChange)
        FOnChange(this);
}

// ---- TControl ------------------------------------------------------------------------------------

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FConstraints(std::make_unique<TSizeConstraints>()), FFont(std::make_unique<TFont>()) {
    FConstraints->SetOnChange([this](TObject*) { ConstraintsChanged(); });
    FFont->SetOnChange([this](TObject*) {
        // A font change made by the user clears ParentFont; one made while copying the parent's
        // font (FTakingParentFont set) keeps it.
        if (!FTakingParentFont)
            FParentFont = false;
        FontChanged();
    });
}

TControl::~TControl() {
    // A control freed while it has a parent leaves the parent's list and, when aligned, lets the
    // other children close up.
    if (FParent)
        FParent->RemoveControl(this);
}

void TControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    if (FParent)
        FParent->RemoveControl(this);
    if (AParent)
        AParent->InsertControl(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
    // Constraints of 0 or below impose nothing; MinWidth 100 turns a requested width of 80 into
    // 100.
    if (FConstraints->MinWidth() > 0)
        AWidth = std::max(AWidth, FConstraints->MinWidth());
    if (FConstraints->MinHeight() > 0)
        AHeight = std::max(AHeight, FConstraints->MinHeight());
    // Compared after clamping, so reapplying the same bounds, as ConstraintsChanged does, triggers
    // nothing.
    if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight)
        return;
    const bool sized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    // Order matters: the window moves and the children line up, then OnResize sees the new size,
    // then the parent places its aligned children; during the parent's own pass this comes back to
    // AlignControls with FPlacing equal to this control and is ignored.
    BoundsChanged(sized);
    if (sized)
        Resize();
    RequestAlign();
}

void TControl::SetAlign(TAlign Value) {
    if (Value == FAlign)
        return;
    FAlign = Value;
    // Also when it became alNone: the others close the gap.
    if (FParent)
        FParent->AlignControls(this);
}

void TControl::RequestAlign() {
    if (FParent && FAlign != TAlign::alNone)
        FParent->AlignControls(this);
}

void TControl::SetParentFont(bool Value) {
    if (Value == FParentFont)
        return;
    FParentFont = Value;
    if (FParentFont && FParent)
        Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetPopupMenu(TPopupMenu* Value) {
    if (Value == FPopupMenu)
        return;
    if (FPopupMenu)
        RemoveFreeNotification(FPopupMenu);
    FPopupMenu = Value;
    if (FPopupMenu)
        FreeNotification(FPopupMenu);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
    TComponent::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove && AComponent == FPopupMenu)
        FPopupMenu = nullptr;
}

void TControl::SetColor(TColor Value) {
    if (Value == FColor)
        return;
    FColor = Value;
    Invalidate();
}

void TControl::SetEnabled(bool Value) {
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TControl::SetVisible(bool Value) {
    if (Value == FVisible)
        return;
    FVisible = Value;
    VisibleChanged();
    // Hidden aligned children are left out of the placing, so the others close the gap; hiding an
    // alNone control realigns nothing.
    if (FParent && FAlign != TAlign::alNone)
        FParent->AlignControls(this);
}

void TControl::Invalidate() {
    // A control without a window of its own is drawn by its parent.
    if (FParent)
        FParent->Invalidate();
}

void TControl::Update() {
    if (FParent)
        FParent->Update();
}

LRESULT TControl::Perform(unsigned Msg, WPARAM WParam, LPARAM LParam) {
    TMessage message{Msg, WParam, LParam, 0};
    WndProc(message);
    return message.Result;
}

void TControl::WndProc(TMessage& Message) { Dispatch(Message); }

void TControl::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case CM_ENABLEDCHANGED:
        CMEnabledChanged(Message);
        break;
    case CM_PARENTFONTCHANGED:
        CMParentFontChanged(Message);
        break;
    default:
        DefaultHandler(Message);
        break;
    }
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::CMEnabledChanged(TMessage&) { Invalidate(); }

void TControl::CMParentFontChanged(TMessage&) {
    if (!FParentFont || !FParent)
        return;
    // If Assign fires the font's OnChange, the constructor's handler sees this flag and keeps
    // ParentFont set; TTaken clears the flag on leaving, also when Assign throws.
    FTakingParentFont = true;
    struct TTaken {
        bool& Flag;
        ~TTaken() { Flag = false; }
    } taken{FTakingParentFont};
    FFont->Assign(FParent->Font());
}

void TControl::Resize() {
    if (FOnResize)
        FOnResize(this);
}

void TControl::Click() {
    if (FOnClick)
        FOnClick(this);
}

void TControl::DblClick() {
    if (FOnDblClick)
        FOnDblClick(this);
}

void TControl::DragOver(TObject* Source, int X, int Y, TDragState State, bool& Accept) {
    Accept = false;
    if (FOnDragOver) {
        Accept = true;
        FOnDragOver(this, Source, X, Y, State, Accept);
    }
}

void TControl::DragDrop(TObject* Source, int X, int Y) {
    if (FOnDragDrop)
        FOnDragDrop(this, Source, X, Y);
}

void TControl::BoundsChanged(bool) {}

void TControl::VisibleChanged() {}

void TControl::FontChanged() { Invalidate(); }

// Reapplying the current bounds lets SetBounds clamp them to the new minimum; when they already
// fit, SetBounds returns at once.
void TControl::ConstraintsChanged() { SetBounds(FLeft, FTop, FWidth, FHeight); }

// ---- TWinControl ---------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FEraseCanvas(std::make_unique<TCanvas>()) {
    BindCanvas(FEraseCanvas.get());
}

TWinControl::~TWinControl() {
    // Children first, as the class library does; each takes itself off this control's list, and
    // the rest are not lined up again.
    FDestroying = true;
    while (!FControls.empty())
        delete FControls.back();
    // Called from a destructor, this reaches TWinControl::DestroyWnd rather than a derived
    // override, since C++ dispatches virtual calls in a destructor to the class being destroyed;
    // the child list is already empty here.
    DestroyHandle();
    if (FParent) {
        // RemoveControl clears FParent, so ~TControl does not remove this control a second time.
        FParent->RemoveControl(this);
    }
}

void TWinControl::HandleNeeded() {
    if (HandleAllocated())
        return;
    if (FParent)
        FParent->HandleNeeded();
    // The parent's window made this one as well, unless there is no parent.
    if (!HandleAllocated())
        CreateHandle();
}

void TWinControl::SetParent(TWinControl* AParent) {
    if (AParent == FParent)
        return;
    // The widget belongs to the old parent's widget, so it goes first; with a new parent that has
    // no window yet, the parent's CreateWnd makes this one later.
    DestroyHandle();
    TControl::SetParent(AParent);
    if (AParent && AParent->HandleAllocated())
        CreateHandle();
}

void TWinControl::InsertControl(TControl* AControl) {
    FControls.push_back(AControl);
    // The child takes the parent's font at once while ParentFont is set, and an aligned child is
    // placed first among children with the same Top (or bottom edge).
    AControl->FParent = this;
    AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
    if (AControl->FAlign != TAlign::alNone)
        AlignControls(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
    // A control not in the list is still detached; the pass prefers no child, since this one has
    // left.
    auto it = std::find(FControls.begin(), FControls.end(), AControl);
    if (it != FControls.end())
        FControls.erase(it);
    AControl->FParent = nullptr;
    if (AControl->FAlign != TAlign::alNone)
        AlignControls(nullptr);
}

void TWinControl::AlignControls(TControl* AControl) {
    if (FDestroying)
        return;
    if (FAligning) {
        // The placing itself moves the children; any other change made meanwhile (say, by a
        // child's OnResize) calls for another pass.
        if (AControl != FPlacing)
            FAlignAgain = true;
        return;
    }
    PlaceAlignedControls(AControl);
    // A child that was sized, shown, hidden, added or taken away changes what the window must keep room for.
    ChildMinimumChanged();
}

void TWinControl::PlaceAlignedControls(TControl* AControl) {
    // TDone clears FAligning and FPlacing when the pass ends, also when a handler throws.
    FAligning = true;
    struct TDone {
        TWinControl& Control;
        ~TDone() {
            Control.FAligning = false;
            Control.FPlacing = nullptr;
        }
    } done{*this};

    // Collects the visible children of one alignment and sorts them by Key; stable_sort keeps list
    // order among equal keys except that AControl goes first, so of two alTop children at Top 0
    // the one just changed is placed above the other.
    auto aligned = [&](TAlign Align, auto Key) {
        std::vector<TControl*> list;
        for (TControl* control : FControls)
            if (control->FAlign == Align && control->FVisible)
                list.push_back(control);
        std::stable_sort(list.begin(), list.end(), [&](TControl* a, TControl* b) {
            if (Key(a) != Key(b))
                return Key(a) < Key(b);
            return a == AControl && b != AControl;
        });
        return list;
    };
    auto place = [&](TControl* control, int left, int top, int width, int height) {
        FPlacing = control;
        // Sizes below 0 become 0; the child's constraints may still enlarge it, which is why the
        // stacking below advances by the child's stored height after placing.
        control->SetBounds(left, top, std::max(width, 0), std::max(height, 0));
        FPlacing = nullptr;
    };

    // A change made during a pass by someone else is followed by one more pass, a few at most.
    for (int pass = 0; pass < 8; ++pass) {
        FAlignAgain = false;
        TRect rect = ClientRect();
        // A 300 high client with alTop children 20 and 30 high puts them at 0 and 20 and leaves
        // the rest starting at 50.
        for (TControl* control : aligned(TAlign::alTop, [](TControl* c) { return c->FTop; })) {
            place(control, rect.Left, rect.Top, rect.Width(), control->FHeight);
            rect.Top += control->FHeight;
        }
        // The key is minus the bottom edge, so the lowest goes first: a 19 high bar in a 300 high
        // client lands at 281, and the remaining area ends there.
        for (TControl* control : aligned(TAlign::alBottom, [](TControl* c) { return -(c->FTop + c->FHeight); })) {
            place(control, rect.Left, rect.Bottom - control->FHeight, rect.Width(), control->FHeight);
            rect.Bottom -= control->FHeight;
        }
        for (TControl* control : aligned(TAlign::alClient, [](TControl*) { return 0; }))
            place(control, rect.Left, rect.Top, rect.Width(), rect.Height());
        if (!FAlignAgain)
            break;
        AControl = nullptr;
    }
}

void TWinControl::CreateHandle() {
    if (!HandleAllocated())
        CreateWnd();
}

void TWinControl::DestroyHandle() {
    if (HandleAllocated())
        DestroyWnd();
}

void TWinControl::CreateWnd() {
    // Qt needs its application object before any widget exists.
    detail::EnsureApplication();
    QWidget* parentWidget = nullptr;
    if (FParent && FParent->HandleAllocated())
        parentWidget = FParent->FWindow->Widget;
    auto window = std::make_unique<detail::TWindow>();
    window->Widget = new detail::TVclWidget(this, parentWidget);
    window->Surface.Widget = window->Widget;
    // CMEnabledChanged only reaches a widget that exists, so the current state is copied here.
    window->Widget->setEnabled(Enabled());
    FWindow = std::move(window);
    // WindowCreated runs before placing, sizing and showing, so a frame a form adds is already
    // there for them.
    WindowCreated();
    NewSurfaceImage();
    FWindow->Place(QRect(Left(), Top(), std::max(Width(), 0), std::max(Height(), 0)));
    ApplyMinimumSize();
    SetCanvasSurfaces();
    if (Visible())
        FWindow->Outer()->show();
    // The children's windows come after this one, so each finds a parent widget to belong to.
    for (TControl* control : FControls)
        if (auto* winControl = dynamic_cast<TWinControl*>(control))
            winControl->CreateHandle();
}

void TWinControl::DestroyWnd() {
    for (TControl* control : FControls)
        if (auto* winControl = dynamic_cast<TWinControl*>(control))
            winControl->DestroyHandle();
    // FWindow is emptied before anything is deleted, so HandleAllocated is false and every bound
    // canvas has a null surface before the widget goes away.
    std::unique_ptr<detail::TWindow> window = std::move(FWindow);
    SetCanvasSurfaces();
    window->Widget->Detach();
    if (window->Frame) {
        static_cast<detail::TFormFrame*>(window->Frame)->Detach();
        delete window->Frame;  // holds the widget
    } else
        delete window->Widget;
}

void TWinControl::NewSurfaceImage() {
    const TRect client = ClientRect();
    // A negative size gives an empty image; the new black image is marked dirty so the next
    // PaintHandler erases and paints it whole, and whatever was drawn outside a paint is lost.
    QImage image(std::max(client.Width(), 0), std::max(client.Height(), 0), QImage::Format_RGB32);
    image.fill(Qt::black);
    FWindow->Surface.Image = std::move(image);
    FWindow->Surface.Dirty = true;
}

void TWinControl::BindCanvas(TCanvas* Canvas) {
    FCanvases.push_back(Canvas);
    Canvas->SetSurface(FWindow ? &FWindow->Surface : nullptr);
}

void TWinControl::UnbindCanvas(TCanvas* Canvas) {
    FCanvases.erase(std::remove(FCanvases.begin(), FCanvases.end(), Canvas), FCanvases.end());
    Canvas->SetSurface(nullptr);
}

void TWinControl::SetCanvasSurfaces() {
    for (TCanvas* canvas : FCanvases)
        canvas->SetSurface(FWindow ? &FWindow->Surface : nullptr);
}

void TWinControl::Invalidate() {
    if (!HandleAllocated())
        return;
    // update asks Qt for a paint event later; Dirty tells PaintHandler there is something to draw.
    FWindow->Surface.Dirty = true;
    FWindow->Widget->update();
}

void TWinControl::Update() {
    if (HandleAllocated())
        PaintHandler();
}

void TWinControl::PaintHandler() {
    // Expects a window. Dirty is cleared before painting, so an Invalidate from within Paint marks
    // the surface again for another paint; TEndPaint resets Painting and asks the widget to show
    // the result, also on an exception.
    detail::TSurface& surface = FWindow->Surface;
    if (!surface.Dirty)
        return;
    surface.Dirty = false;
    surface.Painting = true;
    struct TEndPaint {
        detail::TSurface& Surface;
        ~TEndPaint() {
            Surface.Painting = false;
            if (Surface.Widget)
                Surface.Widget->update();
        }
    } endPaint{surface};
    // Erasing goes through Perform, so a WndProc or Dispatch override sees WM_ERASEBKGND and can
    // replace it.
    Perform(WM_ERASEBKGND, 0, 0);
    PaintWindow();
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
    FEraseCanvas->Brush()->SetColor(Color());
    FEraseCanvas->Brush()->SetStyle(TBrushStyle::bsSolid);
    FEraseCanvas->FillRect(ClientRect());
    Message.Result = 1;
}

void TWinControl::Dispatch(TMessage& Message) {
    switch (Message.Msg) {
    case WM_ERASEBKGND:
        WMEraseBkgnd(Message);
        break;
    default:
        TControl::Dispatch(Message);
        break;
    }
}

void TWinControl::DefaultHandler(TMessage& Message) { Message.Result = 0; }

void TWinControl::CMEnabledChanged(TMessage&) {
    // The window system does not repaint a window for its enabled state; controls that look different
    // when disabled invalidate themselves.
    if (HandleAllocated())
        FWindow->Widget->setEnabled(Enabled());
}

void TWinControl::BoundsChanged(bool Sized) {
    if (HandleAllocated()) {
        if (Sized)
            NewSurfaceImage();
        FWindow->Place(QRect(Left(), Top(), std::max(Width(), 0), std::max(Height(), 0)));
    }
    // The children are lined up before Resize tells anyone of the new size.
    if (Sized)
        AlignControls(nullptr);
}

void TWinControl::FontChanged() {
    TControl::FontChanged();
    // Iterates a copy, so a child that changes the list while handling the notice does not break
    // the loop.
    for (TControl* control : std::vector<TControl*>(FControls))
        control->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::ConstraintsChanged() {
    TControl::ConstraintsChanged();
    // After the control grew, a top-level window gets its new minimum, and an aligned control
    // tells its parent, which may now need more room.
    ApplyMinimumSize();
    if (FParent && Align() != TAlign::alNone)
        FParent->ChildMinimumChanged();
}

void TWinControl::ChildMinimumChanged() {
    // The walk climbs through aligned ancestors only; an alNone control ends it, and only a
    // top-level window acts on it in ApplyMinimumSize.
    ApplyMinimumSize();
    if (FParent && Align() != TAlign::alNone)
        FParent->ChildMinimumChanged();
}

TSize TWinControl::AlignedMinimumClientSize() const {
    // Stacked controls add up in their direction; the widest or highest decides across it.
    int stackedHeight = 0;
    int width = 0;
    int clientHeight = 0;
    // An alTop toolbar 30 high and an alBottom bar 19 high without minimums, plus an alClient
    // panel with minimum 200 by 100, give 200 wide and 30 + 19 + 100 = 149 high; windowed children
    // also add what their own children need.
    for (const TControl* control : FControls) {
        if (!control->Visible() || control->Align() == TAlign::alNone)
            continue;
        int minWidth = control->Constraints()->MinWidth();
        int minHeight = control->Constraints()->MinHeight();
        if (const auto* winControl = dynamic_cast<const TWinControl*>(control)) {
            const TSize inner = winControl->AlignedMinimumClientSize();
            minWidth = std::max(minWidth, inner.cx);
            minHeight = std::max(minHeight, inner.cy);
        }
        width = std::max(width, minWidth);
        if (control->Align() == TAlign::alClient)
            clientHeight = std::max(clientHeight, minHeight);
        else
            // A stacked control may be made as low as its minimum; one without a minimum (a status
            // bar) keeps the height it has.
            stackedHeight += minHeight > 0 ? minHeight : control->Height();
    }
    return TSize{width, stackedHeight + clientHeight};
}

TSize TWinControl::MinimumWindowSize() const {
    const TSize aligned = AlignedMinimumClientSize();
    return TSize{std::max({Constraints()->MinWidth(), aligned.cx, 0}),
                 std::max({Constraints()->MinHeight(), aligned.cy, 0})};
}

void TWinControl::ApplyMinimumSize() {
    // Only a top-level window is sized by the window system; it must not go below the constraints.
    // The window system's minimum leaves out a form's frame.
    if (HandleAllocated() && !FWindow->Outer()->parentWidget()) {
        const TSize size = MinimumWindowSize();
        const QMargins& frame = FWindow->FrameExtents;
        // A 400 by 300 minimum with frame margins 8, 8, 30 and 8 (left, right, top, bottom) sets a
        // Qt minimum of 384 by 262.
        FWindow->Outer()->setMinimumSize(std::max(size.cx - frame.left() - frame.right(), 0),
                                         std::max(size.cy - frame.top() - frame.bottom(), 0));
        // A hidden window tells of its new size only once shown; until then the bounds would be stale.
        if (Width() < size.cx || Height() < size.cy)
            SetBounds(Left(), Top(), std::max(Width(), size.cx), std::max(Height(), size.cy));
    }
}

void TWinControl::VisibleChanged() {
    if (HandleAllocated())
        FWindow->Outer()->setVisible(Visible());
}

void TWinControl::WindowResized(int AWidth, int AHeight, bool ClientChanged) {
    // Only a top-level window is sized by the window system; our own geometry changes arrive here too.
    if (AWidth == Width() && AHeight == Height() && !ClientChanged)
        return;
    // Written directly rather than through SetBounds: the window already has this size, so
    // constraints and Place are skipped; expects a window.
    FWidth = AWidth;
    FHeight = AHeight;
    NewSurfaceImage();
    if (FWindow->Frame)
        FWindow->LayOutFrame();
    // The children line up before OnResize sees the new size, as in BoundsChanged.
    AlignControls(nullptr);
    Resize();
}

void TWinControl::WindowMoved(int ALeft, int ATop) {
    FLeft = ALeft;
    FTop = ATop;
}

void TWinControl::WindowClicked() { Click(); }

void TWinControl::WindowDoubleClicked() { DblClick(); }

namespace detail {
TVclWidget* WidgetOf(const TWinControl& Control) { return Control.FWindow ? Control.FWindow->Widget : nullptr; }
}  // namespace detail

// ---- TCustomControl ------------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner), FCanvas(std::make_unique<TCanvas>()) {
    BindCanvas(FCanvas.get());
}

// Runs before the FCanvas member and ~TWinControl are destroyed, so the canvas leaves FCanvases
// while it still exists.
TCustomControl::~TCustomControl() { UnbindCanvas(FCanvas.get()); }

}  // namespace vcl
