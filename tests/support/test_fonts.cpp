/*
 * Reads the two DejaVu faces from their system paths, scrambles them and stores them under the
 * program's six font names. AddProgramFonts fills a pack the caller owns, while MountTestFonts
 * builds a pack of its own in memory and mounts it at the root.
 */
#include "tests/support/test_fonts.h"

#include "core/fsys.h"
#include "tools/fontpack/font_packer.h"
#include "tools/vqpack/pack_writer.h"

#include <fstream>

std::string DejaVuSansPath(bool bold)
{
    return bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

std::vector<unsigned char> ReadBinaryFile(const std::string& path)
{
    // Opening at the end makes tellg give the file's size; the read position must then go back to
    // 0.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::vector<unsigned char> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short read sets the stream's fail state, so the caller gets nothing instead of a partly
    // filled buffer.
    return in ? bytes : std::vector<unsigned char>();
}

bool AddProgramFonts(PackWriter& pack)
{
    const std::vector<unsigned char> regular = ScrambleFont(ReadBinaryFile(DejaVuSansPath(false)));
    const std::vector<unsigned char> bold = ScrambleFont(ReadBinaryFile(DejaVuSansPath(true)));
    // Tested before the first AddFile, so a missing face leaves the pack unchanged.
    if (regular.empty() || bold.empty())
        return false;
    for (const char* name : {"vlq1.fnt", "vlq1i.fnt", "vlq2.fnt"})
        pack.AddFile(name, regular);
    for (const char* name : {"vlq1b.fnt", "vlq1bi.fnt", "vlq2b.fnt"})
        pack.AddFile(name, bold);
    return true;
}

bool MountTestFonts()
{
    // The static's initializer runs once per process and its result is kept, so after a failure
    // later calls return false without trying again.
    static const bool mounted = [] {
        PackWriter pack;
        if (!AddProgramFonts(pack))
            return false;
        std::vector<unsigned char> bytes;
        if (!pack.Build(bytes))
            return false;
        return fsys::MountPackAtRoot(new fsys::CMemoryStream(bytes.data(), bytes.size())) == fsys::PackResult::Ok;
    }();
    return mounted;
}
