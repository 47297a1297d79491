/*
 * Splits a text at the first occurrence of a separator into the parts before and after it, working
 * on a copy so that S may alias an output.
 */
#include "StringRoutines.h"

namespace controls {

bool SplitAtSeparator(const vcl::WideString& S, vcl::WideString& Left, vcl::WideString& Right,
                      const vcl::WideString& Separator) {
    const vcl::WideString text = S;  // S may be Left or Right
    // An empty Separator counts as no occurrence, so the whole text goes to Left.
    const auto i = Separator.empty() ? vcl::WideString::npos : text.find(Separator);
    if (i == vcl::WideString::npos) {
        Left = text;
        Right.clear();
        return false;
    }
    Left = text.substr(0, i);
    // For "a=b" and "=": i is 1, Left is "a", Right is "b".
    Right = text.substr(i + Separator.size());
    return true;
}

}  // namespace controls
