/*
 * Writes the raw receiver log. Open picks the name from a time stamp and opens the file for
 * appending; while no file is open, the writing calls do nothing. Stamp keeps the time of its
 * first use, so that later logs get the same name.
 */
#include "gps/nmea_log.h"

#include <cstdarg>
#include <mutex>

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "platform/paths.h"

namespace
{
// One lock for all stamps; it is held only while a time is taken, copied or forgotten.
std::mutex g_stampLock;
}

plat::DateTime CNmeaLog::Stamp::Get()
{
    std::lock_guard<std::mutex> lock(g_stampLock);
    if (!m_taken)
    {
        m_time = plat::LocalNow();
        m_taken = true;
    }
    return m_time;
}

void CNmeaLog::Stamp::Forget()
{
    std::lock_guard<std::mutex> lock(g_stampLock);
    m_taken = false;
}

bool CNmeaLog::Open(const plat::DateTime& stamp, bool findFreeName)
{
    Close(/*trailer=*/false);
    CStr folder = AppFolderFromFilePath(GetAppFilePath()) + u"/NMEA_LOGS";
    plat::MakeDirectories(WideToUtf8String(folder));
    CStr name;
    name.Format(u"%i-%02i-%02i_%02i-%02i_", stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute);
    const CStr base = folder + u"/" + name + u"nmea_log.log";
    m_path = base;
    // The path goes to the OS as UTF-8, so a folder with any name works.
    std::string path = WideToUtf8String(m_path);
    if (findFreeName)
    {
        // The number follows the extension: "nmea_log.log", then "nmea_log.log(1)". After 999 the
        // search ends, and that last name is used without a test, so an existing file is appended
        // to.
        for (int n = 1; n < 1000; n++)
        {
            FILE* existing = std::fopen(path.c_str(), "rb");
            if (!existing)
                break;
            std::fclose(existing);
            m_path = base;
            CStr suffix;
            suffix.Format(u"(%i)", n);
            m_path += suffix;
            path = WideToUtf8String(m_path);
        }
    }
    m_file = std::fopen(path.c_str(), "ab");
    return m_file != nullptr;
}

void CNmeaLog::Write(const void* bytes, size_t count)
{
    if (m_file && count > 0)
        std::fwrite(bytes, 1, count, m_file);
}

void CNmeaLog::Print(const char* format, ...)
{
    if (!m_file)
        return;
    // Integers only: the "C" locale and any other write them alike.
    va_list args;
    va_start(args, format);
    std::vfprintf(m_file, format, args);
    va_end(args);
}

void CNmeaLog::Flush()
{
    if (m_file)
        std::fflush(m_file);
}

void CNmeaLog::Close(bool trailer)
{
    if (!m_file)
        return;
    if (trailer)
    {
        const uint32_t tick = plat::TickMs();
        // Must precede fclose, since Print needs the open file.
        Print("?CLOSING_NMEA_LOG\r\n");
        // Splits the tick count: 3725042 ms is written as "1h 2m 5s 42ms". Hours are not wrapped
        // at 24.
        Print(":%dh %dm %ds %dms\r\n", static_cast<int>(tick / 3600000u), static_cast<int>(tick / 60000u % 60u),
              static_cast<int>(tick / 1000u % 60u), static_cast<int>(tick % 1000u));
    }
    std::fclose(m_file);
    m_file = nullptr;
}
