// The in-memory debug log: the last 1000 text lines, appended from any thread
// and read back (for example over the map) with GetLastLines. It is off unless
// switched on for diagnosis, with SetEnabled or by starting the program with
// the environment variable VQ_DEBUG_LOG set to anything but "0"; while off,
// every add is dropped. It writes no files.
//
// LogPrintf formats up to 255 bytes. One lock guards the lines; the enabled
// flag is atomic.
#pragma once

#include "core/str.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

class Log
{
public:
    static constexpr u32 kMaxLines = 1000;

    Log() = default;
    // The process-wide log.
    static Log& Instance();

    // Appends a line when enabled, dropping the oldest one beyond kMaxLines.
    void AddLine(const CStr& line);
    // The same for a line of UTF-8 bytes.
    void AddLine(const CStrA& utf8);
    // The last n lines, oldest first (all when fewer are held); n 0 only
    // empties the vector.
    void GetLastLines(std::vector<CStr>& out, u32 n);
    // Drops every line.
    void Clear();

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    // Called once at exit; the lines stay as they are.
    void Close() {}

private:
    std::mutex m_lock;
    std::deque<CStr> m_lines;
    std::atomic<bool> m_enabled{false};
};

// printf-style line for the process-wide log, cut to kLogPrintfMax bytes.
// Nothing is formatted while the log is off.
constexpr size_t kLogPrintfMax = 255;
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
