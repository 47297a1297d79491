// The About box: its layout and texts, the version, the link to the maker's site, and its modal
// showing from the main window's menu while records go on being processed.
#include "MeterTest.h"

#include "AboutBox.h"

#include "vcl/TestHooks.h"
#include "vcl/Windows.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using meter::TAboutBox;
using meter::TForm1;
using meter::TForm1Access;

// Builds the control's rectangle in its parent's coordinates from Left, Top, Width and Height, so
// Right and Bottom lie one past the last pixel; for example, Left 8 and Width 97 give Right 105.
vcl::TRect TRectOf(const vcl::TControl& Control) {
    return {Control.Left(), Control.Top(), Control.Left() + Control.Width(), Control.Top() + Control.Height()};
}

// Adds a teardown that removes any ShellExecute hook a test installed, so a hook that captures a
// test's local vector never runs after that test has ended.
class AboutBoxTest : public MeterTest {
protected:
    void TearDown() override {
        // The hook is cleared before the base teardown runs, so nothing that the base teardown
        // does can reach a stale hook.
        vcl::test::SetShellExecuteHook(nullptr);
        MeterTest::TearDown();
    }
};

// Checks the designed properties; the client size is only a lower bound because the box may grow
// to hold its labels in the system's face.
TEST_F(AboutBoxTest, IsAFixedDialogOfFiveLabelsOnABevelledPanelAboveAnOkButton) {
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
    EXPECT_EQ(Utf8(box->Caption()), "About");
    EXPECT_GE(box->ClientWidth(), 193);
    EXPECT_GE(box->ClientHeight(), 140);
    EXPECT_EQ(box->BorderStyle(), vcl::TFormBorderStyle::bsDialog);
    EXPECT_EQ(box->BorderIcons(), vcl::TBorderIcons{vcl::TBorderIcon::biSystemMenu});
    EXPECT_EQ(box->Position(), vcl::TPosition::poMainFormCenter);
    EXPECT_EQ(box->Color(), vcl::clBtnFace);
    EXPECT_EQ(Utf8(box->Font()->Name()), "Tahoma");
    EXPECT_EQ(box->Font()->Height(), -11);

    EXPECT_EQ(box->Panel1->Parent(), box.get());
    EXPECT_EQ(box->Panel1->Left(), 8);
    EXPECT_EQ(box->Panel1->Top(), 8);
    EXPECT_EQ(box->Panel1->BevelInner(), vcl::TBevelCut::bvRaised);
    EXPECT_EQ(box->Panel1->BevelOuter(), vcl::TBevelCut::bvLowered);

    // Each label's expected parent, position, caption and font style; Top is a lower bound because
    // a taller face can push the labels below it further down.
    struct Case {
        vcl::TLabel* label;
        int left, top;
        std::string caption;
        vcl::TFontStyles style;
    } cases[] = {
        {box->Label1, 8, 8, "Vorlix engineering - HX730", {vcl::TFontStyle::fsBold}},
        {box->Label2, 8, 19, "Version: Unknown", {}},
        {box->Label3, 8, 38, Utf8(meter::MakerRightsNotice), {}},
        {box->Label4, 8, 51, "Vorlix engineering", {}},
        {box->Label5, 8, 70, "www.vorlix-engineering.com", {vcl::TFontStyle::fsUnderline}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.label->Parent(), box->Panel1);
        EXPECT_EQ(c.label->Left(), c.left);
        EXPECT_GE(c.label->Top(), c.top);
        EXPECT_EQ(Utf8(c.label->Caption()), c.caption);
        EXPECT_EQ(c.label->Font()->Style(), c.style);
        EXPECT_EQ(Utf8(c.label->Font()->Name()), "Tahoma");
        EXPECT_EQ(c.label->Font()->Height(), -11);
    }
    // Only the link label is blue and shows the hand cursor; the first and fourth labels must
    // share one colour, whatever it is.
    EXPECT_EQ(box->Label5->Font()->Color(), vcl::clBlue);
    EXPECT_EQ(box->Label5->Cursor(), vcl::crHandPoint);
    EXPECT_EQ(box->Label1->Font()->Color(), box->Label4->Font()->Color());

    EXPECT_EQ(box->Button1->Parent(), box.get());
    EXPECT_EQ(box->Button1->Width(), 97);
    EXPECT_EQ(box->Button1->Height(), 24);
    EXPECT_EQ(Utf8(box->Button1->Caption()), "OK");
}

