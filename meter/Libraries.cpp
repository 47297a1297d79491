#include "Libraries.h"

namespace meter {

TLibraries Libraries;

}  // namespace meter
