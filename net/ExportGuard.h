// The one place where internal failures become status codes: every export runs its body through
// exportGuard, so no exception ever crosses the C interface.
#pragma once

#include "vorlix_nw.h"

#include <cstdint>

namespace vorlix::nw {

inline constexpr std::int32_t statusOk = VORLIX_NW_STATUS_OK;
inline constexpr std::int32_t statusFailed = VORLIX_NW_STATUS_FAILED;
inline constexpr std::int32_t statusNullObject = VORLIX_NW_STATUS_NULL_OBJECT;
inline constexpr std::int32_t statusNullArgument = VORLIX_NW_STATUS_NULL_ARGUMENT;
inline constexpr std::int32_t statusCallbacksNotSet = VORLIX_NW_STATUS_CALLBACKS_NOT_SET;
inline constexpr std::int32_t statusNoResponse = VORLIX_NW_STATUS_NO_RESPONSE;

template <typename Body>
std::int32_t exportGuard(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return statusFailed;
    }
}

}  // namespace vorlix::nw
