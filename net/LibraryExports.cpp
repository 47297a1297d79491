#include "IoService.h"
#include "LibraryVersion.h"
#include "vorlix_nw.h"

namespace {

constexpr vorlix_nw_version libraryVersion{
    16, vorlix::nw::versionMajor, vorlix::nw::versionMinor, vorlix::nw::versionRelease, vorlix::nw::versionBuild, 0};

}  // namespace

extern "C" {

VORLIX_NW_API void vorlix_nw_init(void) {
    try {
        vorlix::nw::libraryInit();
    } catch (...) {
        // A failing lock is the only thing left to throw here; the library then stays stopped.
    }
}

VORLIX_NW_API void vorlix_nw_fini(void) {
    try {
        vorlix::nw::libraryFini();
    } catch (...) {
    }
}

VORLIX_NW_API const vorlix_nw_version* vorlix_nw_get_version(void) { return &libraryVersion; }
}
