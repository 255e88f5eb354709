#include "core/app_folder.h"

#include "core/text_convert.h"
#include "platform/memory.h"
#include "platform/paths.h"
#include "platform/process.h"

#include <mutex>

namespace
{
std::mutex g_folderLock;
CStr g_folder;
}

CStr GetAppFilePath()
{
    const std::string file = plat::DeviceRoot() + "/" + plat::ProgramFileName();
    return Utf8ToWide(file.c_str(), file.size());
}

CStr AppFolderFromFilePath(const CStr& filePath)
{
    const u32 length = filePath.GetLength();
    for (u32 i = length; i-- > 1;)
    {
        const char16_t c = filePath.GetAt(i);
        if (c == u'/' || c == u'\\')
        {
            CStr folder = filePath.Left(i);
            for (u32 k = 0; k < folder.GetLength(); k++)
            {
                if (folder.GetAt(k) == u'\\')
                    folder.SetAt(k, u'/');
            }
            return folder;
        }
    }
    return {};
}

CStr GetAppFolder()
{
    std::lock_guard<std::mutex> lock(g_folderLock);
    if (g_folder.IsEmpty())
        g_folder = AppFolderFromFilePath(GetAppFilePath());
    return g_folder;
}

void ProbeVirtualMemory()
{
    constexpr u64 kStep = 1024 * 1024;
    for (u64 size = kStep; size < 32 * kStep; size += kStep)
    {
        if (!plat::TryReserveMemory(size))
            break;
    }
}

bool IsLowMemory(int divisor)
{
    // No block is tried first: the answer would go unread, and here a block
    // that is given back untouched frees nothing the count below could see,
    // while the mapping costs more than the count (the route calculation
    // asks twice each time).
    u64 available = plat::AvailableMemoryBytes();
    if (available == 0)
        available = kUnknownFreeMemoryBytes;
    if (divisor < 1)
        divisor = 1;
    return available / static_cast<u64>(divisor) < kLowMemoryBytes;
}
