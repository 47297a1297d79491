/*
 * Implements screen metrics, the program's file name and version-resource queries with Qt and ELF
 * files. GetScreenLayout returns a test layout when one is set, and otherwise the Qt screens;
 * GetSystemMetrics derives the virtual screen from that layout. GetFileVersionInfoSizeW and
 * GetFileVersionInfoW read a named section of an ELF file and wrap it in a block that starts with
 * its own 4-byte length. VerQueryValueW walks that block's text triples through BlockReader.
 * Callers ask for the size, then fill a buffer of that size, then query it.
 */
#include "vcl/Windows.h"

#include "vcl/QtBridge.h"
#include "vcl/TestHooks.h"

#include <QGuiApplication>
#include <QScreen>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace vcl {

namespace {

// --- Screens ---------------------------------------------------------------------------------

std::optional<std::vector<TMonitorRects>>& testScreenLayout() {
    // When set, this layout replaces the system's monitors.
    static std::optional<std::vector<TMonitorRects>> layout;
    return layout;
}

// The virtual screen is the smallest rectangle that holds every monitor.
TRect virtualScreen() {
    const std::vector<TMonitorRects> monitors = GetScreenLayout();
    // With no monitors, every virtual-screen metric comes out as 0.
    if (monitors.empty()) {
        return TRect{};
    }
    // Starting from the first monitor keeps the origin out of layouts that lie away from it. For
    // example, monitors (0,0,1920,1080) and (1920,-200,3200,824) give (0,-200,3200,1080), which is
    // 3200 wide and 1280 high.
    TRect bounds = monitors.front().BoundsRect;
    for (const TMonitorRects& m : monitors) {
        bounds.Left = std::min(bounds.Left, m.BoundsRect.Left);
        bounds.Top = std::min(bounds.Top, m.BoundsRect.Top);
        bounds.Right = std::max(bounds.Right, m.BoundsRect.Right);
        bounds.Bottom = std::max(bounds.Bottom, m.BoundsRect.Bottom);
    }
    return bounds;
}

// --- The version section of an ELF file ------------------------------------------------------

constexpr std::string_view versionSectionName = ".vorlix.version";

// A version resource is a few hundred bytes; Windows' own format cannot exceed 64 KiB, and a
// larger section is not one that we wrote.
constexpr std::uint64_t maxVersionSectionSize = 0xFFFF;

// The block handed to callers: its own length in bytes, then the section's contents: UTF-16
// texts, each NUL-terminated, in triples (table key, value name, value) up to an empty table key
// or the end of the block.
constexpr std::size_t blockHeaderSize = sizeof(std::uint32_t);

template <typename T>
bool readAt(std::ifstream& file, std::uint64_t offset, std::uint64_t fileSize, T& out) {
    // Written as a subtraction so that offset plus size cannot overflow; offset is checked first,
    // so fileSize - offset cannot wrap.
    if (offset > fileSize || sizeof(T) > fileSize - offset) {
        return false;
    }
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(reinterpret_cast<char*>(&out), sizeof(T)));
}

bool readBytesAt(std::ifstream& file, std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize,
                 std::string& out) {
    if (offset > fileSize || size > fileSize - offset) {
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(out.data(), static_cast<std::streamsize>(size)));
}

template <typename Ehdr, typename Shdr>
std::optional<std::string> findVersionSection(std::ifstream& file, std::uint64_t fileSize) {
    Ehdr header{};
    // Rejects a missing section table, a name-table index outside it, and entries smaller than
    // Shdr. Larger entries are allowed because the stride is e_shentsize.
    if (!readAt(file, 0, fileSize, header) || header.e_shoff == 0 || header.e_shnum == 0 ||
        header.e_shstrndx >= header.e_shnum || header.e_shentsize < sizeof(Shdr)) {
        return std::nullopt;
    }
    auto sectionHeader = [&](unsigned index, Shdr& out) {
        // The product is computed in 64 bits and steps by the file's own entry size, not
        // sizeof(Shdr).
        return readAt(file, header.e_shoff + std::uint64_t{index} * header.e_shentsize, fileSize, out);
    };
    Shdr names{};
    std::string nameTable;
    // A NOBITS section occupies no bytes in the file, so its offset and size describe no readable
    // names.
    if (!sectionHeader(header.e_shstrndx, names) || names.sh_type == SHT_NOBITS ||
        !readBytesAt(file, names.sh_offset, names.sh_size, fileSize, nameTable)) {
        return std::nullopt;
    }
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        Shdr section{};
        if (!sectionHeader(i, section)) {
            return std::nullopt;
        }
        if (section.sh_name >= nameTable.size()) {
            continue;
        }
        // c_str adds a terminator, so even a name table without a final NUL ends the last name
        // inside the string.
        const char* name = nameTable.c_str() + section.sh_name;
        if (name != versionSectionName) {
            continue;
        }
        std::string contents;
        // The size cap keeps header plus contents small enough for the 32-bit length field and for
        // DWORD.
        if (section.sh_type == SHT_NOBITS || section.sh_size > maxVersionSectionSize ||
            !readBytesAt(file, section.sh_offset, section.sh_size, fileSize, contents)) {
            return std::nullopt;
        }
        return contents;
    }
    return std::nullopt;
}

