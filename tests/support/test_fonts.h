// DejaVu Sans from Debian's fonts-dejavu-core, packed into the program's font
// files and mounted at the top of the process-wide virtual file system, so
// that LoadFont and the graphics context find them as in the kit.
#pragma once

#include <string>
#include <vector>

// The original TrueType file of the regular or bold face.
std::string DejaVuSansPath(bool bold);
// The bytes of a file; empty when it cannot be read.
std::vector<unsigned char> ReadBinaryFile(const std::string& path);
class PackWriter;

// Adds the six font files below to the top of a pack; false when the fonts
// are missing.
bool AddProgramFonts(PackWriter& pack);
// Mounts "/vlq1.fnt", "/vlq1b.fnt", "/vlq1i.fnt", "/vlq1bi.fnt", "/vlq2.fnt" and
// "/vlq2b.fnt" once per process (italic files hold the upright faces). False
// when the fonts are missing.
bool MountTestFonts();
