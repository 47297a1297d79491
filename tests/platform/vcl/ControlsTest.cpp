/*
 * Tests the vcl control layer: windows created once a parent has one, ownership versus parenting,
 * resize and enable notices, erasing and painting, alignment, size constraints, font inheritance,
 * popup-menu and drag handling. TProbe overrides the virtual hooks the layer calls, counting
 * paints, window creations and resizes and logging each message that reaches WndProc.
 * TDrawRecorder collects the drawing calls made after it is constructed, and GrabWindow reads
 * pixels back from a shown window. The Aligned fixture puts children in a 200 x 100 parent that
 * has no window, so layout is checked without one.
 */
#include "vcl/Controls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace vcl;
using vcl::test::TDrawCall;
using vcl::test::TDrawRecorder;

// Counts what the layer calls on it and paints through a replaceable routine.
class TProbe : public TCustomControl {
public:
    using TCustomControl::TCustomControl;
    // Runs inside Paint with the control's canvas; when empty, Paint only counts.
    std::function<void(TCanvas&)> OnPaintCalled;
    int Paints = 0;
    int WindowsCreated = 0;
    int Resizes = 0;
    // The Msg of each message passed to WndProc, in arrival order.
    std::vector<unsigned> Messages;

protected:
    void Paint() override {
        ++Paints;
        if (OnPaintCalled)
            OnPaintCalled(*Canvas());
    }
    void CreateWnd() override {
        // The base call comes first so that the window exists before it is counted; tests expect
        // exactly one creation per control.
        TCustomControl::CreateWnd();
        ++WindowsCreated;
    }
    void Resize() override {
        // Counted before the base call, so the hook's count can be compared with how often the
        // OnResize handler ran.
        ++Resizes;
        TCustomControl::Resize();
    }
    void WndProc(TMessage& Message) override {
        // Logged before the base handles it, so messages the base consumes still show up.
        Messages.push_back(Message.Msg);
        TCustomControl::WndProc(Message);
    }
};

TEST(WindowedControl, HasAWindowOnceItsParentHasOne) {
    TForm form(nullptr);
    auto* early = new TProbe(&form);
    early->SetParent(&form);
    // SetParent alone makes no window while the parent has none.
    EXPECT_FALSE(form.HandleAllocated());
    EXPECT_FALSE(early->HandleAllocated());

    form.HandleNeeded();
    // Creating the form's window also creates windows for children already parented to it.
    EXPECT_TRUE(early->HandleAllocated());
    EXPECT_EQ(early->WindowsCreated, 1);

    auto* late = new TProbe(&form);
    EXPECT_FALSE(late->HandleAllocated());
    late->SetParent(early);
    // early already has a window, so late gets one as soon as it is parented.
    EXPECT_TRUE(late->HandleAllocated());
    EXPECT_EQ(late->WindowsCreated, 1);

    late->SetParent(nullptr);
    EXPECT_FALSE(late->HandleAllocated());
}

// Owner and parent are separate links: form frees its controls, while owner only lists them.
TEST(WindowedControl, ParentFreesItsChildrenAndAFreedChildLeavesItsParent) {
    auto form = std::make_unique<TForm>(nullptr);
    auto* owner = new TComponent(nullptr);
    auto* a = new TProbe(owner);
    auto* b = new TProbe(owner);
    a->SetParent(form.get());
    b->SetParent(form.get());
    form->HandleNeeded();
    delete b;
    ASSERT_EQ(form->ControlCount(), 1);
    EXPECT_EQ(form->Controls(0), a);
    form.reset();
    // If a had stayed in owner's list, deleting owner would free a a second time.
    EXPECT_EQ(owner->ComponentCount(), 0);  // a was freed by its parent and left its owner
    delete owner;
}

TEST(WindowedControl, ResizeFiresOnResizeOnlyWhenTheSizeChanges) {
    TForm form(nullptr);
    auto* probe = new TProbe(&form);
    int events = 0;
    probe->SetOnResize([&](TObject* Sender) {
        EXPECT_EQ(Sender, probe);
        ++events;
    });
    // Of the four calls, only this one and SetHeight(21) change the size; a move, or setting the
    // same width, fires nothing.
    probe->SetBounds(0, 0, 50, 20);
    probe->SetBounds(5, 5, 50, 20);  // moved only
    probe->SetWidth(50);             // unchanged
    probe->SetHeight(21);
    EXPECT_EQ(probe->Resizes, 2);
    EXPECT_EQ(events, 2);
}