// The labels take the size of their text in the face that this system has, descenders included;
// none covers another, they keep the room left of them on their right inside the panel, and the
// panel and the box grow to hold them, no smaller than designed, with the button centred below.
TEST_F(AboutBoxTest, TheLabelsHoldTheirWholeTextInsideThePanelAndTheBoxHoldsThePanelAboveTheButton) {
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
    vcl::TLabel* labels[] = {box->Label1, box->Label2, box->Label3, box->Label4, box->Label5};
    const vcl::TRect panel = TRectOf(*box->Panel1);
    for (const vcl::TLabel* label : labels) {
        SCOPED_TRACE(Utf8(label->Caption()));
        // The canvas takes the label's font before measuring, so TextExtent measures in the
        // label's own face and height rather than in the canvas's default font.
        label->Canvas()->Font()->Assign(label->Font());
        const vcl::TSize text = label->Canvas()->TextExtent(label->Caption());
        EXPECT_GE(label->Width(), text.cx);
        EXPECT_GE(label->Height(), text.cy) << "the descenders too";
        // The right edge may reach no further than the panel width less the label's left margin;
        // for example, Left 8 on a 177-wide panel allows a right edge up to 169.
        EXPECT_LE(label->Left() + label->Width(), panel.Width() - label->Left());
        EXPECT_LE(label->Top() + label->Height(), panel.Height() - 2 * box->Panel1->BevelWidth()) << "above the bevels";
        // One above the other, as they all start at the same left.
        for (const vcl::TLabel* other : labels) {
            if (other != label) {
                // Two vertical spans overlap exactly when each one starts before the other ends;
                // since all labels share one Left, overlapping spans would mean one label covers
                // another.
                EXPECT_FALSE(label->Top() < other->Top() + other->Height() &&
                             other->Top() < label->Top() + label->Height())
                    << "covered by " << Utf8(other->Caption());
            }
        }
    }
    EXPECT_GE(panel.Width(), 177);
    EXPECT_GE(panel.Height(), 97);
    // The panel keeps at least its left margin free on its right inside the box.
    EXPECT_LE(panel.Right, box->ClientWidth() - panel.Left);
    const vcl::TRect button = TRectOf(*box->Button1);
    EXPECT_GT(button.Top, panel.Bottom);
    EXPECT_LT(button.Bottom, box->ClientHeight());
    // The button is centred with integer division, so an odd leftover rounds down; for example,
    // client width 193 and button width 97 give Left 48.
    EXPECT_EQ(button.Left, (box->ClientWidth() - button.Width()) / 2);

    // Drawn, the panel shows the text of each label whole.
    box->Show();
    // The panel is grabbed once after Show, and each label's own image is compared pixel by pixel
    // at the label's offset within it; any difference means the text was clipped or painted over.
    const vcl::test::TWindowImage image = vcl::test::GrabWindow(*box->Panel1);
    for (vcl::TLabel* label : labels) {
        SCOPED_TRACE(Utf8(label->Caption()));
        const vcl::test::TWindowImage alone = vcl::test::GrabWindow(*label);
        int differing = 0;
        for (int y = 0; y < alone.Height; ++y)
            for (int x = 0; x < alone.Width; ++x)
                differing += image.Pixel(label->Left() + x, label->Top() + y) != alone.Pixel(x, y);
        EXPECT_EQ(differing, 0);
    }
}

