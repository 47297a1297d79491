/*
 * Tests for the label and button controls. Each test builds controls, usually parented to the
 * window from parentWindow, and sets their properties. It then drives them through the test hooks
 * GrabWindow, ClickWindow and TModalFormHookScope. Finally it checks sizes, pixels, click counts
 * and modal results.
 */
#include "vcl/StdCtrls.h"

#include "vcl/Forms.h"
#include "vcl/TestHooks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using vcl::TButton;
using vcl::TColor;
using vcl::TLabel;
using vcl::TWinControl;

constexpr TColor kParentColor = 0xC0FFEE;
constexpr TColor kBlue = 0xFF0000;

// A window to hold the controls, painted in a colour of its own.
std::unique_ptr<TWinControl> parentWindow() {
    auto parent = std::make_unique<TWinControl>(nullptr);
    parent->SetBounds(0, 0, 200, 100);
    parent->SetColor(kParentColor);
    parent->HandleNeeded();
    return parent;
}

// Measures the text by copying the font onto a fresh canvas. The const_cast is needed only because
// Assign takes a non-const pointer.
vcl::TSize textExtent(const vcl::TFont& Font, const vcl::WideString& Text) {
    vcl::TCanvas canvas;
    canvas.Font()->Assign(const_cast<vcl::TFont*>(&Font));
    return canvas.TextExtent(Text);
}

// While AutoSize is on, the width and height set by SetBounds are replaced by the caption's text
// extent and follow later font changes. Once it is off, the given bounds hold whatever the
// caption.
TEST(Label, TakesTheSizeOfItsTextUnlessAutoSizeIsOff) {
    TLabel label(nullptr);
    label.SetBounds(8, 19, 42, 13);
    label.Font()->SetName(u"Tahoma");
    label.Font()->SetHeight(-11);
    label.SetCaption(u"Version: 1.0.1.0");
    vcl::TSize plain = textExtent(*label.Font(), u"Version: 1.0.1.0");
    EXPECT_EQ(label.Left(), 8);
    EXPECT_EQ(label.Top(), 19);
    EXPECT_EQ(label.Width(), plain.cx);
    EXPECT_EQ(label.Height(), plain.cy);

    // A bold style widens the same text, so the label must have resized on the font change alone.
    label.Font()->SetStyle({vcl::TFontStyle::fsBold});
    EXPECT_EQ(label.Width(), textExtent(*label.Font(), u"Version: 1.0.1.0").cx);
    EXPECT_GT(label.Width(), plain.cx);

    label.SetAutoSize(false);
    // The bounds are set again after AutoSize is off, because the earlier ones were overwritten by
    // the text size.
    label.SetBounds(8, 19, 42, 13);
    label.SetCaption(u"Something much longer");
    EXPECT_EQ(label.Width(), 42);
    EXPECT_EQ(label.Height(), 13);
}

TEST(Label, DrawsItsTextInItsFontColourOnTheParentsColour) {
    auto parent = parentWindow();
    auto* label = new TLabel(nullptr);
    label->SetParent(parent.get());
    label->SetBounds(10, 10, 0, 0);
    label->Font()->SetColor(kBlue);
    label->SetCaption(u"www.example.com");
    const vcl::test::TWindowImage image = vcl::test::GrabWindow(*label);
    ASSERT_EQ(image.Width, label->Width());
    // Blue pixels are ink and the parent colour is background. Any other colour, such as a blended
    // edge or a background of the label's own, counts against the test.
    int text = 0;
    int other = 0;
    for (TColor pixel : image.Pixels) {
        if (pixel == kBlue)
            ++text;
        else if (pixel != kParentColor)
            ++other;
    }
    // More than 20 ink pixels proves some text was drawn at all.
    EXPECT_GT(text, 20);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(image.Pixel(0, 0), kParentColor);
}

TEST(Label, AClickFiresOnClickAndTheHandCursorIsKept) {
    auto parent = parentWindow();
    auto* label = new TLabel(nullptr);
    label->SetParent(parent.get());
    label->SetCaption(u"link");
    label->SetCursor(vcl::crHandPoint);
    vcl::TObject* sender = nullptr;
    int clicks = 0;
    label->SetOnClick([&](vcl::TObject* Sender) {
        sender = Sender;
        ++clicks;
    });
    vcl::test::ClickWindow(*label);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sender, label);
    EXPECT_EQ(label->Cursor(), vcl::crHandPoint);

    // A disabled label must ignore the click, so the count stays at 1.
    label->SetEnabled(false);
    vcl::test::ClickWindow(*label);
    EXPECT_EQ(clicks, 1);
}

