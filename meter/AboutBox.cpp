#include "AboutBox.h"

#include "Routines.h"

#include "vcl/Windows.h"

#include <algorithm>

namespace meter {

namespace {

// The form resource's labels: where each was designed to start, and how high (in a face this
// system does not have); they size themselves to their text.
struct TLabelDefinition {
    vcl::TLabel* TAboutBox::*Field;
    int Left, Top, Height;
    const char16_t* Caption;
};
const TLabelDefinition Labels[] = {
    {&TAboutBox::Label1, 8, 8, 13, u"Vorlix engineering - HX730"},
    {&TAboutBox::Label2, 8, 19, 13, u"Version: "},
    {&TAboutBox::Label3, 8, 38, 13, MakerRightsNotice},
    {&TAboutBox::Label4, 8, 51, 13, u"Vorlix engineering"},
    {&TAboutBox::Label5, 8, 70, 13, MakerWebAddress},
};

// The box's client area, the panel and the button as designed.
constexpr vcl::TSize DesignedClient{193, 140};
constexpr vcl::TRect DesignedPanel{8, 8, 185, 105};
constexpr vcl::TRect DesignedButton{48, 111, 145, 135};

}  // namespace

TAboutBox::TAboutBox(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetCaption(u"About");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetBorderIcons({vcl::TBorderIcon::biSystemMenu});
    SetPosition(vcl::TPosition::poMainFormCenter);
    SetColor(vcl::clBtnFace);
    Font()->SetName(u"Tahoma");
    Font()->SetHeight(-11);

    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBevelInner(vcl::TBevelCut::bvRaised);
    Panel1->SetBevelOuter(vcl::TBevelCut::bvLowered);

    for (const TLabelDefinition& definition : Labels) {
        auto* label = new vcl::TLabel(this);
        this->*definition.Field = label;
        label->SetParent(Panel1);
        label->SetCaption(definition.Caption);
    }
    Label1->Font()->SetStyle({vcl::TFontStyle::fsBold});
    Label5->Font()->SetColor(vcl::clBlue);
    Label5->Font()->SetStyle({vcl::TFontStyle::fsUnderline});
    Label5->SetCursor(vcl::crHandPoint);
    Label5->SetOnClick([this](vcl::TObject* Sender) { Label5Click(Sender); });

    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetCaption(u"OK");
    Button1->SetOnClick([this](vcl::TObject* Sender) { Button1Click(Sender); });
    ArrangeToText();

    SetOnCreate([this](vcl::TObject* Sender) { FormCreate(Sender); });
}

void TAboutBox::ArrangeToText() {
    // Each label starts no higher than designed, and no closer below the one before it than designed:
    // in this system's face, which is higher, two lines would overlap otherwise.
    int bottom = 0;
    int designedBottom = 0;
    int right = 0;  // with as much room right of the widest label as left of it
    for (const TLabelDefinition& definition : Labels) {
        vcl::TLabel* label = this->*definition.Field;
        const int top = std::max(definition.Top, bottom + std::max(definition.Top - designedBottom, 0));
        label->SetBounds(definition.Left, top, label->Width(), label->Height());
        bottom = top + label->Height();
        designedBottom = definition.Top + definition.Height;
        right = std::max(right, definition.Left + label->Width() + definition.Left);
    }
    // The panel, and around and below it the box with the button centred, keep the room designed.
    const vcl::TRect& panel = DesignedPanel;
    Panel1->SetBounds(panel.Left, panel.Top, std::max(panel.Width(), right),
                      std::max(panel.Height(), bottom + panel.Height() - designedBottom));
    const int clientWidth = std::max(DesignedClient.cx, Panel1->Left() + Panel1->Width() + panel.Left);
    const int buttonTop = Panel1->Top() + Panel1->Height() + DesignedButton.Top - panel.Bottom;
    Button1->SetBounds((clientWidth - DesignedButton.Width()) / 2, buttonTop, DesignedButton.Width(),
                       DesignedButton.Height());
    SetClientWidth(clientWidth);
    SetClientHeight(
        std::max(DesignedClient.cy, Button1->Top() + Button1->Height() + DesignedClient.cy - DesignedButton.Bottom));
}

void TAboutBox::FormCreate(vcl::TObject* /*Sender*/) {
    Label2->SetCaption(Label2->Caption() + controls::GetFileVersionStr());
    ArrangeToText();
}

void TAboutBox::Button1Click(vcl::TObject* /*Sender*/) { Close(); }

void TAboutBox::Label5Click(vcl::TObject* Sender) {
    const auto* label = dynamic_cast<vcl::TLabel*>(Sender);
    if (!label)
        return;
    const vcl::WideString address = u"http://" + label->Caption();
    // A failure to open it is not reported: the box stays as it is.
    vcl::ShellExecuteW(Handle(), u"OPEN", address.c_str(), nullptr, u"", vcl::SW_SHOWNORMAL);
}

}  // namespace meter
