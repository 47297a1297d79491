// SysUtils: file names and folders.
#include "vcl/SysUtils.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vcl {

namespace {

// A byte that is no part of valid UTF-8 stands in the text as the lone surrogate kEscapedByte + byte,
// so that the name goes back to the file system as it came.
constexpr char32_t kEscapedByte = 0xDC00;

bool isDirectory(const std::string& Name) {
    struct stat info {};
    return ::stat(Name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

WideString FileNameFromBytes(std::string_view Bytes) {
    WideString out;
    out.reserve(Bytes.size());
    for (std::size_t i = 0; i < Bytes.size();) {
        const auto lead = static_cast<unsigned char>(Bytes[i]);
        const std::size_t length = lead < 0x80                    ? 1
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                                  : 0;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length != 0 && i + length <= Bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(Bytes[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are no UTF-8 either.
        if (valid && length == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000)))
            valid = false;
        if (valid && length == 4 && (c < 0x10000 || c > 0x10FFFF))
            valid = false;
        if (!valid) {
            // Only bytes from 0x80 up get here.
            out.push_back(static_cast<char16_t>(kEscapedByte + lead));
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += length;
    }
    return out;
}

std::string FileNameToBytes(const WideString& Name) {
    std::string out;
    out.reserve(Name.size());
    for (std::size_t i = 0; i < Name.size(); ++i) {
        char32_t c = Name[i];
        if (c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF) {
            out.push_back(static_cast<char>(c - kEscapedByte));
            continue;
        }
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < Name.size() && Name[i + 1] >= 0xDC00 && Name[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (Name[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;  // a lone surrogate that stands for no byte
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

WideString ExtractFilePath(const WideString& FileName) {
    const std::size_t last = FileName.rfind(PathDelim);
    return last == WideString::npos ? WideString() : FileName.substr(0, last + 1);
}

bool DirectoryExists(const WideString& Name) { return !Name.empty() && isDirectory(FileNameToBytes(Name)); }

bool ForceDirectories(const WideString& Dir) {
    const std::string name = FileNameToBytes(Dir);
    if (name.empty())
        return false;
    // Each prefix that ends before a "/", then the whole name.
    for (std::size_t end = name.find('/', 1);; end = name.find('/', end + 1)) {
        const std::string part = name.substr(0, end);
        // Someone else may make a folder meanwhile.
        if (!isDirectory(part) && ::mkdir(part.c_str(), 0777) != 0 && !(errno == EEXIST && isDirectory(part)))
            return false;
        if (end == std::string::npos || name.find_first_not_of('/', end) == std::string::npos)
            return true;
    }
}

}  // namespace vcl
