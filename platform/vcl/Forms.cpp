#include "vcl/Forms.h"

namespace vcl {

TForm::TForm(TComponent* AOwner) : TWinControl(AOwner) {
    SetVisible(false);
    SetBounds(0, 0, 320, 240);
}

void TForm::Show() {
    HandleNeeded();
    SetVisible(true);
}

void TForm::Hide() { SetVisible(false); }

}  // namespace vcl
