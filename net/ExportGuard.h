// The one place where internal failures become status codes: every export runs its body through
// exportGuard, so no exception ever crosses the C interface.
#pragma once

#include "Status.h"

#include <cstdint>

namespace vorlix::nw {

template <typename Body>
std::int32_t exportGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return statusFailed;
    }
}

}  // namespace vorlix::nw