// The contents of the file's version section, or nothing when the file cannot be read, is no
// ELF file of this machine's byte order, or has no such section.
std::optional<std::string> readVersionSection(const char16_t* fileName) {
    // A null or empty name reads nothing.
    if (fileName == nullptr || *fileName == u'\0') {
        return std::nullopt;
    }
    std::ifstream file(FileNameToBytes(fileName), std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    if (end < 0) {
        return std::nullopt;
    }
    // tellg returns -1 on failure, which is rejected above, so the cast only sees a real size.
    const auto fileSize = static_cast<std::uint64_t>(end);

    unsigned char ident[EI_NIDENT] = {};
    if (!readAt(file, 0, fileSize, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
        return std::nullopt;
    }
    // Header fields are read raw into host structs, so only files in the host byte order can be
    // parsed; others are refused rather than byte-swapped.
    const unsigned char hostData = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (ident[EI_DATA] != hostData) {
        return std::nullopt;
    }
    // The class selects the 32-bit or 64-bit header layouts.
    switch (ident[EI_CLASS]) {
    case ELFCLASS64:
        return findVersionSection<Elf64_Ehdr, Elf64_Shdr>(file, fileSize);
    case ELFCLASS32:
        return findVersionSection<Elf32_Ehdr, Elf32_Shdr>(file, fileSize);
    default:
        return std::nullopt;
    }
}

// Folds only ASCII letters; other characters must match exactly.
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool equalNoCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y) { return asciiLower(x) == asciiLower(y); });
}

// The texts of a block, read with bounds checks: the block's length field limits every read.
class BlockReader {
public:
    explicit BlockReader(const unsigned char* block) : block_(block) {
        std::uint32_t length = 0;
        std::memcpy(&length, block, sizeof length);
        // A length below the header size reads as an empty block. The caller's buffer must hold as
        // many bytes as the length claims.
        end_ = length < blockHeaderSize ? blockHeaderSize : length;
        pos_ = blockHeaderSize;
    }

    // The next NUL-terminated text, or nothing at the end of the block or when the text has no
    // terminator inside it.
    std::optional<std::u16string> next(std::size_t& offset) {
        std::u16string text;
        // Offset marks the start of the text in the block, even when no complete text follows.
        offset = pos_;
        // pos_ never exceeds end_, so this subtraction cannot wrap; a trailing odd byte is
        // ignored.
        while (end_ - pos_ >= sizeof(char16_t)) {
            char16_t c = 0;
            std::memcpy(&c, block_ + pos_, sizeof c);
            pos_ += sizeof c;
            if (c == u'\0') {
                return text;
            }
            text.push_back(c);
        }
        return std::nullopt;
    }

private:
    const unsigned char* block_;
    std::size_t end_ = 0;
    std::size_t pos_ = 0;
};

std::vector<std::u16string_view> splitPath(std::u16string_view path) {
    std::vector<std::u16string_view> parts;
    // For example, "\StringFileInfo\040904B0\FileVersion" yields three parts. A trailing backslash
    // leaves an empty last part.
    if (!path.empty() && path.front() == u'\\') {
        path.remove_prefix(1);
    }
    for (;;) {
        const std::size_t cut = path.find(u'\\');
        parts.push_back(path.substr(0, cut));
        if (cut == std::u16string_view::npos) {
            return parts;
        }
        path.remove_prefix(cut + 1);
    }
}

}  // namespace

// --- System metrics ------------------------------------------------------------------------

std::vector<TMonitorRects> GetScreenLayout() {
    // The test layout is used without starting the application.
    if (testScreenLayout()) {
        return *testScreenLayout();
    }
    // As on Windows, the monitors can be asked for before the program opens its first window.
    detail::EnsureApplication();
    std::vector<TMonitorRects> monitors;
    for (const QScreen* screen : QGuiApplication::screens()) {
        monitors.push_back(
            TMonitorRects{detail::FromQRect(screen->geometry()), detail::FromQRect(screen->availableGeometry())});
    }
    return monitors;
}

