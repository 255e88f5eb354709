// Fuzz target: the version note reader over damaged program files. Reads
// stay inside the input (the byte source refuses anything else and aborts on
// a read past the end), and a found label is bounded.
#include "core/file_version.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto read = [data, size](u64 offset, void* out, size_t count) {
        if (offset > size || count > size - offset)
            std::abort(); // the reader must check against the file size first
        std::memcpy(out, data + offset, count);
        return true;
    };
    FileVersion version;
    if (ReadVersionNote(read, size, version))
    {
        if (version.label.size() > 255)
            std::abort();
        (void)FormatFileVersion(version);
    }
    return 0;
}