TEST(WindowedControl, EnabledChangeSendsTheNoticeOncePerChange) {
    TProbe probe(nullptr);
    probe.SetEnabled(false);
    // Repeating the current value sends no notice, so two calls give two messages.
    probe.SetEnabled(false);
    probe.SetEnabled(true);
    EXPECT_EQ(probe.Messages, (std::vector<unsigned>{CM_ENABLEDCHANGED, CM_ENABLEDCHANGED}));
    EXPECT_EQ(CM_ENABLEDCHANGED, 0xB00Cu);
}

TEST(WindowedControl, InvalidatedControlIsErasedWithItsColourThenPainted) {
    TForm form(nullptr);
    form.HandleNeeded();
    auto* probe = new TProbe(&form);
    probe->SetParent(&form);
    probe->SetBounds(3, 4, 30, 20);
    probe->SetColor(0x123456);
    probe->OnPaintCalled = [](TCanvas& Canvas) { Canvas.FillRect({1, 1, 2, 2}); };
    // This first Update runs the paint that setup left pending before recording starts;
    // paintsBefore keeps the count independent of how many paints setup caused.
    probe->Update();
    const int paintsBefore = probe->Paints;

    TDrawRecorder recorder;
    probe->Update();  // nothing pending
    EXPECT_TRUE(recorder.Calls().empty());
    probe->Invalidate();
    probe->Update();
    ASSERT_EQ(recorder.Calls().size(), 2u);
    const TDrawCall& erase = recorder.Calls()[0];
    EXPECT_EQ(erase.Kind, TDrawCall::TKind::FillRect);
    // The erase fills the whole client area in the control's own coordinates, 30 x 20 from 0,0,
    // not its 3,4 place in the form, with the control's colour as the brush.
    EXPECT_EQ(erase.Rect, (TRect{0, 0, 30, 20}));
    EXPECT_EQ(erase.BrushColor, 0x123456);
    // The second call is the FillRect from OnPaintCalled, made on the probe's canvas.
    EXPECT_EQ(recorder.Calls()[1].Canvas, probe->Canvas());
    EXPECT_EQ(probe->Paints, paintsBefore + 1);
}

TEST(WindowedControl, WithoutAWindowNothingIsPainted) {
    TProbe probe(nullptr);
    probe.SetBounds(0, 0, 10, 10);
    TDrawRecorder recorder;
    probe.Invalidate();
    // With no parent there is no window, so the invalidation is neither erased nor painted.
    probe.Update();
    EXPECT_EQ(probe.Paints, 0);
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST(WindowedControl, DrawingOutsidePaintStaysVisibleUntilTheNextInvalidation) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    auto* probe = new TProbe(&form);
    probe->SetParent(&form);
    probe->SetBounds(0, 0, 40, 30);
    probe->SetColor(clBlack);
    form.Show();
    // Pixel 10,10 lies inside the 5..15 square drawn below.
    auto shown = [&] { return test::GrabWindow(*probe).Pixel(10, 10); };
    EXPECT_EQ(shown(), clBlack);

    probe->Canvas()->Brush()->SetColor(0x00FF00);
    // Canvas drawing outside Paint reaches the window at once.
    probe->Canvas()->FillRect({5, 5, 15, 15});
    EXPECT_EQ(shown(), 0x00FF00);
    EXPECT_EQ(shown(), 0x00FF00);  // a repaint of the window system keeps it

    probe->Invalidate();
    // The invalidation erases with clBlack and then calls Paint, which draws nothing here, so the
    // square is gone.
    EXPECT_EQ(shown(), clBlack);
}

