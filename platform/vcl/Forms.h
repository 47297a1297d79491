// Forms: top-level windows that hold controls.
#pragma once

#include "vcl/Controls.h"

namespace vcl {

// A top-level window. It starts hidden and 320 x 240; its window is made by Show or HandleNeeded, and
// from then on the controls placed on it have windows too.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* AOwner);

    void Show();
    void Hide();
};

}  // namespace vcl
