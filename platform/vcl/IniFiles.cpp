#include "vcl/IniFiles.h"

#include "vcl/QtBridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vcl {

namespace {

std::string_view trim(std::string_view S) {
    while (!S.empty() && static_cast<unsigned char>(S.front()) <= ' ')
        S.remove_prefix(1);
    while (!S.empty() && static_cast<unsigned char>(S.back()) <= ' ')
        S.remove_suffix(1);
    return S;
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

bool sameName(const WideString& A, const WideString& B) {
    return detail::ToQString(A).compare(detail::ToQString(B), Qt::CaseInsensitive) == 0;
}

// The name of a "[Section]" line, or nothing.
std::optional<std::string_view> sectionName(std::string_view Line) {
    const std::string_view text = trim(Line);
    const std::size_t close = text.find(']');
    if (text.empty() || text.front() != '[' || close == std::string_view::npos)
        return std::nullopt;
    return trim(text.substr(1, close - 1));
}

// Where the "=" of a "Name=Value" line is, or npos for any other line.
std::size_t valueSeparator(std::string_view Line) {
    const std::string_view text = trim(Line);
    if (text.empty() || text.front() == ';' || text.front() == '[')
        return std::string_view::npos;
    const std::size_t equals = Line.find('=');
    if (equals == std::string_view::npos || trim(Line.substr(0, equals)).empty())
        return std::string_view::npos;
    return equals;
}

int hexDigit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Decimal within the 32-bit range, or up to eight hexadecimal digits taken as the 32 bits of the
// value (so "$FFFFFFFF" is -1, as the class library reads it).
std::optional<int> parseInteger(std::string_view S) {
    bool negative = false;
    if (!S.empty() && (S.front() == '-' || S.front() == '+')) {
        negative = S.front() == '-';
        S.remove_prefix(1);
    }
    std::int64_t magnitude = 0;
    if (!S.empty() && S.front() == '$') {
        S.remove_prefix(1);
    } else if (S.size() >= 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
        S.remove_prefix(2);
    } else {
        if (S.empty())
            return std::nullopt;
        for (char c : S) {
            if (c < '0' || c > '9')
                return std::nullopt;
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > std::int64_t{0x80000000})
                return std::nullopt;
        }
        const std::int64_t value = negative ? -magnitude : magnitude;
        if (value > INT32_MAX)
            return std::nullopt;
        return static_cast<int>(value);
    }
    if (S.empty())
        return std::nullopt;
    for (char c : S) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        magnitude = magnitude * 16 + digit;
        if (magnitude > std::int64_t{0xFFFFFFFF})
            return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative)
        bits = 0u - bits;
    return static_cast<int>(bits);
}

[[noreturn]] void raiseCreateError(const WideString& FileName, const char* Reason) {
    throw EFCreateError("Cannot create file \"" + WideToUtf8(FileName) + "\". " + Reason);
}

[[noreturn]] void raiseCreateError(const WideString& FileName, int Error) {
    raiseCreateError(FileName, std::strerror(Error));
}

std::string temporaryName(const std::string& Name, pid_t Process, unsigned Number) {
    return Name + ".tmp" + std::to_string(Process) + "-" + std::to_string(Number);
}

// Where the content of a file goes: a new file beside it that takes the old one's owner, group and
// mode and then replaces it, so that a write cut short leaves the old file whole; or, where no such
// file can be had, the file itself, written in place.
class TFileWriter {
public:
    // Old: the file's status when it is there (a regular file).
    TFileWriter(const std::string& Name, const struct stat* Old, const WideString& FileName)
        : FName(Name), FFileName(FileName) {
        // A name of our own beside the file, so that the rename stays on one file system.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0;; ++attempt) {
            FTemporary = temporaryName(Name, ::getpid(), counter++);
            FFd = ::open(FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FFd >= 0 || errno != EEXIST || attempt > 100)
                break;
        }
        if (FFd < 0) {
            const int error = errno;
            FTemporary.clear();
            // A folder that we may not write still holds a file that we may.
            if (Old == nullptr || (error != EACCES && error != EPERM && error != EROFS))
                raiseCreateError(FFileName, error);
            OpenInPlace();
            return;
        }
        // A replacement that cannot be given the old file's owner and group would take the file from
        // them (for root, from its user; for a shared file, from its group).
        if (Old != nullptr &&
            (::fchown(FFd, Old->st_uid, Old->st_gid) != 0 || ::fchmod(FFd, Old->st_mode & 07777) != 0)) {
            Discard();
            OpenInPlace();
        }
    }
    ~TFileWriter() { Discard(); }
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // Writes the content whole and puts it in the file's place.
    void Write(const std::string& Content) {
        std::size_t written = 0;
        while (written < Content.size()) {
            const ssize_t put = ::write(FFd, Content.data() + written, Content.size() - written);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                raiseCreateError(FFileName, errno);
            }
            written += static_cast<std::size_t>(put);
        }
        // In place, an old content longer than the new one is cut.
        if (FTemporary.empty() && ::ftruncate(FFd, static_cast<off_t>(Content.size())) != 0)
            raiseCreateError(FFileName, errno);
        if (::fsync(FFd) != 0)
            raiseCreateError(FFileName, errno);
        const int closed = ::close(FFd);
        FFd = -1;
        if (closed != 0)
            raiseCreateError(FFileName, errno);
        if (!FTemporary.empty()) {
            if (::rename(FTemporary.c_str(), FName.c_str()) != 0)
                raiseCreateError(FFileName, errno);
            FTemporary.clear();
        }
    }

