// RDS groups as text, one group per line, as serial RDS receivers send them
// and recorded broadcasts keep them:
//
//     "2401 0408 E0CD 4142"   four blocks A, B, C, D as four hex digits each
//     "2401 ---- E0CD 4142"   "----" for a block that failed its check
//     "F 875"                 the receiver is tuned to 87.5 MHz (100 kHz units)
//     ":1200"                 a recorded file's time stamp in ms (paces a replay)
//     "# ..." and blank lines are ignored
//
// Blocks are separated by single or repeated blanks or tabs; a line ends at
// "\n" (a "\r" before it is dropped). A line over 128 characters, or one with
// anything else, is dropped as malformed.
//
// Here: line reading and writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kRdsMaxLineLength = 128;

struct RdsGroup
{
    uint16_t block[4] = {};
    uint8_t valid = 0; // bit i: block i passed its check

    bool Complete() const { return valid == 0xF; }
    bool Has(int i) const { return (valid >> i & 1) != 0; }
};

enum class RdsLineKind
{
    Group,     // group
    Frequency, // value: the tuned frequency in 100 kHz units
    Pace,      // value: the time stamp in ms
    Ignored,   // comment or blank
    Malformed,
};

struct RdsLine
{
    RdsLineKind kind = RdsLineKind::Ignored;
    RdsGroup group;
    uint32_t value = 0;
};

// Reads one line (without its "\n"; a trailing "\r" is allowed).
RdsLine ParseRdsLine(std::string_view line);

// "2401 0408 E0CD 4142", with "----" for the blocks not valid.
std::string FormatRdsGroup(const RdsGroup& group);

// Splits a byte stream into lines: bytes are appended as they come and each
// complete line is handed out; a line that grows past the limit is dropped up
// to its end.
class RdsLineSplitter
{
public:
    // Appends bytes; calls onLine for each complete line.
    template <class F> void Feed(const char* data, size_t size, F&& onLine)
    {
        for (size_t i = 0; i < size; i++)
        {
            const char c = data[i];
            if (c == '\n')
            {
                if (!m_overflow)
                    onLine(std::string_view(m_line));
                m_line.clear();
                m_overflow = false;
            }
            else if (!m_overflow)
            {
                if (m_line.size() >= kRdsMaxLineLength + 1) // room for a "\r"
                {
                    m_overflow = true;
                    m_line.clear();
                }
                else
                {
                    m_line.push_back(c);
                }
            }
        }
    }
    void Reset()
    {
        m_line.clear();
        m_overflow = false;
    }

private:
    std::string m_line;
    bool m_overflow = false;
};