TEST(WindowedControl, FormGrabShowsChildWindowsAtTheirPlace) {
    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    form.SetColor(0x0000FF);
    auto* probe = new TProbe(&form);
    probe->SetParent(&form);
    probe->SetBounds(10, 5, 20, 10);
    probe->SetColor(0xFF0000);
    form.Show();
    const test::TWindowImage image = test::GrabWindow(form);
    ASSERT_EQ(image.Width, 40);
    // Pixels are in form coordinates: the probe spans x 10..29 and y 5..14 (10 + 20 and 5 + 10 are
    // exclusive), so column 9, column 30 and row 15 show the form's colour.
    EXPECT_EQ(image.Pixel(9, 5), 0x0000FF);
    EXPECT_EQ(image.Pixel(10, 5), 0xFF0000);
    EXPECT_EQ(image.Pixel(29, 14), 0xFF0000);
    EXPECT_EQ(image.Pixel(30, 14), 0x0000FF);
    EXPECT_EQ(image.Pixel(29, 15), 0x0000FF);
}

// ---- Alignment and constraints -------------------------------------------------------------------

// A parent 200 x 100 without a window, and a way to make aligned children of it.
class Aligned : public ::testing::Test {
protected:
    Aligned() { Parent.SetBounds(0, 0, 200, 100); }

    TProbe* Add(TAlign Align, int Top, int Height) {
        auto* control = new TProbe(&Parent);
        // Left 7 and width 30 survive only for alNone; aligned controls take the parent's width,
        // and their Top only decides their order among controls of the same alignment.
        control->SetBounds(7, Top, 30, Height);
        control->SetAlign(Align);
        control->SetParent(&Parent);
        return control;
    }
    static TRect Bounds(const TControl* C) {
        return {C->Left(), C->Top(), C->Left() + C->Width(), C->Top() + C->Height()};
    }

    TWinControl Parent{nullptr};
};

TEST_F(Aligned, TopControlsStackInTheOrderOfTheirTopAtTheParentsWidth) {
    TProbe* a = Add(TAlign::alTop, 40, 10);
    // Alone, a moves from Top 40 to 0 and widens to 200, keeping its height of 10.
    EXPECT_EQ(Bounds(a), (TRect{0, 0, 200, 10}));
    // A newcomer with a large Top lines up below the ones already there.
    TProbe* b = Add(TAlign::alTop, 10000, 20);
    // Top 10000 sorts after a, whose Top is now 0, so b starts at a's bottom edge, 10.
    EXPECT_EQ(Bounds(b), (TRect{0, 10, 200, 30}));
    // One whose Top lies between two others goes between them.
    TProbe* c = Add(TAlign::alTop, 5, 5);
    // c's Top of 5 falls between a's 0 and b's 10, so c goes between them at 10..15 and pushes b
    // to 15.
    EXPECT_EQ(Bounds(c), (TRect{0, 10, 200, 15}));
    EXPECT_EQ(b->Top(), 15);

    // A new height moves the ones below; moving one up to another's Top puts it first.
    a->SetHeight(15);
    // a's height of 15 pushes c to 15..20 and b to 20.
    EXPECT_EQ(c->Top(), 15);
    EXPECT_EQ(b->Top(), 20);
    b->SetTop(0);
    // A Top of 0 ties with a's, and the control being moved goes first: b 0..20, a 20..35, c 35.
    EXPECT_EQ(Bounds(b), (TRect{0, 0, 200, 20}));
    EXPECT_EQ(a->Top(), 20);
    EXPECT_EQ(c->Top(), 35);

    // A hidden or removed control leaves no gap.
    a->SetVisible(false);
    EXPECT_EQ(c->Top(), 20);
    // With a hidden, c had followed b at 20; with b removed as well, c moves to the top.
    b->SetParent(nullptr);
    EXPECT_EQ(c->Top(), 0);
    delete b;
}

