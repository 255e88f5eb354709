// The raw receiver log of the serial and Bluetooth readers: a file in the
// folder "NMEA_LOGS" beside the program, named after the time its first log
// of the run was opened ("2024-05-01_14-03_nmea_log.log"), holding a few "?"
// header lines, every byte received, event lines and a closing line.
#pragma once

#include <cstddef>
#include <cstdio>

#include "core/str.h"
#include "platform/clock.h"

class CNmeaLog
{
public:
    CNmeaLog() = default;
    ~CNmeaLog() { Close(/*trailer=*/false); }
    CNmeaLog(const CNmeaLog&) = delete;
    CNmeaLog& operator=(const CNmeaLog&) = delete;

    // Opens "<program folder>/NMEA_LOGS/<stamp>nmea_log.log" for appending,
    // creating the folder. With findFreeName, a name already in use gets
    // "(1)", "(2)", … after it. False when the file cannot be opened; Path()
    // then tells which.
    bool Open(const plat::DateTime& stamp, bool findFreeName);
    bool IsOpen() const { return m_file != nullptr; }
    const CStr& Path() const { return m_path; }

    void Write(const void* bytes, size_t count);
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void Flush();
    // With trailer, writes "?CLOSING_NMEA_LOG" and the tick line first.
    void Close(bool trailer);

    // The local time of the first log of the run, taken on first use and
    // kept: every later log of the run is named with it. One per kind of reader.
    class Stamp
    {
    public:
        plat::DateTime Get();
        void Forget(); // tests
    private:
        bool m_taken = false;
        plat::DateTime m_time;
    };

private:
    FILE* m_file = nullptr;
    CStr m_path;
};
