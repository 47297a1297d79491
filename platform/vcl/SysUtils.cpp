#include "vcl/SysUtils.h"

#include <QLocale>
#include <QString>

#include <array>

namespace vcl {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest of the code page equals Latin-1. Written out because Qt
// reaches this code page only through ICU, whose encoder puts SUB, not "?", for what it cannot hold.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char AnsiChar(char16_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (std::size_t i = 0; i < kCp1252High.size(); ++i)
        if (kCp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

TFormatSettings SystemFormatSettings() {
    TFormatSettings s;
    const QString point = QLocale::system().decimalPoint();
    if (!point.isEmpty())
        s.DecimalSeparator = point.at(0).unicode();
    return s;
}

}  // namespace

TFormatSettings FormatSettings = SystemFormatSettings();

WideString AnsiToWide(const AnsiString& S) {
    WideString out;
    out.reserve(S.size());
    for (char ch : S) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
    }
    return out;
}

AnsiString WideToAnsi(const WideString& S) {
    AnsiString out;
    out.reserve(S.size());
    for (std::size_t i = 0; i < S.size(); ++i) {
        const char16_t c = S[i];
        // A surrogate pair is one character outside the code page: one "?".
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < S.size() && S[i + 1] >= 0xDC00 && S[i + 1] < 0xE000) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(AnsiChar(c));
    }
    return out;
}

std::string WideToUtf8(const WideString& S) {
    return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())).toStdString();
}

WideString Utf8ToWide(const std::string& S) { return QString::fromStdString(S).toStdU16String(); }

}  // namespace vcl
