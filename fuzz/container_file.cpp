// Opens arbitrary bytes as a map container file and reads every chunk both
// as a master and as an indexed chunk. The checksum (and, for half of the
// inputs, the length field) is fixed up first so that mutations reach the
// chunk directory and the entries instead of stopping at the header check.
#include "core/text_convert.h"
#include "mapdata/container_file.h"
#include "tools/mapwrite/container_writer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
int MemoryFile()
{
    static int fd = memfd_create("container", 0);
    return fd;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = MemoryFile();
    if (fd < 0 || size > (1u << 20))
        return 0;
    ByteVector bytes(data, data + size);
    if (size >= kContainerHeaderSize + kContainerTrailerSize && (bytes.back() & 1) == 0)
    {
        const uint32_t length = static_cast<uint32_t>(size);
        for (int i = 0; i < 4; i++)
            bytes[kContainerLengthAt + i] = static_cast<uint8_t>(length >> (8 * i));
    }
    SealContainer(bytes);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
        return 0;

    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    CContainerFile file(Utf8ToWide(CStrA(path.c_str())));
    if (!file.IsValid())
        return 0;
    const auto directory = file.GetDirectory();
    u32 previous = 0;
    for (u32 i = 0; i < directory.size() && i < 16; i++)
    {
        // Every chunk the directory kept lies inside the chunk area, in order.
        if (directory[i].offset < previous || directory[i].offset + kChunkHeaderSize > file.GetChunkAreaEnd())
            __builtin_trap();
        previous = directory[i].offset + kChunkHeaderSize;

        CMasterChunkReader master(&file, directory[i].tag);
        file.SetCursor(i);
        if (file.SeekChunk(directory[i].tag) == 0 && master.Open() == 0)
        {
            CStrA record = master.ReadData();
            if (record.GetLength() != master.GetHeadValue())
                __builtin_trap();
        }
        CIndexedChunkReader indexed(&file, directory[i].tag);
        file.SetCursor(i);
        if (file.SeekChunk(directory[i].tag) == 0 && indexed.Open() == 0)
        {
            for (u32 e = 0; e < indexed.GetEntryCount() && e < 8; e++)
                indexed.ReadEntry(e);
        }
    }
    return 0;
}