// A program file with the version resource of HX730 shows its file version; this test program has
// none.
TEST_F(AboutBoxTest, TheVersionComesFromTheProgramsVersionResource) {
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
    EXPECT_EQ(Utf8(box->Label2->Caption()), "Version: Unknown");

    // Runs the probe program through a pipe; pclose is the deleter, so the pipe is closed and the
    // child waited for on every exit path, including a failed assertion.
    std::unique_ptr<FILE, int (*)(FILE*)> probe(popen(METER_ABOUT_PROBE_FILE, "r"), pclose);
    ASSERT_TRUE(probe);
    // The buffer is zeroed, and fgets keeps the line's newline, which is why the expected text
    // ends in a newline.
    std::array<char, 256> line{};
    ASSERT_NE(std::fgets(line.data(), line.size(), probe.get()), nullptr);
    EXPECT_EQ(std::string(line.data()), "Version: " HX730_VERSION "\n");
}

TEST_F(AboutBoxTest, TheLinkAsksTheShellToOpenTheMakersSiteAndAFailureChangesNothing) {
    // Runs once with a success code above 32, in ShellExecute's convention, and once with a
    // failure code; in both cases the box must stay open with nothing reported.
    for (int answer : {42, vcl::SE_ERR_NOASSOC}) {
        SCOPED_TRACE(answer);
        std::vector<vcl::test::TShellExecuteCall> calls;
        // The hook stands in for the real shell, recording each call and returning the case's
        // answer, so no browser is ever started.
        vcl::test::SetShellExecuteHook([&](const vcl::test::TShellExecuteCall& Call) {
            calls.push_back(Call);
            return answer;
        });
        std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
        // The box is shown first so the label has a window that can receive the click.
        box->Show();
        vcl::test::ClickWindow(*box->Label5);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(Utf8(calls[0].Operation), "OPEN");
        EXPECT_EQ(Utf8(calls[0].File), "http://www.vorlix-engineering.com");
        EXPECT_EQ(calls[0].Parameters, u"");
        EXPECT_EQ(calls[0].Directory, u"");
        EXPECT_EQ(calls[0].ShowCmd, vcl::SW_SHOWNORMAL);
        EXPECT_TRUE(Dialogs.empty()) << "nothing is reported";
        EXPECT_TRUE(box->Visible());
        EXPECT_EQ(box->ModalResult(), vcl::mrNone);
    }
}

TEST_F(AboutBoxTest, TheMenuShowsItModallyOkEndsItAndItIsFreedWhileRecordsGoOn) {
    TForm1& form = CreateMainForm();
    form.Show();
    // The box is created with the form as owner, so it adds to the form's component count; an
    // unchanged count afterwards shows that it was freed.
    const int components = form.ComponentCount();
    int shown = 0;
    double voltageWhileOpen = 0;
    // The hook replaces the modal loop and receives the form being shown; the assertions inside it
    // run while the box is still open.
    vcl::test::TModalFormHookScope hook([&](vcl::TForm& Form) {
        auto* box = dynamic_cast<TAboutBox*>(&Form);
        ASSERT_NE(box, nullptr);
        ++shown;
        EXPECT_EQ(box->Owner(), &form);
        EXPECT_TRUE(box->Visible());
        // The instrument's thread reports a record while the box is open.
        vorlix_hw_test_produce_records(1);
        vcl::test::ProcessEvents();
        voltageWhileOpen = TForm1Access::Voltage(form)->Value();
        vcl::test::ClickWindow(*box->Button1);
        EXPECT_NE(box->ModalResult(), vcl::mrNone) << "OK ends the modal showing";
    });
    // Clicking the menu item runs its OnClick handler, which must show the box exactly once
    // through the hook.
    form.About1->Click();
    EXPECT_EQ(shown, 1);
    EXPECT_NEAR(voltageWhileOpen, 230.0, 0.5);
    EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw"), 1u);
    EXPECT_EQ(form.ComponentCount(), components) << "the box is freed";
    EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
