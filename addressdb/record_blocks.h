// One decoded block of a section of the address database: a u16 record count
// and that many records of the section's type. CDataFile::ReadBlock decodes a
// block and hands it to Parse. The count is checked against the bytes left
// (at the smallest size a record can have) before the record vector is
// allocated, and a block whose last record is cut short is refused whole:
// Parse fails and leaves no records. The speed-restriction files derive their
// blocks from CRecordBlock too.
#pragma once

#include "addressdb/address_records.h"
#include "addressdb/house_number_set.h"
#include "core/data_file.h"

#include <vector>

class CRecordBlock : public CDataBlockParser
{
public:
    // The base reads nothing.
    bool Parse(CDataBlock&, u32) override { return true; }
    virtual u32 GetRecordCount() const { return 0; }

    // The block's number in its section; -1 until one is decoded.
    i32 GetIndex() const { return m_index; }
    void SetIndex(i32 index) { m_index = index; }

private:
    i32 m_index = -1;
};

template <class Record> class CRecordBlockOf : public CRecordBlock
{
public:
    bool Parse(CDataBlock& block, u32 codePage) final
    {
        m_records.clear();
        u16 count = 0;
        if (!block.ReadU16(count) || count > block.Remaining() / MinRecordSize(codePage))
            return false;
        std::vector<Record> records(count);
        for (Record& r : records)
        {
            if (!ReadRecord(block, codePage, r))
                return false;
        }
        m_records = std::move(records);
        return true;
    }
    u32 GetRecordCount() const final { return static_cast<u32>(m_records.size()); }
    const std::vector<Record>& Records() const { return m_records; }

protected:
    // Never 0: the count check divides by it.
    virtual u32 MinRecordSize(u32 codePage) const = 0;
    virtual bool ReadRecord(CDataBlock& block, u32 codePage, Record& out) = 0;

private:
    std::vector<Record> m_records;
};

class CRegionBlock : public CRecordBlockOf<RegionRecord>
{
protected:
    u32 MinRecordSize(u32) const override { return RegionRecord::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, RegionRecord& out) override { return out.Parse(block); }
};

class CMunicipalityBlock : public CRecordBlockOf<MunicipalityRecord>
{
protected:
    u32 MinRecordSize(u32 codePage) const override { return MunicipalityRecord::MinSize(codePage); }
    bool ReadRecord(CDataBlock& block, u32 codePage, MunicipalityRecord& out) override
    {
        return out.Parse(block, codePage);
    }
};

class CStreetBlock : public CRecordBlockOf<StreetRecord>
{
protected:
    u32 MinRecordSize(u32) const override { return StreetRecord::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32 codePage, StreetRecord& out) override { return out.Parse(block, codePage); }
};

class CHouseNumberBlock : public CRecordBlockOf<HouseNumberSet>
{
protected:
    u32 MinRecordSize(u32) const override { return HouseNumberSet::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, HouseNumberSet& out) override { return out.Parse(block); }
};

class CPoiCategoryBlock : public CRecordBlockOf<PoiCategoryRecord>
{
protected:
    u32 MinRecordSize(u32) const override { return PoiCategoryRecord::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, PoiCategoryRecord& out) override { return out.Parse(block); }
};

// Points of interest carry a second position from version 0x01000001 on.
class CPoiBlock : public CRecordBlockOf<SearchResultRecord>
{
public:
    explicit CPoiBlock(u32 version = kAddressDbVersion) : m_secondPosition(version >= kAddressDbVersion) {}

protected:
    u32 MinRecordSize(u32) const override { return SearchResultRecord::MinSize(m_secondPosition); }
    bool ReadRecord(CDataBlock& block, u32 codePage, SearchResultRecord& out) override
    {
        return out.Parse(block, codePage, m_secondPosition);
    }

private:
    bool m_secondPosition;
};

class CPoiIdBlock : public CRecordBlockOf<PoiIdEntry>
{
protected:
    u32 MinRecordSize(u32) const override { return PoiIdEntry::kMinSize; }
    bool ReadRecord(CDataBlock& block, u32, PoiIdEntry& out) override { return out.Parse(block); }
};
