// Conditional speed limits: the records of the speed restriction files
// (layout in speed_restriction_format.h), their blocks, the readers of one
// record by number, and the open file of one country with the chain walk
// that CGeocoder::LookupSpeedRestriction runs on it.
#pragma once

#include "addressdb/record_blocks.h"
#include "addressdb/speed_restriction_format.h"
#include "core/data_file.h"
#include "core/str.h"

#include <memory>
#include <vector>

// Section 0: one conditional limit of a chain.
struct SpeedCondition
{
    i32 textIndex = -1; // record of section 1; -1 (stored 0xFFFFFFFF): no condition
    u16 speed = 0;      // speed value: limit in the low 15 bits, bit 15 the sign's flag
    u8 directionType = kSpeedBothDirections;
    u8 more = 0; // non-zero: the next record continues the chain

    bool Parse(CDataBlock& block);
    static constexpr u32 kMinSize = kSpeedConditionSize;
};

// Section 1: a time-domain text.
struct SpeedConditionText
{
    CStr text;

    bool Parse(CDataBlock& block) { return block.ReadText(text); }
    static constexpr u32 kMinSize = kSpeedTextMinSize;
};

class CSpeedConditionBlock : public CRecordBlockOf<SpeedCondition>
{
protected:
    u32 MinRecordSize(u32) const override { return SpeedCondition::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, SpeedCondition& out) override { return out.Parse(block); }
};

class CSpeedTextBlock : public CRecordBlockOf<SpeedConditionText>
{
protected:
    u32 MinRecordSize(u32) const override { return SpeedConditionText::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, SpeedConditionText& out) override { return out.Parse(block); }
};

// Record n of a section whose header (only) has been read: its block entry
// and block are read from the file and decoded for this call. 1 on success;
// 0 when the section has no records per block, n lies beyond it, or the
// entry, block or record cannot be read (out is then untouched).
u32 ReadSpeedCondition(CDataFile& file, const DataSectionTable& section0, u32 n, SpeedCondition* out);
u32 ReadSpeedConditionText(CDataFile& file, const DataSectionTable& section1, u32 n, CStr* out);

// Whether a condition of this direction type applies to travel in
// `direction` (2 or 3 for a direction of the link, any other value: either).
bool SpeedConditionApplies(u32 direction, u8 directionType);

// The speed restriction file of one country, kept open between lookups.
// Not locked: its owner serialises all use.
class CSpeedRestrictionFile
{
public:
    // Opens "<folder><country>.sr" from the first data folder whose file
    // opens and has a good header ("SRDB", version 0x01000000 or later,
    // fewer than 17 sections); then reads the headers of both sections. 1
    // when a file was found (even if its sections cannot be read: lookups on
    // it then fail, as every folder after it is not looked at), else 0 and
    // nothing is open.
    u32 Open(const std::vector<CStr>& folders, const CStr& country);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    const CStr& GetCountry() const { return m_country; }
    const CStr& GetPath() const;

    // Walks the chain from condition firstIndex: the first condition that
    // applies to the direction and whose time domain holds (or that has
    // none) gives the speed value. 1 with *speed set; 0 with *speed 0 when
    // no condition applies before the chain ends, or anything cannot be read.
    u32 Lookup(u32 direction, u32 firstIndex, i32 year, i32 month, i32 day, i32 hour, i32 minute, i32 second,
               u32* speed);

private:
    CStr m_country;
    std::unique_ptr<CDataFile> m_file;
    bool m_sectionsRead = false;
    DataSectionTable m_conditions;
    DataSectionTable m_texts;
};
