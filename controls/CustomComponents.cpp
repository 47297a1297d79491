#include "CustomComponents.h"

namespace controls {

void TAssignablePersistent::AssignTo(vcl::TPersistent* Dest) {
    if (!dynamic_cast<TAssignablePersistent*>(Dest)) {
        vcl::TPersistent::AssignTo(Dest);
        return;
    }
    // All of the source is written out before the destination is touched, as streaming the object
    // and reading it back does; that also makes a copy onto itself harmless.
    const std::vector<vcl::TPropertyEntry> properties = vcl::WritePublishedProperties(*this);
    vcl::ReadPublishedProperties(*Dest, properties);
}

}  // namespace controls