TEST(Button, AClickOrClickFiresOnClick) {
    auto parent = parentWindow();
    auto* button = new TButton(nullptr);
    button->SetParent(parent.get());
    button->SetBounds(48, 40, 97, 24);
    button->SetCaption(u"OK");
    int clicks = 0;
    button->SetOnClick([&](vcl::TObject* Sender) {
        EXPECT_EQ(Sender, button);
        ++clicks;
    });
    vcl::test::ClickWindow(*button);
    // Calling Click() directly must reach the same handler as a mouse click, giving 2 in total.
    button->Click();
    EXPECT_EQ(clicks, 2);
}

TEST(Button, LooksLikeARaisedPushButtonWithItsCaptionInTheMiddle) {
    auto parent = parentWindow();
    auto* button = new TButton(nullptr);
    button->SetParent(parent.get());
    button->SetBounds(48, 40, 97, 24);
    button->SetCaption(u"OK");
    const vcl::test::TWindowImage image = vcl::test::GrabWindow(*button);
    ASSERT_EQ(image.Width, 97);
    ASSERT_EQ(image.Height, 24);
    const TColor face = vcl::ColorToRGB(button->Color());
    const TColor topLeft = image.Pixel(0, 0);
    const TColor bottomRight = image.Pixel(96, 23);
    // Sums the three colour bytes, a range of 0 to 765; for example, 0x808080 gives 128 × 3 = 384.
    auto brightness = [](TColor c) { return (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF); };
    // A top-left edge lighter than the face and a bottom-right edge darker give the raised look.
    EXPECT_GT(brightness(topLeft), brightness(face));
    EXPECT_LT(brightness(bottomRight), brightness(face));
    // Pixel (5, 5) lies inside the border, so it must show the plain face colour.
    EXPECT_EQ(image.Pixel(5, 5), face);
    // The caption's ink lies around the middle, none of it near the edges.
    int left = image.Width;
    int right = -1;
    // A 2-pixel margin keeps the dark border out of the ink search.
    for (int y = 2; y < image.Height - 2; ++y)
        for (int x = 2; x < image.Width - 2; ++x)
            if (image.Pixel(x, y) == vcl::clBlack) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    // The midpoint of the ink must lie within 2 pixels of the centre; for width 97, the centre is
    // 48, so the midpoint must fall between 46 and 50.
    EXPECT_LE(std::abs((left + right) / 2 - image.Width / 2), 2);
}

TEST(Button, ItsModalResultEndsTheModalShowingOfItsForm) {
    struct Case {
        vcl::TModalResult buttonResult;
        vcl::TModalResult shown;
    } cases[] = {{vcl::mrOk, vcl::mrOk}, {vcl::mrCancel, vcl::mrCancel}, {vcl::mrNone, vcl::mrNone}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttonResult);
        vcl::TForm form(nullptr);
        auto* panel = new TWinControl(&form);  // the button need not sit on the form itself
        panel->SetParent(&form);
        auto* button = new TButton(&form);
        button->SetParent(panel);
        button->SetModalResult(c.buttonResult);
        int clicks = 0;
        button->SetOnClick([&](vcl::TObject*) { ++clicks; });
        // -1 marks a hook that never ran, since it matches none of the expected results.
        vcl::TModalResult during = -1;
        // The hook runs while ShowModal is in progress. It clicks the button, records the form's
        // ModalResult, then sets mrAbort when none was set so that ShowModal still returns.
        vcl::test::TModalFormHookScope hook([&](vcl::TForm& Form) {
            vcl::test::ClickWindow(*button);
            during = Form.ModalResult();
            Form.SetModalResult(vcl::mrNone == during ? vcl::mrAbort : during);
        });
        const int shown = form.ShowModal();
        EXPECT_EQ(during, c.shown);
        // For a button with mrNone, the returned value is the mrAbort the hook set, not one from
        // the button.
        EXPECT_EQ(shown, c.shown == vcl::mrNone ? vcl::mrAbort : c.shown);
        EXPECT_EQ(clicks, 1);
    }
}

}  // namespace
