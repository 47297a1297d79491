#include "AboutBox.h"

#include "Routines.h"

#include "vcl/Windows.h"

namespace meter {

TAboutBox::TAboutBox(vcl::TComponent* AOwner) : vcl::TForm(AOwner) {
    SetCaption(u"About");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetBorderIcons({vcl::TBorderIcon::biSystemMenu});
    SetPosition(vcl::TPosition::poMainFormCenter);
    SetColor(vcl::clBtnFace);
    Font()->SetName(u"Tahoma");
    Font()->SetHeight(-11);
    SetClientWidth(193);
    SetClientHeight(140);

    Panel1 = new vcl::TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBounds(8, 8, 177, 97);
    Panel1->SetBevelInner(vcl::TBevelCut::bvRaised);
    Panel1->SetBevelOuter(vcl::TBevelCut::bvLowered);

    struct TLabelDefinition {
        vcl::TLabel* TAboutBox::*Field;
        int Left, Top, Width, Height;
        const char16_t* Caption;
    };
    const TLabelDefinition labels[] = {
        {&TAboutBox::Label1, 8, 8, 150, 13, u"Vorlix engineering - HX730"},
        {&TAboutBox::Label2, 8, 19, 42, 13, u"Version: "},
        {&TAboutBox::Label3, 8, 38, 118, 13, MakerRightsNotice},
        {&TAboutBox::Label4, 8, 51, 87, 13, u"Vorlix engineering"},
        {&TAboutBox::Label5, 8, 70, 77, 13, MakerWebAddress},
    };
    for (const TLabelDefinition& definition : labels) {
        auto* label = new vcl::TLabel(this);
        this->*definition.Field = label;
        label->SetParent(Panel1);
        label->SetBounds(definition.Left, definition.Top, definition.Width, definition.Height);
        label->SetCaption(definition.Caption);
    }
    Label1->Font()->SetStyle({vcl::TFontStyle::fsBold});
    Label5->Font()->SetColor(vcl::clBlue);
    Label5->Font()->SetStyle({vcl::TFontStyle::fsUnderline});
    Label5->SetCursor(vcl::crHandPoint);
    Label5->SetOnClick([this](vcl::TObject* Sender) { Label5Click(Sender); });

    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(48, 111, 97, 24);
    Button1->SetCaption(u"OK");
    Button1->SetOnClick([this](vcl::TObject* Sender) { Button1Click(Sender); });

    SetOnCreate([this](vcl::TObject* Sender) { FormCreate(Sender); });
}

void TAboutBox::FormCreate(vcl::TObject* /*Sender*/) {
    Label2->SetCaption(Label2->Caption() + controls::GetFileVersionStr());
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
