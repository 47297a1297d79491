/*
 * Tests SplitAtSeparator, which cuts text at the first occurrence of a separator and returns
 * whether it found one. When nothing is found, or the separator is empty, the left part receives
 * the whole text and the right part is cleared.
 */
#include "StringRoutines.h"

#include <gtest/gtest.h>

namespace {

using controls::SplitAtSeparator;
using vcl::WideString;

TEST(SplitAtSeparator, SplitsAtTheFirstOccurrenceOnly) {
    struct Case {
        const char16_t* S;
        const char16_t* Separator;
        bool Found;
        const char16_t* Left;
        const char16_t* Right;
    } cases[] = {
        {u"230000E-3", u"E", true, u"230000", u"-3"},
        {u"1E2E3", u"E", true, u"1", u"2E3"},
        {u"a::b", u"::", true, u"a", u"b"},
        {u"230000", u"E", false, u"230000", u""},
        {u"12E", u"E", true, u"12", u""},
        {u"E5", u"E", true, u"", u"5"},
        {u"abc", u"", false, u"abc", u""},
        {u"", u"E", false, u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << vcl::WideToAnsi(c.S) << "\" at \"" << vcl::WideToAnsi(c.Separator)
                                        << '"');
        // Presetting both outputs to "old" shows that they are overwritten in every case,
        // including a failed search.
        WideString left = u"old", right = u"old";
        EXPECT_EQ(SplitAtSeparator(c.S, left, right, c.Separator), c.Found);
        EXPECT_EQ(left, c.Left);
        EXPECT_EQ(right, c.Right);
    }
}

// Passing the same string as both the text and the left output must still yield both parts
// correctly.
TEST(SplitAtSeparator, TextMayBeTheLeftPart) {
    WideString s = u"100000E+1", right;
    EXPECT_TRUE(SplitAtSeparator(s, s, right, u"E"));
    EXPECT_EQ(s, u"100000");
    EXPECT_EQ(right, u"+1");
}

}  // namespace