TEST_F(Aligned, BottomControlsStackFromTheBottomAndClientTakesTheRest) {
    TProbe* top = Add(TAlign::alTop, 0, 10);
    TProbe* client = Add(TAlign::alClient, 0, 1);
    TProbe* lower = Add(TAlign::alBottom, 90, 10);
    TProbe* lowest = Add(TAlign::alBottom, 95, 5);
    TProbe* loose = Add(TAlign::alNone, 40, 8);
    // The bottom stack orders by Top: lowest (95) sits at the bottom edge and lower (90) above it;
    // client gets what remains between 10 and 85.
    EXPECT_EQ(Bounds(lowest), (TRect{0, 95, 200, 100}));
    EXPECT_EQ(Bounds(lower), (TRect{0, 85, 200, 95}));
    EXPECT_EQ(Bounds(top), (TRect{0, 0, 200, 10}));
    EXPECT_EQ(Bounds(client), (TRect{0, 10, 200, 85}));
    EXPECT_EQ(Bounds(loose), (TRect{7, 40, 37, 48}));

    // The parent's new size reaches the children before its OnResize runs.
    TRect seen;
    Parent.SetOnResize([&](TObject*) { seen = Bounds(client); });
    Parent.SetBounds(0, 0, 300, 200);
    // The handler sees client already at 10..185 (200 - 5 - 10), so the children were laid out
    // before OnResize ran.
    EXPECT_EQ(seen, (TRect{0, 10, 300, 185}));
    EXPECT_EQ(Bounds(lowest), (TRect{0, 195, 300, 200}));
    EXPECT_EQ(Bounds(loose), (TRect{7, 40, 37, 48}));

    // Back to alNone: the control stays where it is and the others close up.
    top->SetAlign(TAlign::alNone);
    // top keeps its last aligned bounds, width 300 included, but no longer reserves space, so
    // client grows up to 0.
    EXPECT_EQ(Bounds(top), (TRect{0, 0, 300, 10}));
    EXPECT_EQ(Bounds(client), (TRect{0, 0, 300, 185}));
}

TEST_F(Aligned, ResizeHandlerThatChangesASiblingIsFollowedByAnotherPass) {
    TProbe* a = Add(TAlign::alTop, 0, 10);
    TProbe* b = Add(TAlign::alTop, 10, 10);
    TProbe* client = Add(TAlign::alClient, 0, 1);
    // Like a window that shares its height among its displays on every resize.
    client->SetOnResize([&](TObject*) { a->SetHeight(client->Height() / 4); });
    // Client's handler changes a's height, which moves b and client; the assertions hold only if
    // the layer aligns again after the handler runs.
    Parent.SetBounds(0, 0, 200, 160);
    EXPECT_EQ(a->Top() + a->Height(), b->Top());
    EXPECT_EQ(b->Top() + b->Height(), client->Top());
    EXPECT_EQ(client->Top() + client->Height(), 160);
}

TEST(Constraints, KeepAControlAtLeastThatLarge) {
    TProbe probe(nullptr);
    probe.SetBounds(0, 0, 50, 20);
    probe.Constraints()->SetMinWidth(80);
    // Raising the minimum enlarges the width from 50 to 80 without any further call.
    EXPECT_EQ(probe.Width(), 80);  // at once
    probe.Constraints()->SetMinHeight(30);
    EXPECT_EQ(probe.Height(), 30);
    probe.SetBounds(1, 2, 10, 10);
    EXPECT_EQ(probe.Left(), 1);
    // SetBounds keeps the new Left but clamps both sizes to the minimums.
    EXPECT_EQ(probe.Width(), 80);
    EXPECT_EQ(probe.Height(), 30);
    probe.SetWidth(120);
    EXPECT_EQ(probe.Width(), 120);
    probe.Constraints()->SetMinWidth(0);
    probe.SetWidth(10);
    // A minimum of 0 lifts the limit again.
    EXPECT_EQ(probe.Width(), 10);

    // Also against the alignment: a top control stays as wide as its minimum in a narrow parent.
    TWinControl parent(nullptr);
    parent.SetBounds(0, 0, 40, 100);
    auto* child = new TProbe(&parent);
    child->Constraints()->SetMinWidth(60);
    child->SetAlign(TAlign::alTop);
    child->SetParent(&parent);
    // The constraint wins over alTop, which would have given the parent's width of 40.
    EXPECT_EQ(child->Width(), 60);
}

TEST(Constraints, AShownFormIsKeptAtLeastItsMinimumSize) {
    TForm form(nullptr);
    form.Constraints()->SetMinWidth(300);
    form.Constraints()->SetMinHeight(260);
    form.Show();
    // The minimum raises the height to 260; the width of 320 already exceeds 300.
    EXPECT_EQ(form.Width(), 320);
    EXPECT_EQ(form.Height(), 260);
    form.SetWidth(100);
    EXPECT_EQ(form.Width(), 300);
}

// ---- Fonts ---------------------------------------------------------------------------------------

