// Strings, number format settings, rounding and the floating-point errors of the class library.
#pragma once

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vcl {

// 8-bit text in the system's ANSI code page, here always Windows-1252 (never UTF-8).
using AnsiString = std::string;
// UTF-16 text, the class library's native string.
using WideString = std::u16string;

// Windows-1252 bytes to UTF-16: every byte maps to one character (the five bytes without a character
// in the code page map to the control characters of the same number, as the window system does).
WideString AnsiToWide(const AnsiString& S);
// UTF-16 to Windows-1252; a character the code page cannot hold becomes "?".
AnsiString WideToAnsi(const WideString& S);
// UTF-8 versions for messages and file names that come from or go to the C++ side.
std::string WideToUtf8(const WideString& S);
WideString Utf8ToWide(const std::string& S);

// The parts of the user's number format that the program uses. Starts with the decimal separator of
// the system locale; tests and the program may set it.
struct TFormatSettings {
    char16_t DecimalSeparator = u'.';
};
extern TFormatSettings FormatSettings;

// Rounds to the nearest integer, halves to even.
inline std::int64_t Round(long double X) { return static_cast<std::int64_t>(std::nearbyint(X)); }

// Base of the class library's exceptions; the message is UTF-8.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that cannot be converted or assigned, such as an object copied into one of another class.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// The floating-point errors that the class library raises where C++ yields NaN or infinity silently.
class EInvalidOp : public Exception {
public:
    EInvalidOp() : Exception("Invalid floating point operation") {}
    using Exception::Exception;
};
class EZeroDivide : public Exception {
public:
    EZeroDivide() : Exception("Floating point division by zero") {}
    using Exception::Exception;
};
// A value that does not fit the range of its destination.
class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
    using Exception::Exception;
};

}  // namespace vcl

// --- File names and folders ---------------------------------------------------------------------

namespace vcl {

inline constexpr char16_t PathDelim = u'/';

// A file name's bytes as text, and the text back to the same bytes. Linux names are bytes, not
// always UTF-8: UTF-8 is decoded, and each other byte (0x80 to 0xFF) becomes the lone surrogate
// U+DC80 to U+DCFF, which turns back into that byte.
WideString FileNameFromBytes(std::string_view Bytes);
std::string FileNameToBytes(const WideString& Name);

// The path up to and including its last PathDelim; empty when it has none.
WideString ExtractFilePath(const WideString& FileName);

// True when Name is an existing folder (a link to one counts).
bool DirectoryExists(const WideString& Name);

// Makes the folder Dir with every missing parent folder. True when it exists as a folder
// afterwards; false for an empty name or when a part of it cannot be made.
bool ForceDirectories(const WideString& Dir);

}  // namespace vcl
