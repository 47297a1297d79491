// Small text routines.
#pragma once

#include "vcl/SysUtils.h"

namespace controls {

// Splits S at the first occurrence of Separator: Left is what comes before it, Right what follows it,
// and the result is true. Without an occurrence (also for an empty Separator) Left is S, Right is
// empty and the result is false. S may be the same object as Left or Right.
bool SplitAtSeparator(const vcl::WideString& S, vcl::WideString& Left, vcl::WideString& Right,
                      const vcl::WideString& Separator);

}  // namespace controls
