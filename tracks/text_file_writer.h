// A text file written in blocks: text is gathered as UTF-8 and handed to the
// file once the buffer holds a threshold's worth (4,096 bytes unless the
// owner sets another), and at Flush, Close and destruction.
//
// The exports write through one of these into a temporary file beside their
// target and rename it over the target only when everything was written
// (Failed tells them whether it was). Main thread.
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <cstdio>
#include <string>
#include <string_view>

class CTextFileWriter
{
public:
    static constexpr u32 kDefaultThreshold = 4096;

    // Creates the file at the path (UTF-8), replacing one of that name.
    explicit CTextFileWriter(const std::string& path);
    // Flushes and closes.
    ~CTextFileWriter();
    CTextFileWriter(const CTextFileWriter&) = delete;
    CTextFileWriter& operator=(const CTextFileWriter&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    const std::string& GetPath() const { return m_path; }
    void SetThreshold(u32 bytes) { m_threshold = bytes; }
    u32 GetThreshold() const { return m_threshold; }
    u32 GetBufferedCount() const { return static_cast<u32>(m_buffer.size()); }
    // Whether a write failed or the file never opened.
    bool Failed() const { return m_failed; }

    // Appends the text (UTF-16 written as UTF-8, or UTF-8 as it stands) and
    // flushes once the buffer holds the threshold's worth.
    void Write(const CStr& text);
    void Write(std::string_view utf8);
    // Hands the buffer to the file; false when it could not be written.
    bool Flush();
    // Flushes and closes; true when every byte was written.
    bool Close();

private:
    std::string m_path;
    std::FILE* m_file = nullptr;
    std::string m_buffer;
    u32 m_threshold = kDefaultThreshold;
    bool m_failed = false;
};
