// The About box: the program's title and version, the maker and a link to the maker's web site.
#pragma once

#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

namespace meter {

// The maker's web site, as the About box shows it (the link opens it over http).
inline constexpr char16_t MakerWebAddress[] = u"www.vorlix-engineering.com";
inline constexpr char16_t MakerRightsNotice[] = u"Copyright \u00A9 2025-2026";

class TAboutBox : public vcl::TForm {
public:
    // The form resource: components, their settings and the handlers.
    explicit TAboutBox(vcl::TComponent* AOwner);

    void FormCreate(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    // Opens the address that the label (the sender) shows in the desktop's browser.
    void Label5Click(vcl::TObject* Sender);

    vcl::TPanel* Panel1 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TLabel* Label5 = nullptr;
    vcl::TButton* Button1 = nullptr;

private:
    // The labels take the size of their text in this system's face: the panel and the box grow to
    // hold them, no smaller than designed.
    void ArrangeToText();
};

}  // namespace meter
