/*
 * Lays out an ELF note byte by byte and has objcopy plant such bytes, by way of a side file, in a
 * copy of /bin/true.
 */
#include "tests/support/version_note_util.h"

#include <cstdlib>

std::string VersionNoteBytes(u16 a, u16 b, u16 c, u16 d, u32 flags, const std::string& label)
{
    std::string out;
    auto u32le = [&](u32 v) {
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    auto pad = [&] {
        while (out.size() % 4)
            out.push_back('\0');
    };
    u32le(10);
    // Four u16 parts and the u32 flags make 12 bytes; the label and its NUL follow. The closing
    // padding isn't counted.
    u32le(static_cast<u32>(12 + label.size() + 1));
    u32le(1);
    // Length 10 takes in the literal's NUL, matching the name size above; padding then moves
    // offset 22 to 24.
    out.append("VQVersion", 10);
    pad();
    for (u16 part : {a, b, c, d})
    {
        out.push_back(static_cast<char>(part & 0xFF));
        out.push_back(static_cast<char>(part >> 8));
    }
    u32le(flags);
    out += label;
    out.push_back('\0');
    pad();
    return out;
}

std::string ProgramWithVersionNote(const TempDir& dir, const std::string& name, const std::string& note)
{
    if (!dir.WriteFile(name + ".note", note))
        return {};
    const std::string command = "objcopy --add-section .note.vqversion=" + dir.Path(name + ".note") +
                                " --set-section-flags .note.vqversion=alloc,readonly /bin/true " +
                                dir.Path(name) + " 2>/dev/null";
    return std::system(command.c_str()) == 0 ? dir.Path(name) : std::string();
}
