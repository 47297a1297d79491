// The base of objects that copy themselves to one another by their published properties.
#pragma once

#include "vcl/Classes.h"

namespace controls {

// Assign between two of these copies every published property of the source to the destination by
// name, base class first and in declaration order, each through the destination's write accessor
// (so with its side effects). Into any other class the copy fails with the assignment error; a
// property that the destination lacks fails with EReadError after the ones before it were set.
class TAssignablePersistent : public vcl::TPersistent {
protected:
    void AssignTo(vcl::TPersistent* Dest) override;
};

}  // namespace controls
