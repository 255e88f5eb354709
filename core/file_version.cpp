/*
 * Finds the version note of an ELF file by its section headers and turns it into text.
 * ReadVersionNoteFromFile wraps a stdio file as a byte source, ReadVersionNote checks the ELF
 * header and walks the section headers through that source, and FindNote parses each note section
 * that was loaded. The first matching note wins. Positions and sizes taken from the file are
 * compared with what remains, by subtraction, so that no sum can wrap.
 */
#include "core/file_version.h"

#include "core/text_convert.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr u32 kSectionTypeNote = 7;
constexpr u32 kNoteType = 1;
constexpr char kOwner[] = "VQVersion";
// Limits against hostile files: a program has far fewer sections, and a note
// section far fewer bytes.
constexpr u32 kMaxSections = 65535;
constexpr u64 kMaxNoteSection = 64 * 1024;
constexpr u32 kMaxLabel = 255;

struct Elf
{
    bool wide = false;   // 64-bit
    bool bigEndian = false;

    // Builds the value from its least significant byte up: for the big-endian bytes 00 00 00 07, i
    // = 0 picks p[3] and gives 7. bigEndian must be set first, and size may be at most 8.
    u64 Get(const u8* p, u32 size) const
    {
        u64 value = 0;
        for (u32 i = 0; i < size; i++)
            value |= static_cast<u64>(p[bigEndian ? size - 1 - i : i]) << (8 * i);
        return value;
    }
};

// Names and descriptors are padded to 4 bytes: a 10-byte name takes 12. The sizes come from 32-bit
// fields, so the addition cannot wrap.
u64 AlignUp4(u64 value)
{
    return (value + 3) & ~u64{3};
}

// The note of one note section's bytes, or false.
bool FindNote(const Elf& elf, const std::vector<u8>& bytes, FileVersion& out)
{
    u64 at = 0;
    const u64 size = bytes.size();
    // Each span is checked against the remainder before it is added, so at never passes size and
    // the subtraction cannot wrap.
    while (size - at >= 12)
    {
        const u8* header = bytes.data() + at;
        const u64 nameSize = elf.Get(header, 4);
        const u64 descSize = elf.Get(header + 4, 4);
        const u64 type = elf.Get(header + 8, 4);
        at += 12;
        const u64 nameSpan = AlignUp4(nameSize);
        if (nameSpan > size - at)
            return false;
        const u8* name = bytes.data() + at;
        at += nameSpan;
        const u64 descSpan = AlignUp4(descSize);
        if (descSpan > size - at)
            return false;
        const u8* desc = bytes.data() + at;
        at += descSpan;
        // sizeof(kOwner) counts the terminating zero, so the stored name size must be 10. Testing
        // the size first keeps memcmp inside the name.
        if (type != kNoteType || nameSize != sizeof(kOwner) || std::memcmp(name, kOwner, sizeof(kOwner)) != 0)
            continue;
        // Four 2-byte parts and 4 bytes of flags come before the label; a shorter descriptor would
        // also make labelRoom wrap.
        if (descSize < 12)
            return false;
        FileVersion version;
        for (u32 i = 0; i < 4; i++)
            version.parts[i] = static_cast<u16>(elf.Get(desc + 2 * i, 2));
        version.flags = static_cast<u32>(elf.Get(desc + 8, 4));
        // The label runs to its zero or to the end of the descriptor.
        const u64 labelRoom = descSize - 12;
        for (u64 i = 0; i < labelRoom && i < kMaxLabel && desc[12 + i] != 0; i++)
            version.label.push_back(static_cast<char>(desc[12 + i]));
        // Assigned only once the whole note is read, so a failed search leaves out unchanged.
        out = std::move(version);
        return true;
    }
    return false;
}
} // namespace

