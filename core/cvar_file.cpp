// Checksum, scrambling and temporary name of the variable file.
#include "core/cvar_file.h"

#include <bit>

u32 CVarFileChecksum(const CStrA& image)
{
    const u8* bytes = image.GetBytes();
    const u32 length = image.GetLength();
    u32 h = kCVarChecksumStart;
    for (u32 i = 0; i < length; i++)
    {
        // Counting the field as zeros gives the same sum when the image is built, with the field
        // still 0, and when it is checked, with the sum in place.
        const bool inChecksumField = i >= 4 && i < 8;
        h = h * kCVarChecksumFactor + (inChecksumField ? 0u : bytes[i]);
    }
    return h;
}

void ScrambleCVarImage(CStrA& image)
{
    const u32 length = image.GetLength();
    if (length == 0)
        return;
    char* bytes = image.Reserve(length); // unique and writable
    u32 k = kCVarScrambleKeySeed;
    u32 m = kCVarScrambleStepSeed;
    for (u32 i = 0; i < length; i++)
    {
        bytes[i] = static_cast<char>(static_cast<u8>(bytes[i]) ^ static_cast<u8>(k));
        // Neither k nor m depends on the data, so a second run produces the same key bytes and
        // restores the image.
        k = std::rotl(k, 1) ^ m;
        m = m * 3 + i;
    }
}

std::string MakeTempFileName(const std::string& osPath)
{
    // The directory part is kept, so that the final rename stays within one directory.
    const size_t slash = osPath.rfind('/');
    if (slash == std::string::npos)
        return "~" + osPath;
    return osPath.substr(0, slash + 1) + "~" + osPath.substr(slash + 1);
}
