// Writes its own GetModuleFileNameStr and GetFileVersionStr to standard output, as UTF-16 texts
// separated by a line feed, for the routines tests to check from outside.
#include "Routines.h"

#include <cstdio>
#include <string>

int main() {
    const std::u16string report = controls::GetModuleFileNameStr() + u'\n' + controls::GetFileVersionStr();
    const std::size_t bytes = report.size() * sizeof(char16_t);
    return std::fwrite(report.data(), 1, bytes, stdout) == bytes ? 0 : 1;
}
