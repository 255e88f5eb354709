// A small address database made in code for the geocoder's tests: two
// regions, four municipalities (one with an umlaut, one without streets),
// streets with umlauts and sharp s, a house-number set with every field, and
// points of interest of two categories with every text. Small blocks (two
// records each) so that every section has several.
#pragma once

#include "addressdb/geocoder.h"
#include "tests/support/temp_dir.h"
#include "tools/addresswrite/address_db_writer.h"

#include <optional>
#include <string>
#include <vector>

struct TestAddressData
{
    std::vector<RegionRecord> regions;
    std::vector<MunicipalityRecord> municipalities; // by handle
    std::vector<StreetRecord> streets;              // by handle; municipality: handle
    std::vector<HouseNumberSet> houseNumbers;
    std::vector<SearchResultRecord> pois; // by handle; municipality: handle
};

TestAddressData MakeTestAddressData();
// A writer holding the data; perBlock 2 in every section.
AddressDbWriter MakeTestWriter(const TestAddressData& data, AddressDbOptions options = AddressDbOptions());
AddressDbOptions SmallBlocks(u16 perBlock = 2);

// An address file made block by block, for records the writer would not
// make: every section present, with the blocks given (bytes and record count).
struct RawAddressFile
{
    u32 version = kAddressDbVersion;
    u32 codePage = 1250;
    u16 perBlock[kAddressSectionCount] = {4, 4, 4, 4, 4, 4, 4};
    struct RawBlock
    {
        u32 section;
        std::vector<uint8_t> bytes;
        u32 records;
        std::optional<DataFileKey> key;
    };
    std::vector<RawBlock> blocks;

    void Add(u32 section, const std::vector<uint8_t>& bytes, u32 records, std::optional<DataFileKey> key = {})
    {
        blocks.push_back(RawBlock{section, bytes, records, std::move(key)});
    }
    std::vector<uint8_t> Build(DataFileWriter::Layout* layout = nullptr) const;
};

// Overwrites a little-endian u32 of a built file.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, u32 value);

// A data folder with address files and a country list over it.
struct AddressFolder
{
    AddressFolder();
    // Writes "maps/<name>" from a writer; false (with a failure) when it cannot.
    bool Write(const std::string& name, const AddressDbWriter& writer, AddressDbLayout* layout = nullptr);
    bool WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes);
    std::string Path(const std::string& name) const { return dir.Path("maps/" + name); }
    CStr WidePath(const std::string& name) const;

    TempDir dir;
    CCountryList countries;
};

// Every field of two records, as stored and read.
void ExpectSameRegion(const RegionRecord& want, const RegionRecord& got);
void ExpectSameMunicipality(const MunicipalityRecord& want, const MunicipalityRecord& got);
void ExpectSameStreet(const StreetRecord& want, const StreetRecord& got);
void ExpectSameHouseNumberSet(const HouseNumberSet& want, const HouseNumberSet& got);
void ExpectSamePoi(const SearchResultRecord& want, const SearchResultRecord& got);

// Positions stored to the nearest 32 units read back as that multiple.
i32 Stored(i32 coordinate);