private:
    void OpenInPlace() {
        FFd = ::open(FName.c_str(), O_WRONLY | O_CLOEXEC);
        if (FFd < 0)
            raiseCreateError(FFileName, errno);
    }
    // Closes the file and removes the temporary, if any.
    void Discard() {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
        if (!FTemporary.empty())
            ::unlink(FTemporary.c_str());
        FTemporary.clear();
    }

    std::string FName;
    WideString FFileName;
    int FFd = -1;
    std::string FTemporary;  // empty when writing in place
};

// The file that Name leads to: links followed to the end, also to a file that is not there yet.
std::string resolvedName(std::string Name, const WideString& FileName) {
    // As many links as the system follows itself.
    for (int links = 0; links < 40; ++links) {
        if (char* target = ::realpath(Name.c_str(), nullptr)) {
            Name = target;
            std::free(target);
            return Name;
        }
        std::error_code noLink;
        const std::filesystem::path target = std::filesystem::read_symlink(Name, noLink);
        // A file not there, or a name that cannot be followed: the name as it stands.
        if (noLink)
            return Name;
        Name = (std::filesystem::path(Name).parent_path() / target).string();
    }
    raiseCreateError(FileName, ELOOP);
}

// A writer that was killed leaves its temporary behind; the next write removes those whose process
// has ended. A running writer's, another instance's too, stays.
void removeStaleTemporaries(const std::string& Name) {
    const std::filesystem::path file(Name);
    const std::string base = file.filename().string();
    const std::string prefix = base + ".tmp";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(file.parent_path(), error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string entryName = entry->path().filename().string();
        if (!entryName.starts_with(prefix))
            continue;
        const char* const last = entryName.data() + entryName.size();
        pid_t process = 0;
        unsigned number = 0;
        const auto [dash, failed] = std::from_chars(entryName.data() + prefix.size(), last, process);
        // Only a name exactly as we make it.
        if (failed != std::errc() || process <= 0 || dash == last || *dash != '-' ||
            std::from_chars(dash + 1, last, number).ec != std::errc() ||
            temporaryName(base, process, number) != entryName)
            continue;
        std::error_code ignored;
        if (::kill(process, 0) != 0 && errno == ESRCH &&
            entry->symlink_status(ignored).type() == std::filesystem::file_type::regular)
            std::filesystem::remove(entry->path(), ignored);
    }
}

}  // namespace

TMemIniFile::TMemIniFile(const WideString& FileName) : FFileName(FileName) {
    const std::string name = FileNameToBytes(FileName);
    // Without O_NONBLOCK a FIFO in the file's place would wait here for a writer.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || name.empty())
            return;
        throw EFOpenError("Cannot open file \"" + WideToUtf8(FileName) + "\". " + std::strerror(errno));
    }
    struct TClose {
        int Fd;
        ~TClose() { ::close(Fd); }
    } closeFile{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return;
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw EFOpenError("Cannot open file \"" + WideToUtf8(FileName) + "\". " + std::strerror(errno));
        }
        content.append(buffer, static_cast<std::size_t>(got));
    }
    // Another editor may have saved the file as UTF-8 with a mark.
    FUtf8 = std::string_view(content).starts_with(kUtf8Mark);
    std::size_t start = FUtf8 ? kUtf8Mark.size() : 0;
    while (start < content.size()) {
        const std::size_t newline = content.find('\n', start);
        if (newline == std::string::npos) {
            FLines.push_back({content.substr(start), ""});
            break;
        }
        const bool crlf = newline > start && content[newline - 1] == '\r';
        const std::size_t end = crlf ? newline - 1 : newline;
        FLines.push_back({content.substr(start, end - start), crlf ? "\r\n" : "\n"});
        start = newline + 1;
    }
}

WideString TMemIniFile::ToText(std::string_view Bytes) const {
    return FUtf8 ? Utf8ToWide(std::string(Bytes)) : AnsiToWide(AnsiString(Bytes));
}

std::string TMemIniFile::FromText(const WideString& Text) const { return FUtf8 ? WideToUtf8(Text) : WideToAnsi(Text); }

