/*
 * Checks the text helpers against fixed tables: single Windows-1252 bytes converting to UTF-16
 * characters and back, characters the code page lacks turning into '?', UTF-8 round trips, and
 * rounding of halves to the even integer. Each table-driven loop uses SCOPED_TRACE so that a
 * failure names the byte or value that failed.
 */
#include "vcl/SysUtils.h"

#include <gtest/gtest.h>

namespace {

using vcl::AnsiString;
using vcl::WideString;

TEST(AnsiText, Windows1252BytesMapToTheirCharactersAndBack) {
    struct Case {
        unsigned char Byte;
        char16_t Char;
    } cases[] = {
        {'A', u'A'},       {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'}, {0x9F, u'\u0178'},
        {0xA0, u'\u00A0'}, {0xB5, u'\u00B5'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte " << int(c.Byte));
        const AnsiString ansi(1, static_cast<char>(c.Byte));
        EXPECT_EQ(vcl::AnsiToWide(ansi), WideString(1, c.Char));
        EXPECT_EQ(vcl::WideToAnsi(WideString(1, c.Char)), ansi);
    }
}

TEST(AnsiText, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // Cyrillic Zhe, a smiley (a surrogate pair: one character) and a lone surrogate.
    EXPECT_EQ(vcl::WideToAnsi(u"a\u0416b\U0001F600c\xD800"), "a?b?c?");
}

TEST(AnsiText, Utf8ConversionsKeepEveryCharacter) {
    const WideString text = u"\u00B5V \u03A9 \U0001F600";
    EXPECT_EQ(vcl::Utf8ToWide(vcl::WideToUtf8(text)), text);
    EXPECT_EQ(vcl::WideToUtf8(u"\u00B5"), "\xC2\xB5");
}

TEST(Rounding, HalvesGoToEven) {
    struct Case {
        long double X;
        std::int64_t Expected;
    } cases[] = {{0.5L, 0}, {1.5L, 2}, {2.5L, 2}, {-0.5L, 0}, {-1.5L, -2}, {2.7L, 3}, {-2.7L, -3}, {0.45L, 0}};
    // 0.45 rounds to 0 because it lies below a half, while 0.5 goes to the even 0, 2.5 goes to 2
    // and -1.5 goes to -2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<double>(c.X));
        EXPECT_EQ(vcl::Round(c.X), c.Expected);
    }
}

}  // namespace
