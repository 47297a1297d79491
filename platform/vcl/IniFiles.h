// Ini files held in memory: read whole when the object is made, written back whole by UpdateFile.
#pragma once

#include "vcl/Classes.h"
#include "vcl/SysUtils.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// An ini file in the ANSI code page: "[Section]" lines, each followed by "Name=Value" lines.
// Section and value names compare without regard to case; the first section (and the first name
// in it) of a given name is the one read and written. Every line that is not written through this
// object, comments and blank lines included, goes back to the file byte for byte with its own line
// ending; new lines take the ending the file already uses (LF for a new file). A file that starts
// with the UTF-8 byte-order mark holds UTF-8 instead, and keeps the mark.
class TMemIniFile : public TObject {
public:
    // Reads the whole file, under a shared lock, so that a save in place is read whole. A missing
    // file, a name that is no regular file, or one that a link of another user than ours or root's
    // leads to, reads as empty; a file that exists but cannot be read raises EFOpenError.
    explicit TMemIniFile(const WideString& FileName);

    const WideString& FileName() const { return FFileName; }

    // The value's text with spaces and tabs around it removed, or Default when there is none.
    WideString ReadString(const WideString& Section, const WideString& Ident, const WideString& Default) const;
    // The value as a 32-bit integer: decimal, or hexadecimal after "$" or "0x", each with an
    // optional sign; Default when the value is missing, no such number or out of range.
    int ReadInteger(const WideString& Section, const WideString& Ident, int Default) const;

    // Sets the value in memory: an existing line is replaced, a new one goes after the section's
    // last value, and a new section goes at the end of the file.
    void WriteString(const WideString& Section, const WideString& Ident, const WideString& Value);
    void WriteInteger(const WideString& Section, const WideString& Ident, int Value);

    // Writes the whole file: into a new file beside it, which takes the old one's owner, group and
    // permissions and then replaces it, so that a failure leaves the old file as it was. Where no
    // file can be made beside it (a folder that we may not write), or the new one cannot be given
    // that owner and group, the file is written in place, under an exclusive lock and with the room
    // for the new content taken first, so that a disk without that room fails the save with the old
    // content whole. A link to the file, or to a folder on the way, is followed and stays when it is
    // our own user's or root's, and the file it names is made when it is not there; a link of anyone
    // else is not followed. A failure raises EFCreateError, and so does such a link, and a name that
    // is there but is no regular file or that we may not write (for root: that has no write
    // permission bit at all).
    void UpdateFile();

private:
    struct TLine {
        std::string Text;  // without its ending
        std::string Ending;
    };
    // The index of the section's header line, or nothing.
    std::optional<std::size_t> FindSection(const WideString& Section) const;
    // The line of the value in the section that starts at Header, or nothing.
    std::optional<std::size_t> FindValue(std::size_t Header, const WideString& Ident) const;
    // The text after the key's "=", without the spaces around it.
    std::optional<std::string_view> FindValueText(const WideString& Section, const WideString& Ident) const;
    std::size_t SectionEnd(std::size_t Header) const;
    // The file's bytes as text and back, in the file's encoding.
    WideString ToText(std::string_view Bytes) const;
    std::string FromText(const WideString& Text) const;
    void Insert(std::size_t Index, std::string Text);
    const std::string& NewLineEnding() const;

    WideString FFileName;
    std::vector<TLine> FLines;
    bool FUtf8 = false;
};

// Makes the folder that is to hold the file FileName, with any missing folders above it, following
// links as UpdateFile does; false when it can neither be found nor made. A link of another user on
// the way raises EFCreateError, as it would for UpdateFile.
bool ForceFileFolder(const WideString& FileName);

}  // namespace vcl
