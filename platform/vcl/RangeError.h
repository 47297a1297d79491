// The class library's range error: a value that does not fit the range of its destination.
#pragma once

#include <stdexcept>

namespace vcl {

class ERangeError : public std::runtime_error {
public:
    ERangeError() : std::runtime_error("Range check error") {}
};

}  // namespace vcl
