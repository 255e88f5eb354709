/*
 * Builds two small files in memory and passes each to WriteFileAtomically, so a target is replaced
 * whole by a rename. The build number becomes decimal text with a newline; the links become a
 * marker word, the pair count and the pairs.
 */
#include "tools/mapwrite/data_set_files.h"

#include "core/byte_reader.h"
#include "tools/mapwrite/container_writer.h"

namespace
{
// The first byte of a packed link file; a text file starts with a digit.
constexpr uint32_t kPackedLinkMarker = 0x000000FFu;
}

bool WriteBuildNumber(const std::string& path, uint32_t buildNumber, std::string& error)
{
    const std::string text = std::to_string(buildNumber) + "\n";
    return WriteFileAtomically(path, ByteVector(text.begin(), text.end()), error);
}

bool WriteLinkFile(const std::string& path, const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
{
    ByteWriter w;
    w.PutU32(kPackedLinkMarker);
    w.PutU32(static_cast<uint32_t>(pairs.size()));
    for (const auto& [a, b] : pairs)
    {
        w.PutU32(a);
        w.PutU32(b);
    }
    // The message is dropped here; the caller learns of a failure from the result alone.
    std::string error;
    return WriteFileAtomically(path, w.Bytes(), error);
}
