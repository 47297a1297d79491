// Window messages: the record a message handler receives and the message numbers of the window system.
#pragma once

#include <cstdint>

namespace vcl {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

struct TMessage {
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};

// Sent before a window is painted; a handler that erases (or wants no erasing) answers non-zero.
constexpr unsigned WM_ERASEBKGND = 0x0014;

// The first message number that a program may use for its own messages.
constexpr unsigned WM_USER = 0x0400;

}  // namespace vcl
