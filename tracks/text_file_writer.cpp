/*
 * Gathers UTF-8 text and passes it to a stdio file in blocks. Write fills the buffer, Flush
 * empties it, and Close flushes before it closes. A failure, a failed open included, stays in
 * m_failed for good, so Close answers for the whole life of the file.
 */
#include "tracks/text_file_writer.h"

#include "core/log.h"
#include "core/text_convert.h"

CTextFileWriter::CTextFileWriter(const std::string& path) : m_path(path)
{
    m_file = std::fopen(path.c_str(), "wb");
    m_failed = m_file == nullptr;
}

CTextFileWriter::~CTextFileWriter()
{
    Close();
}

void CTextFileWriter::Write(const CStr& text)
{
    Write(std::string_view(WideToUtf8String(text)));
}

void CTextFileWriter::Write(std::string_view utf8)
{
    m_buffer.append(utf8);
    if (m_buffer.size() >= m_threshold)
        Flush();
}

bool CTextFileWriter::Flush()
{
    if (m_buffer.empty())
        return !m_failed;
    if (!m_file)
    {
        m_buffer.clear();
        m_failed = true;
        return false;
    }
    // Without fflush, an error in bytes still held by stdio would not show in this block's result.
    const bool ok = std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file) == m_buffer.size() &&
                    std::fflush(m_file) == 0;
    if (!ok && !m_failed)
        LogPrintf("text file: writing %s failed", m_path.c_str());
    m_failed = m_failed || !ok;
    // A failed block is dropped: the file is incomplete and its owner told.
    m_buffer.clear();
    return ok;
}

bool CTextFileWriter::Close()
{
    Flush();
    if (m_file)
    {
        if (std::fclose(m_file) != 0)
            m_failed = true;
        m_file = nullptr;
    }
    return !m_failed;
}
