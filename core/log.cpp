/*
 * Keeps the latest debug lines in memory, in one shared object that drops its oldest line when
 * full. LogPrintf formats bytes, which are widened and stored only while logging is enabled.
 * m_lock guards the list in each method that touches it.
 */
#include "core/log.h"

#include "core/text_convert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

Log& Log::Instance()
{
    static Log log;
    // A static initializer, so the environment is read once, at the first call; unset, empty or
    // "0" leaves the setting alone.
    static const bool fromEnvironment = [] {
        const char* value = std::getenv("VQ_DEBUG_LOG");
        if (value && *value && std::strcmp(value, "0") != 0)
            log.SetEnabled(true);
        return true;
    }();
    (void)fromEnvironment;
    return log;
}

void Log::AddLine(const CStr& line)
{
    if (!IsEnabled())
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_lines.size() >= kMaxLines)
        m_lines.pop_front();
    m_lines.push_back(line);
}

void Log::AddLine(const CStrA& utf8)
{
    if (IsEnabled())
        AddLine(Utf8ToWide(utf8));
}

void Log::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.clear();
}

void Log::GetLastLines(std::vector<CStr>& out, u32 n)
{
    out.clear();
    if (n == 0)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    const size_t count = n < m_lines.size() ? n : m_lines.size();
    out.assign(m_lines.end() - static_cast<std::ptrdiff_t>(count), m_lines.end());
}

void LogPrintf(const char* format, ...)
{
    Log& log = Log::Instance();
    if (!log.IsEnabled() || !format)
        return;
    char buffer[kLogPrintfMax + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0)
        n = 0;
    // vsnprintf returns the length the whole text would have had, so longer text must be capped to
    // what the buffer holds.
    const u32 length = static_cast<u32>(static_cast<size_t>(n) < kLogPrintfMax ? n : kLogPrintfMax);
    buffer[length] = 0;
    log.AddLine(CStrA(buffer, length));
}
