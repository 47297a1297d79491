// The status codes that the exported functions return, as the library's code names them.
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

}  // namespace vorlix::nw
