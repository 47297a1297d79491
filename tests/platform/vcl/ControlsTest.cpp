#include "vcl/Controls.h"
#include "vcl/Forms.h"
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
    std::function<void(TCanvas&)> OnPaintCalled;
    int Paints = 0;
    int WindowsCreated = 0;
    int Resizes = 0;
    std::vector<unsigned> Messages;

protected:
    void Paint() override {
        ++Paints;
        if (OnPaintCalled)
            OnPaintCalled(*Canvas());
    }
    void CreateWnd() override {
        TCustomControl::CreateWnd();
        ++WindowsCreated;
    }
    void Resize() override {
        ++Resizes;
        TCustomControl::Resize();
    }
    void WndProc(TMessage& Message) override {
        Messages.push_back(Message.Msg);
        TCustomControl::WndProc(Message);
    }
};

TEST(WindowedControl, HasAWindowOnceItsParentHasOne) {
    TForm form(nullptr);
    auto* early = new TProbe(&form);
    early->SetParent(&form);
    EXPECT_FALSE(form.HandleAllocated());
    EXPECT_FALSE(early->HandleAllocated());

    form.HandleNeeded();
    EXPECT_TRUE(early->HandleAllocated());
    EXPECT_EQ(early->WindowsCreated, 1);

    auto* late = new TProbe(&form);
    EXPECT_FALSE(late->HandleAllocated());
    late->SetParent(early);
    EXPECT_TRUE(late->HandleAllocated());
    EXPECT_EQ(late->WindowsCreated, 1);

    late->SetParent(nullptr);
    EXPECT_FALSE(late->HandleAllocated());
}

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
    EXPECT_EQ(erase.Rect, (TRect{0, 0, 30, 20}));
    EXPECT_EQ(erase.BrushColor, 0x123456);
    EXPECT_EQ(recorder.Calls()[1].Canvas, probe->Canvas());
    EXPECT_EQ(probe->Paints, paintsBefore + 1);
}

TEST(WindowedControl, WithoutAWindowNothingIsPainted) {
    TProbe probe(nullptr);
    probe.SetBounds(0, 0, 10, 10);
    TDrawRecorder recorder;
    probe.Invalidate();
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
    auto shown = [&] { return test::GrabWindow(*probe).Pixel(10, 10); };
    EXPECT_EQ(shown(), clBlack);

    probe->Canvas()->Brush()->SetColor(0x00FF00);
    probe->Canvas()->FillRect({5, 5, 15, 15});
    EXPECT_EQ(shown(), 0x00FF00);
    EXPECT_EQ(shown(), 0x00FF00);  // a repaint of the window system keeps it

    probe->Invalidate();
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
    EXPECT_EQ(image.Pixel(9, 5), 0x0000FF);
    EXPECT_EQ(image.Pixel(10, 5), 0xFF0000);
    EXPECT_EQ(image.Pixel(29, 14), 0xFF0000);
    EXPECT_EQ(image.Pixel(30, 14), 0x0000FF);
    EXPECT_EQ(image.Pixel(29, 15), 0x0000FF);
}

}  // namespace
