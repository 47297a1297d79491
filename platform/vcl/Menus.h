// Menus: the shortcut menu that a control refers to.
#pragma once

#include "vcl/Classes.h"

namespace vcl {

// A shortcut menu. Controls refer to it through PopupMenu; the layer does not open it.
class TPopupMenu : public TComponent {
public:
    using TComponent::TComponent;
};

}  // namespace vcl
