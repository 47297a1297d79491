// SysUtils: file names and folders.
#include "vcl/SysUtils.h"

#include "vcl/QtBridge.h"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace vcl {

namespace {

bool isDirectory(const std::string& Name) {
    struct stat info {};
    return ::stat(Name.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

WideString FileNameFromBytes(std::string_view Bytes) {
    return detail::FromQString(QFile::decodeName(QByteArray(Bytes.data(), static_cast<qsizetype>(Bytes.size()))));
}

std::string FileNameToBytes(const WideString& Name) {
    return QFile::encodeName(detail::ToQString(Name)).toStdString();
}

WideString ExtractFilePath(const WideString& FileName) {
    const std::size_t last = FileName.rfind(PathDelim);
    return last == WideString::npos ? WideString() : FileName.substr(0, last + 1);
}

bool DirectoryExists(const WideString& Name) {
    return !Name.empty() && isDirectory(FileNameToBytes(Name));
}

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