void test::SetScreenLayout(std::vector<TMonitorRects> Monitors) { testScreenLayout() = std::move(Monitors); }

void test::ResetScreenLayout() { testScreenLayout().reset(); }

int GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_XVIRTUALSCREEN:
        return virtualScreen().Left;
    case SM_YVIRTUALSCREEN:
        return virtualScreen().Top;
    case SM_CXVIRTUALSCREEN:
        return virtualScreen().Width();
    case SM_CYVIRTUALSCREEN:
        return virtualScreen().Height();
    default:
        return 0;
    }
}

// --- The program file ------------------------------------------------------------------------

DWORD GetModuleFileNameW(HMODULE hModule, char16_t* lpFilename, DWORD nSize) {
    // Only the program itself (a null module) is served; any other module yields 0.
    if (hModule != nullptr || lpFilename == nullptr || nSize == 0) {
        return 0;
    }
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    // readlink adds no terminator, and a result that fills the whole buffer may be cut, so it is
    // refused.
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        return 0;
    }
    target.resize(static_cast<std::size_t>(length));
    const WideString name = FileNameFromBytes(target);
    // A name that does not fit is cut and terminated, and nSize is returned. For example, with
    // nSize 4, "/bin/x" becomes "/bi" and the call returns 4.
    if (name.size() >= nSize) {
        std::copy_n(name.begin(), nSize - 1, lpFilename);
        lpFilename[nSize - 1] = u'\0';
        return nSize;
    }
    std::copy(name.begin(), name.end(), lpFilename);
    lpFilename[name.size()] = u'\0';
    // When the name fits, the count excludes the terminator.
    return static_cast<DWORD>(name.size());
}

// --- Version resources -----------------------------------------------------------------------

DWORD GetFileVersionInfoSizeW(const char16_t* lptstrFilename, DWORD* lpdwHandle) {
    if (lpdwHandle != nullptr) {
        *lpdwHandle = 0;
    }
    const std::optional<std::string> contents = readVersionSection(lptstrFilename);
    if (!contents) {
        return 0;
    }
    // A 300-byte section gives 304.
    return static_cast<DWORD>(blockHeaderSize + contents->size());
}

BOOL GetFileVersionInfoW(const char16_t* lptstrFilename, DWORD /*dwHandle*/, DWORD dwLen, void* lpData) {
    if (lpData == nullptr || dwLen < blockHeaderSize) {
        return false;
    }
    const std::optional<std::string> contents = readVersionSection(lptstrFilename);
    if (!contents) {
        return false;
    }
    auto* block = static_cast<unsigned char*>(lpData);
    // The length is clamped to the buffer, so a short buffer holds a shortened block whose own
    // length keeps BlockReader inside it. For example, dwLen 100 with 300 bytes of contents gives
    // length 100 and copies 96 bytes.
    const std::uint32_t length =
        static_cast<std::uint32_t>(std::min<std::size_t>(dwLen, blockHeaderSize + contents->size()));
    std::memcpy(block, &length, sizeof length);
    std::memcpy(block + blockHeaderSize, contents->data(), length - blockHeaderSize);
    return true;
}

BOOL VerQueryValueW(const void* pBlock, const char16_t* lpSubBlock, void** lplpBuffer, UINT* puLen) {
    if (pBlock == nullptr || lpSubBlock == nullptr || lplpBuffer == nullptr || puLen == nullptr) {
        return false;
    }
    const std::vector<std::u16string_view> path = splitPath(lpSubBlock);
    // Only queries of the form table key and value name under StringFileInfo are answered; the
    // first part matches without case.
    if (path.size() != 3 || !equalNoCase(path[0], u"StringFileInfo")) {
        return false;
    }
    const auto* block = static_cast<const unsigned char*>(pBlock);
    BlockReader reader(block);
    // Each pass reads one triple. The loop ends at an empty table key or at a text with no
    // terminator inside the block.
    for (;;) {
        std::size_t offset = 0;
        const std::optional<std::u16string> table = reader.next(offset);
        if (!table || table->empty()) {
            return false;
        }
        const std::optional<std::u16string> name = reader.next(offset);
        // The value's offset is kept so the result points into the caller's block, not into a
        // temporary copy.
        std::size_t valueOffset = 0;
        const std::optional<std::u16string> value = reader.next(valueOffset);
        if (!name || !value) {
            return false;
        }
        if (equalNoCase(*table, path[1]) && equalNoCase(*name, path[2])) {
            *lplpBuffer = const_cast<unsigned char*>(block + valueOffset);
            *puLen = static_cast<UINT>(value->size() + 1);
            // The length counts characters, including the terminator.
            return true;
        }
    }
}

}  // namespace vcl