std::optional<std::size_t> TMemIniFile::FindSection(const WideString& Section) const {
    for (std::size_t i = 0; i < FLines.size(); ++i) {
        const std::optional<std::string_view> name = sectionName(FLines[i].Text);
        if (name && sameName(ToText(*name), Section))
            return i;
    }
    return std::nullopt;
}

std::size_t TMemIniFile::SectionEnd(std::size_t Header) const {
    std::size_t i = Header + 1;
    while (i < FLines.size() && !sectionName(FLines[i].Text))
        ++i;
    return i;
}

std::optional<std::size_t> TMemIniFile::FindValue(std::size_t Header, const WideString& Ident) const {
    const std::size_t end = SectionEnd(Header);
    for (std::size_t i = Header + 1; i < end; ++i) {
        const std::string_view line = FLines[i].Text;
        const std::size_t equals = valueSeparator(line);
        if (equals != std::string_view::npos && sameName(ToText(trim(line.substr(0, equals))), Ident))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string_view> TMemIniFile::FindValueText(const WideString& Section, const WideString& Ident) const {
    const std::optional<std::size_t> header = FindSection(Section);
    if (!header)
        return std::nullopt;
    const std::optional<std::size_t> line = FindValue(*header, Ident);
    if (!line)
        return std::nullopt;
    const std::string_view text = FLines[*line].Text;
    return trim(text.substr(valueSeparator(text) + 1));
}

WideString TMemIniFile::ReadString(const WideString& Section, const WideString& Ident,
                                   const WideString& Default) const {
    const std::optional<std::string_view> value = FindValueText(Section, Ident);
    return value ? ToText(*value) : Default;
}

int TMemIniFile::ReadInteger(const WideString& Section, const WideString& Ident, int Default) const {
    const std::optional<std::string_view> value = FindValueText(Section, Ident);
    return value ? parseInteger(*value).value_or(Default) : Default;
}

const std::string& TMemIniFile::NewLineEnding() const {
    static const std::string lf = "\n";
    for (const TLine& line : FLines)
        if (!line.Ending.empty())
            return line.Ending;
    return lf;
}

void TMemIniFile::Insert(std::size_t Index, std::string Text) {
    const std::string ending = NewLineEnding();
    // The line before it may have been the file's last one, without an ending.
    if (Index > 0 && FLines[Index - 1].Ending.empty())
        FLines[Index - 1].Ending = ending;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(Index), TLine{std::move(Text), ending});
}

void TMemIniFile::WriteString(const WideString& Section, const WideString& Ident, const WideString& Value) {
    const std::string value = FromText(Value);
    std::optional<std::size_t> header = FindSection(Section);
    if (!header) {
        std::string line(1, '[');
        line += FromText(Section);
        line += ']';
        Insert(FLines.size(), std::move(line));
        header = FLines.size() - 1;
    }
    if (const std::optional<std::size_t> line = FindValue(*header, Ident)) {
        // The name keeps its spelling; only the value changes.
        std::string& text = FLines[*line].Text;
        text.resize(valueSeparator(text) + 1);
        text += value;
        return;
    }
    std::size_t after = *header;
    const std::size_t end = SectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i)
        if (valueSeparator(FLines[i].Text) != std::string_view::npos)
            after = i;
    std::string line = FromText(Ident);
    line += '=';
    line += value;
    Insert(after + 1, std::move(line));
}

void TMemIniFile::WriteInteger(const WideString& Section, const WideString& Ident, int Value) {
    WriteString(Section, Ident, Utf8ToWide(std::to_string(Value)));
}

void TMemIniFile::UpdateFile() {
    std::string name = FileNameToBytes(FFileName);
    if (name.empty())
        raiseCreateError(FFileName, ENOENT);
    // A link to the file stays a link: the file it leads to is the one written.
    name = resolvedName(name, FFileName);
    struct stat old {};
    const bool exists = ::stat(name.c_str(), &old) == 0;
    // A FIFO or device is no file of ours to replace.
    if (exists && !S_ISREG(old.st_mode))
        raiseCreateError(FFileName, "Not a regular file");
    // The rename needs only the folder's permission, so the file's own is asked here: a file that
    // we may not write is left alone. Root passes that check for any file, so for root, as for
    // execute permission, at least one write bit must be set.
    if (exists && ::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0)
        raiseCreateError(FFileName, errno);
    if (exists && (old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        raiseCreateError(FFileName, EACCES);
    std::string content(FUtf8 ? kUtf8Mark : std::string_view());
    for (const TLine& line : FLines)
        content += line.Text + line.Ending;

    removeStaleTemporaries(name);
    TFileWriter(name, exists ? &old : nullptr, FFileName).Write(content);
}

}  // namespace vcl