// A section header that cannot be read ends the search with false, while a note section that is
// empty, too large or unreadable is only skipped, as a later one may hold the note.
bool ReadVersionNote(const FileByteSource& read, u64 fileSize, FileVersion& out)
{
    u8 ident[16];
    if (fileSize < sizeof(ident) || !read(0, ident, sizeof(ident)))
        return false;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return false;
    Elf elf;
    // Byte 4 gives the word size and byte 5 the byte order. The field positions and decoding below
    // depend on them, so other values are refused.
    if (ident[4] != 1 && ident[4] != 2)
        return false;
    if (ident[5] != 1 && ident[5] != 2)
        return false;
    elf.wide = ident[4] == 2;
    elf.bigEndian = ident[5] == 2;

    // The header fields that locate the section headers.
    const u32 headerSize = elf.wide ? 64 : 52;
    u8 header[64];
    if (fileSize < headerSize || !read(0, header, headerSize))
        return false;
    const u64 tableOffset = elf.wide ? elf.Get(header + 40, 8) : elf.Get(header + 32, 4);
    const u64 entrySize = elf.wide ? elf.Get(header + 58, 2) : elf.Get(header + 46, 2);
    const u64 count = elf.wide ? elf.Get(header + 60, 2) : elf.Get(header + 48, 2);
    const u64 minEntry = elf.wide ? 64 : 40;
    if (tableOffset == 0 || count == 0 || count > kMaxSections || entrySize < minEntry || entrySize > 1024)
        return false;
    // The product is at most 65535 * 1024 and cannot wrap. Once this passes, every section header
    // lies inside the file.
    if (tableOffset > fileSize || count * entrySize > fileSize - tableOffset)
        return false;

    for (u64 i = 0; i < count; i++)
    {
        u8 section[64];
        // Entries may be longer than the fields used here: the step is entrySize, but only
        // minEntry bytes are read, which fit the 64-byte buffer.
        if (!read(tableOffset + i * entrySize, section, minEntry))
            return false;
        if (elf.Get(section + 4, 4) != kSectionTypeNote)
            continue;
        const u64 offset = elf.wide ? elf.Get(section + 24, 8) : elf.Get(section + 16, 4);
        const u64 size = elf.wide ? elf.Get(section + 32, 8) : elf.Get(section + 20, 4);
        // The cap is applied before the vector is allocated, so a claimed size cannot demand more
        // than 64 KiB.
        if (size == 0 || size > kMaxNoteSection || offset > fileSize || size > fileSize - offset)
            continue;
        std::vector<u8> bytes(size);
        if (!read(offset, bytes.data(), bytes.size()))
            continue;
        if (FindNote(elf, bytes, out))
            return true;
    }
    return false;
}

bool ReadVersionNoteFromFile(const std::string& osPath, FileVersion& out)
{
    std::FILE* file = std::fopen(osPath.c_str(), "rb");
    if (!file)
        return false;
    bool ok = false;
    if (std::fseek(file, 0, SEEK_END) == 0)
    {
        const long end = std::ftell(file);
        // ftell gives -1 on failure, which must not reach the cast to an unsigned size.
        if (end > 0)
        {
            auto read = [file](u64 offset, void* buffer, size_t size) {
                // fseek takes a long, so a larger offset is refused before the cast could change
                // it.
                if (offset > static_cast<u64>(LONG_MAX) || std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
                    return false;
                return std::fread(buffer, 1, size, file) == size;
            };
            ok = ReadVersionNote(read, static_cast<u64>(end), out);
        }
    }
    std::fclose(file);
    return ok;
}

CStr FormatFileVersion(const FileVersion& version)
{
    CStr text;
    text.Format(u"%d.%d.%d.%d", static_cast<i32>(version.parts[0]), static_cast<i32>(version.parts[1]),
                static_cast<i32>(version.parts[2]), static_cast<i32>(version.parts[3]));
    if ((version.flags & kFileVersionPrivateBuild) != 0 && !version.label.empty())
    {
        text += u"-";
        text += Utf8ToWide(version.label.data(), version.label.size());
    }
    return text;
}

bool GetFileVersionString(const CStr& path, CStr& out)
{
    FileVersion version;
    if (!ReadVersionNoteFromFile(WideToUtf8String(path), version))
        return false;
    out = FormatFileVersion(version);
    return true;
}