TEST(ParentFont, AControlTakesItsParentsFontWhenParentedAndWhenTheParentsFontChanges) {
    TForm form(nullptr);
    form.Font()->SetName(u"DejaVu Serif");
    auto* panel = new TWinControl(&form);
    auto* probe = new TProbe(&form);
    probe->SetParent(panel);
    // Parenting to the panel sends one notice, even though the panel has no parent of its own yet.
    EXPECT_EQ(probe->Messages, (std::vector<unsigned>{CM_PARENTFONTCHANGED}));
    EXPECT_EQ(CM_PARENTFONTCHANGED, 0xB008u);
    panel->SetParent(&form);
    EXPECT_EQ(panel->Font()->Name(), u"DejaVu Serif");
    // The panel takes the form's font when it is parented, then passes it to its own child.
    EXPECT_EQ(probe->Font()->Name(), u"DejaVu Serif");  // passed on by the panel

    form.Font()->SetHeight(-20);
    EXPECT_EQ(probe->Font()->Height(), -20);
    EXPECT_TRUE(probe->ParentFont());

    // A font of its own ends the following, until ParentFont is set again.
    probe->Font()->SetColor(0x0000FF);
    // Changing any property of its own font, here the colour, clears ParentFont.
    EXPECT_FALSE(probe->ParentFont());
    form.Font()->SetHeight(-9);
    EXPECT_EQ(probe->Font()->Height(), -20);
    probe->SetParentFont(true);
    EXPECT_EQ(probe->Font()->Height(), -9);
    // SetParentFont(true) copies the whole parent font again, so the probe's own colour is
    // replaced by the form's clBlack.
    EXPECT_EQ(probe->Font()->Color(), clBlack);
}

// Answers WM_ERASEBKGND itself without erasing.
class TNoErase : public TProbe {
public:
    using TProbe::TProbe;

protected:
    // A result of 1 reports the erase as done without drawing.
    void WMEraseBkgnd(TMessage& Message) override { Message.Result = 1; }
};

TEST(WindowedControl, AControlThatAnswersEraseItselfIsOnlyPainted) {
    TForm form(nullptr);
    form.HandleNeeded();
    auto* control = new TNoErase(&form);
    control->SetBounds(0, 0, 20, 20);
    control->SetParent(&form);
    control->Update();
    TDrawRecorder recorder;
    control->Invalidate();
    control->Update();
    EXPECT_TRUE(recorder.Calls().empty());
    // Perform delivers the message straight to the control and returns the override's result,
    // still with no drawing.
    EXPECT_EQ(control->Perform(WM_ERASEBKGND, 0, 0), 1);
    EXPECT_TRUE(recorder.Calls().empty());
}

TEST(WindowedControl, PopupMenuIsForgottenWhenTheMenuIsFreed) {
    TForm form(nullptr);
    auto* probe = new TProbe(&form);
    auto* menu = new TPopupMenu(&form);
    probe->SetPopupMenu(menu);
    EXPECT_EQ(probe->PopupMenu(), menu);
    delete menu;
    // The menu is owned by the form; freeing it must clear the probe's reference so that no
    // dangling pointer is returned.
    EXPECT_EQ(probe->PopupMenu(), nullptr);
}

TEST(WindowedControl, DragHandlingAcceptsOnlyThroughAnOnDragOverHandler) {
    TProbe probe(nullptr);
    bool accept = true;
    probe.DragOver(nullptr, 1, 2, TDragState::dsDragMove, accept);
    // Without a handler, Accept is set to false even though true was passed in.
    EXPECT_FALSE(accept);
    TObject* seenSender = nullptr;
    probe.SetOnDragOver([&](TObject* Sender, TObject*, int X, int Y, TDragState, bool& Accept) {
        seenSender = Sender;
        Accept = X == 1 && Y == 2;
    });
    probe.DragOver(nullptr, 1, 2, TDragState::dsDragMove, accept);
    EXPECT_TRUE(accept);
    EXPECT_EQ(seenSender, &probe);
    int drops = 0;
    probe.SetOnDragDrop([&](TObject* Sender, TObject*, int, int) { drops += Sender == &probe; });
    // drops counts only calls whose Sender is the probe.
    probe.DragDrop(nullptr, 0, 0);
    EXPECT_EQ(drops, 1);
}

}  // namespace
