#include "vcl/IniFiles.h"

#include "vcl/QtBridge.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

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

// Told apart from the system's error numbers: another user's link on the way to the file.
constexpr int kForeignLink = -1;

const char* reasonFor(int Error) {
    return Error == kForeignLink ? "Symbolic link owned by another user" : std::strerror(Error);
}

[[noreturn]] void raiseCreateError(const WideString& FileName, const char* Reason) {
    throw EFCreateError("Cannot create file \"" + WideToUtf8(FileName) + "\". " + Reason);
}

[[noreturn]] void raiseCreateError(const WideString& FileName, int Error) {
    raiseCreateError(FileName, reasonFor(Error));
}

// A file descriptor that closes with its owner.
class TDescriptor {
public:
    TDescriptor() = default;
    explicit TDescriptor(int Fd) : FFd(Fd) {}
    TDescriptor(TDescriptor&& Other) noexcept : FFd(std::exchange(Other.FFd, -1)) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept {
        if (this != &Other) {
            Close();
            FFd = std::exchange(Other.FFd, -1);
        }
        return *this;
    }
    ~TDescriptor() { Close(); }

    int Get() const { return FFd; }
    explicit operator bool() const { return FFd >= 0; }
    // 0, or the error of the close.
    int Close() {
        const int fd = std::exchange(FFd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int FFd = -1;
};

// Waits for a lock of the whole file. A file system without locks reads and writes as it would
// with one, only unguarded against a second writer.
void lockFile(const TDescriptor& File, int Operation) {
    while (::flock(File.Get(), Operation) != 0 && errno == EINTR) {
    }
}

// Where a name leads: the folder that holds the file, open, and the file's name in it.
struct TPlace {
    TDescriptor Folder;
    std::string Name;
    std::optional<struct stat> File;  // its own status, not followed, when it is there
};

// Finds the place of Name one name at a time, each opened from the folder before it without
// following it, so that a link is checked and read through the same descriptor and nothing can be
// swapped in between. A link is followed only when it is the effective user's own or root's, as
// the kernel's protected links are: run by root on a user's folder, a link of that user's would
// choose where root writes. That holds for every link on the way, a folder's as much as the
// file's, since a folder leads the save elsewhere as surely. The standard library's file system
// calls take path names only, and the system's own resolution knows no rule on a link's owner,
// hence this walk. With MakeFolders, missing folders on the way are made. 0, or an error number,
// or kForeignLink.
int findPlace(const std::string& Name, TPlace& Place, bool MakeFolders = false) {
    constexpr int kMaxLinks = 40;  // as many as the system follows itself
    auto start = [](const char* Folder) { return TDescriptor(::open(Folder, O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    TDescriptor folder = start(Name.starts_with('/') ? "/" : ".");
    std::string rest = Name;
    for (int links = 0;;) {
        if (!folder)
            return errno;
        const std::size_t slash = rest.find('/');
        const bool last = slash == std::string::npos;
        std::string name = rest.substr(0, slash);
        rest = last ? std::string() : rest.substr(slash + 1);
        if (name.empty()) {
            if (!last)
                continue;
            name = ".";  // a name that ends in "/" is its folder's
        }
        TDescriptor entry(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        // Made from the descriptor of the folder above it, then taken as any other name.
        if (!entry && errno == ENOENT && !last && MakeFolders &&
            (::mkdirat(folder.Get(), name.c_str(), 0777) == 0 || errno == EEXIST))
            entry = TDescriptor(::openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry) {
            if (errno != ENOENT || !last)
                return errno;
            Place = {std::move(folder), std::move(name), std::nullopt};
            return 0;
        }
        struct stat info {};
        if (::fstat(entry.Get(), &info) != 0)
            return errno;
        if (S_ISLNK(info.st_mode)) {
            if (info.st_uid != ::geteuid() && info.st_uid != 0)
                return kForeignLink;
            if (++links > kMaxLinks)
                return ELOOP;
            std::string target(PATH_MAX, '\0');
            const ssize_t length = ::readlinkat(entry.Get(), "", target.data(), target.size());
            if (length < 0)
                return errno;
            if (static_cast<std::size_t>(length) == target.size())
                return ENAMETOOLONG;
            target.resize(static_cast<std::size_t>(length));
            // A relative target goes on from the link's folder.
            if (target.starts_with('/'))
                folder = start("/");
            rest = last ? std::move(target) : target + '/' + rest;
            continue;
        }
        if (last) {
            Place = {std::move(folder), std::move(name), info};
            return 0;
        }
        if (!S_ISDIR(info.st_mode))
            return ENOTDIR;
        folder = std::move(entry);
    }
}

std::string temporaryName(const std::string& Name, pid_t Process, unsigned Number) {
    return Name + ".tmp" + std::to_string(Process) + "-" + std::to_string(Number);
}

// Where the content of a file goes: a new file beside it that takes the old one's owner, group and
// mode and then replaces it, so that a write cut short leaves the old file whole; or, where no such
// file can be had, the file itself, written in place.
class TFileWriter {
public:
    // File: the old file, open for writing, with its status Old; none when it is not there.
    TFileWriter(const TPlace& Place, TDescriptor File, const struct stat& Old, const WideString& FileName)
        : FFolder(Place.Folder.Get()), FName(Place.Name), FFileName(FileName) {
        // A name of our own beside the file, so that the rename stays on one file system.
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0;; ++attempt) {
            FTemporary = temporaryName(FName, ::getpid(), counter++);
            FFd = TDescriptor(::openat(FFolder, FTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (FFd || errno != EEXIST || attempt > 100)
                break;
        }
        if (!FFd) {
            const int error = errno;
            FTemporary.clear();
            // A folder that we may not write still holds a file that we may.
            if (!File || (error != EACCES && error != EPERM && error != EROFS))
                raiseCreateError(FFileName, error);
            FFd = std::move(File);
            return;
        }
        // A replacement that cannot be given the old file's owner and group would take the file from
        // them (for root, from its user; for a shared file, from its group).
        if (File &&
            (::fchown(FFd.Get(), Old.st_uid, Old.st_gid) != 0 || ::fchmod(FFd.Get(), Old.st_mode & 07777) != 0)) {
            Discard();
            FFd = std::move(File);
        }
    }
    ~TFileWriter() { Discard(); }
    TFileWriter(const TFileWriter&) = delete;
    TFileWriter& operator=(const TFileWriter&) = delete;

    // Writes the content whole and puts it in the file's place.
    void Write(const std::string& Content) {
        const bool inPlace = FTemporary.empty();
        // In place, a second writer would mix its content with ours, and a reader would see half of
        // each; readers take a shared lock.
        if (inPlace) {
            lockFile(FFd, LOCK_EX);
            Reserve(Content.size());
        }
        std::size_t written = 0;
        while (written < Content.size()) {
            const ssize_t put = ::write(FFd.Get(), Content.data() + written, Content.size() - written);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                raiseCreateError(FFileName, errno);
            }
            written += static_cast<std::size_t>(put);
        }
        // In place, an old content longer than the new one is cut.
        if (inPlace && ::ftruncate(FFd.Get(), static_cast<off_t>(Content.size())) != 0)
            raiseCreateError(FFileName, errno);
        if (::fsync(FFd.Get()) != 0)
            raiseCreateError(FFileName, errno);
        if (const int error = FFd.Close())
            raiseCreateError(FFileName, error);
        if (!inPlace) {
            if (::renameat(FFolder, FTemporary.c_str(), FFolder, FName.c_str()) != 0)
                raiseCreateError(FFileName, errno);
            FTemporary.clear();
        }
    }

private:
    // Takes the room for Length bytes before the first old byte is overwritten, so that a full
    // disk, or a limit on the file's size, fails the save with the file as it was. The system's
    // fallocate, not posix_fallocate: where a file system cannot reserve, the library's stand-in
    // would write the file itself, and the save goes on as it did before. Nor FALLOC_FL_KEEP_SIZE:
    // some file systems then pass over the process's limit on file sizes, which the write meets.
    void Reserve(std::size_t Length) {
        struct stat before {};
        if (Length == 0 || ::fstat(FFd.Get(), &before) != 0)
            return;
        int reserved;
        while ((reserved = ::fallocate(FFd.Get(), 0, 0, static_cast<off_t>(Length))) != 0 && errno == EINTR) {
        }
        if (reserved == 0 || errno == EOPNOTSUPP || errno == ENOSYS)
            return;
        const int error = errno;
        // A reservation cut short may have grown the file by some of the room; that goes again.
        struct stat after {};
        if (::fstat(FFd.Get(), &after) == 0 && after.st_size != before.st_size)
            static_cast<void>(::ftruncate(FFd.Get(), before.st_size));
        raiseCreateError(FFileName, error);
    }

    // Closes the file and removes the temporary, if any.
    void Discard() {
        FFd.Close();
        if (!FTemporary.empty())
            ::unlinkat(FFolder, FTemporary.c_str(), 0);
        FTemporary.clear();
    }

    int FFolder;
    std::string FName;
    WideString FFileName;
    TDescriptor FFd;
    std::string FTemporary;  // empty when writing in place
};

// A writer that was killed leaves its temporary behind; the next write removes those whose process
// has ended. A running writer's, another instance's too, stays. The folder is listed through its
// descriptor; one that we may not read keeps them.
void removeStaleTemporaries(const TPlace& Place) {
    const std::string prefix = Place.Name + ".tmp";
    const int listing = ::openat(Place.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Once made, the listing owns the descriptor.
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(listing >= 0 ? ::fdopendir(listing) : nullptr, ::closedir);
    if (!folder) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(folder.get())) {
        const std::string entryName = entry->d_name;
        if (!entryName.starts_with(prefix))
            continue;
        const char* const last = entryName.data() + entryName.size();
        pid_t process = 0;
        unsigned number = 0;
        const auto [dash, failed] = std::from_chars(entryName.data() + prefix.size(), last, process);
        // Only a name exactly as we make it.
        if (failed != std::errc() || process <= 0 || dash == last || *dash != '-' ||
            std::from_chars(dash + 1, last, number).ec != std::errc() ||
            temporaryName(Place.Name, process, number) != entryName)
            continue;
        struct stat info {};
        if (::kill(process, 0) != 0 && errno == ESRCH &&
            ::fstatat(Place.Folder.Get(), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(Place.Folder.Get(), entry->d_name, 0);
    }
}

}  // namespace

bool ForceFileFolder(const WideString& FileName) {
    const std::string name = FileNameToBytes(FileName);
    TPlace place;
    const int error = name.empty() ? ENOENT : findPlace(name, place, true);
    if (error == kForeignLink)
        raiseCreateError(FileName, error);
    return error == 0;
}

TMemIniFile::TMemIniFile(const WideString& FileName) : FFileName(FileName) {
    const std::string name = FileNameToBytes(FileName);
    if (name.empty())
        return;
    auto raise = [&](int Error) {
        throw EFOpenError("Cannot open file \"" + WideToUtf8(FileName) + "\". " + std::strerror(Error));
    };
    // Nothing is read through another user's link.
    TPlace place;
    if (const int error = findPlace(name, place)) {
        if (error == ENOENT || error == ENOTDIR || error == kForeignLink)
            return;
        raise(error);
    }
    // A FIFO or device is not even opened.
    if (!place.File || !S_ISREG(place.File->st_mode))
        return;
    // Should something have taken the file's place since, a link is not followed, and O_NONBLOCK
    // keeps a FIFO from waiting here for a writer.
    const TDescriptor file(
        ::openat(place.Folder.Get(), place.Name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        if (errno == ENOENT)
            return;
        raise(errno);
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    // A save in place holds the exclusive lock while it writes: this reads one whole version.
    lockFile(file, LOCK_SH);
    std::string content;
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(file.Get(), buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            raise(errno);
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
    const std::string name = FileNameToBytes(FFileName);
    if (name.empty())
        raiseCreateError(FFileName, ENOENT);
    // A link to the file stays a link: the file it leads to is the one written.
    TPlace place;
    if (const int error = findPlace(name, place))
        raiseCreateError(FFileName, error);
    // A FIFO or device is no file of ours to replace, nor to open.
    if (place.File && !S_ISREG(place.File->st_mode))
        raiseCreateError(FFileName, "Not a regular file");
    TDescriptor file;
    struct stat old {};
    if (place.File) {
        // The rename needs only the folder's permission, so the file's own is asked by opening it:
        // a file that we may not write is left alone. (It is the file written in place, too.)
        file = TDescriptor(
            ::openat(place.Folder.Get(), place.Name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file || ::fstat(file.Get(), &old) != 0)
            raiseCreateError(FFileName, errno);
        if (!S_ISREG(old.st_mode))
            raiseCreateError(FFileName, "Not a regular file");
        // Root passes that check for any file, so for root, as for execute permission, at least one
        // write bit must be set.
        if ((old.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
            raiseCreateError(FFileName, EACCES);
    }
    std::string content(FUtf8 ? kUtf8Mark : std::string_view());
    for (const TLine& line : FLines)
        content += line.Text + line.Ending;

    removeStaleTemporaries(place);
    TFileWriter(place, std::move(file), old, FFileName).Write(content);
}

}  // namespace vcl
