// Writes speed restriction files ("<country>.sr", magic "SRDB"; layout in
// addressdb/speed_restriction_format.h) on DataFileWriter: chains of
// conditional speed limits and the time-domain texts they name. Used by the
// map compiler and the tests.
//
// A chain is a list of rules in the order the lookup tries them: the first
// that applies to the direction of travel and whose time domain holds (or
// that has none) gives the limit, so a chain ends with its plain limits.
// Equal chains are stored once, equal texts once.
//
//   SpeedRestrictionWriter w;
//   auto first = w.AddChain({{"[[(h7m0){h10m0}]*[(t2){d5}]]", 30}, {"", 50}});
//   link speed value = SpeedRestrictionWriter::LinkSpeedValue(*first);
//   if (!w.Write("maps/deu.sr", error)) ...
#pragma once

#include "addressdb/speed_restriction.h"
#include "core/byte_reader.h"
#include "tools/datafile/data_file_writer.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SpeedRule
{
    std::string timeDomain; // UTF-8; empty: no condition
    uint16_t speed = 0;     // speed value
    uint8_t directionType = kSpeedBothDirections;

    bool operator<(const SpeedRule& o) const
    {
        if (timeDomain != o.timeDomain)
            return timeDomain < o.timeDomain;
        if (speed != o.speed)
            return speed < o.speed;
        return directionType < o.directionType;
    }
};

struct SpeedRestrictionOptions
{
    uint32_t version = kSpeedRestrictionVersion;
    uint16_t conditionsPerBlock = 512;
    uint16_t textsPerBlock = 64;
};

// The stored form of each record, as the reader parses it.
void PutSpeedCondition(ByteWriter& w, const SpeedCondition& c);
void PutSpeedConditionText(ByteWriter& w, const CStr& text);

class SpeedRestrictionWriter
{
public:
    explicit SpeedRestrictionWriter(const SpeedRestrictionOptions& options = SpeedRestrictionOptions());

    // Appends a chain and returns the index of its first condition (that of
    // an equal chain added before, if any). Nothing for an empty chain, or
    // when the index is beyond what a link's speed attribute can refer to.
    std::optional<uint32_t> AddChain(const std::vector<SpeedRule>& rules);
    // A condition exactly as given (text index and "more" byte included),
    // for files that chains would not make.
    uint32_t AddCondition(const SpeedCondition& c);
    // A text of section 1; an equal text gives the index it already has.
    uint32_t AddText(const std::string& utf8);

    uint32_t GetConditionCount() const { return static_cast<uint32_t>(m_conditions.size()); }
    uint32_t GetTextCount() const { return static_cast<uint32_t>(m_texts.size()); }

    // Both sections are always written, empty or not. False with a message
    // when a section has no records per block or a block cannot be packed.
    bool Build(std::vector<uint8_t>& out, std::string& error, DataFileWriter::Layout* layout = nullptr) const;
    // Through a temporary file renamed over the path.
    bool Write(const std::string& path, std::string& error) const;

    // The link attribute that refers to the chain starting at firstIndex.
    static uint16_t LinkSpeedValue(uint32_t firstIndex)
    {
        return static_cast<uint16_t>(kSpeedChainBase + firstIndex);
    }

private:
    SpeedRestrictionOptions m_options;
    std::vector<SpeedCondition> m_conditions;
    std::vector<std::string> m_texts;
    std::map<std::string, uint32_t> m_textIndex;
    std::map<std::vector<SpeedRule>, uint32_t> m_chains;
};
