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

vcl::TRect TRectOf(const vcl::TControl& Control) {
    return {Control.Left(), Control.Top(), Control.Left() + Control.Width(), Control.Top() + Control.Height()};
}

class AboutBoxTest : public MeterTest {
protected:
    void TearDown() override {
        vcl::test::SetShellExecuteHook(nullptr);
        MeterTest::TearDown();
    }
};

TEST_F(AboutBoxTest, IsAFixedDialogOfFiveLabelsOnABevelledPanelAboveAnOkButton) {
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
    EXPECT_EQ(Utf8(box->Caption()), "About");
    EXPECT_EQ(box->ClientWidth(), 193);
    EXPECT_EQ(box->ClientHeight(), 140);
    EXPECT_EQ(box->BorderStyle(), vcl::TFormBorderStyle::bsDialog);
    EXPECT_EQ(box->BorderIcons(), vcl::TBorderIcons{vcl::TBorderIcon::biSystemMenu});
    EXPECT_EQ(box->Position(), vcl::TPosition::poMainFormCenter);
    EXPECT_EQ(box->Color(), vcl::clBtnFace);
    EXPECT_EQ(Utf8(box->Font()->Name()), "Tahoma");
    EXPECT_EQ(box->Font()->Height(), -11);

    EXPECT_EQ(box->Panel1->Parent(), box.get());
    EXPECT_EQ(TRectOf(*box->Panel1), (vcl::TRect{8, 8, 185, 105}));
    EXPECT_EQ(box->Panel1->BevelInner(), vcl::TBevelCut::bvRaised);
    EXPECT_EQ(box->Panel1->BevelOuter(), vcl::TBevelCut::bvLowered);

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
        EXPECT_EQ(c.label->Top(), c.top);
        EXPECT_EQ(Utf8(c.label->Caption()), c.caption);
        EXPECT_EQ(c.label->Font()->Style(), c.style);
        EXPECT_EQ(Utf8(c.label->Font()->Name()), "Tahoma");
        EXPECT_EQ(c.label->Font()->Height(), -11);
        // The whole text fits inside the panel's bevels.
        EXPECT_LE(c.label->Left() + c.label->Width(), box->Panel1->Width() - 2);
    }
    EXPECT_EQ(box->Label5->Font()->Color(), vcl::clBlue);
    EXPECT_EQ(box->Label5->Cursor(), vcl::crHandPoint);
    EXPECT_EQ(box->Label1->Font()->Color(), box->Label4->Font()->Color());

    EXPECT_EQ(box->Button1->Parent(), box.get());
    EXPECT_EQ(TRectOf(*box->Button1), (vcl::TRect{48, 111, 145, 135}));
    EXPECT_EQ(Utf8(box->Button1->Caption()), "OK");
}

// A program file with the version resource of HX730 shows its file version; this test program has
// none.
TEST_F(AboutBoxTest, TheVersionComesFromTheProgramsVersionResource) {
    std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
    EXPECT_EQ(Utf8(box->Label2->Caption()), "Version: Unknown");

    std::unique_ptr<FILE, int (*)(FILE*)> probe(popen(METER_ABOUT_PROBE_FILE, "r"), pclose);
    ASSERT_TRUE(probe);
    std::array<char, 256> line{};
    ASSERT_NE(std::fgets(line.data(), line.size(), probe.get()), nullptr);
    EXPECT_EQ(std::string(line.data()), "Version: " HX730_VERSION "\n");
}

TEST_F(AboutBoxTest, TheLinkAsksTheShellToOpenTheMakersSiteAndAFailureChangesNothing) {
    for (int answer : {42, vcl::SE_ERR_NOASSOC}) {
        SCOPED_TRACE(answer);
        std::vector<vcl::test::TShellExecuteCall> calls;
        vcl::test::SetShellExecuteHook([&](const vcl::test::TShellExecuteCall& Call) {
            calls.push_back(Call);
            return answer;
        });
        std::unique_ptr<TAboutBox> box(vcl::NewForm<TAboutBox>(nullptr));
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
    const int components = form.ComponentCount();
    int shown = 0;
    double voltageWhileOpen = 0;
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
    form.About1->Click();
    EXPECT_EQ(shown, 1);
    EXPECT_NEAR(voltageWhileOpen, 230.0, 0.5);
    EXPECT_EQ(vorlix_hw_test_call_count("vorlix_hw_oscilloscope_get_data_raw"), 1u);
    EXPECT_EQ(form.ComponentCount(), components) << "the box is freed";
    EXPECT_TRUE(Dialogs.empty());
}

}  // namespace
