// Writes address databases ("<code>.gc", magic "GCDB") on DataFileWriter,
// in the order the searches read them (addressdb/address_format.h):
// municipalities by their upper-case search form, streets by municipality
// and then search form, points of interest by category and municipality
// (PoiGroupKey) and then search form, the id table by id; the municipality,
// street and POI blocks with summaries of their first and last key and
// upper-case search form. Used by the map compiler, the synthetic maps and
// the tests.
//
// The caller adds records in any order, referring to municipalities, streets
// and house-number sets by the handles the Add calls return; Build sorts,
// numbers and links them (a municipality's street count and first street, a
// point's own index, the categories' groups, the id table) and reports where
// each handle went.
//
//   AddressDbWriter w;                       // Latin names: code page 1250
//   const u32 berlin = w.AddMunicipality(m); // m.name = u"Berlin", ...
//   s.municipality = berlin; w.AddStreet(s);
//   if (!w.Write("maps/deu.gc", error)) ...
#pragma once

#include "addressdb/address_format.h"
#include "addressdb/address_records.h"
#include "addressdb/house_number_set.h"
#include "addressdb/poi_spatial_index.h"
#include "core/byte_reader.h"
#include "tools/datafile/data_file_writer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The stored form of each record, as the reader parses it. Texts longer than
// a u16 length can say are cut at a whole character.
void PutAddressText(ByteWriter& w, const CStr& text);
void PutRegionRecord(ByteWriter& w, const RegionRecord& r);
// withScript: the file mixes scripts, so the record stores its script flag.
void PutMunicipalityRecord(ByteWriter& w, const MunicipalityRecord& r, bool withScript);
void PutStreetRecord(ByteWriter& w, const StreetRecord& r);
void PutHouseNumberSet(ByteWriter& w, const HouseNumberSet& s);
void PutPoiCategoryRecord(ByteWriter& w, const PoiCategoryRecord& r);
// secondPosition: version 0x01000001 and later.
void PutPoiRecord(ByteWriter& w, const SearchResultRecord& r, bool secondPosition);
void PutPoiIdEntry(ByteWriter& w, const PoiIdEntry& e);
void PutPoiKdNode(ByteWriter& w, const PoiKdNode& n);
// Packs bytes with zlib (the spatial index's node table and leaf lists).
bool PackZlib(const std::vector<uint8_t>& bytes, std::vector<uint8_t>& packed);
// The stored leaf list of the records and the stored node table (count,
// packed size, packed nodes); false when zlib fails.
bool PutPoiLeafList(ByteWriter& w, const std::vector<u32>& records);
bool PutPoiNodeTable(ByteWriter& w, const std::vector<PoiKdNode>& nodes);

// A point of the spatial index: its position (record units) and record.
struct PoiIndexPoint
{
    i32 latitude = 0;
    i32 longitude = 0;
    u32 record = 0;
};
// Appends a k-d tree over the points to nodes (its nodes in depth-first
// order) and leaves (one record list per leaf, ascending) and returns its
// root. A node splits at the median of its wider axis into a first child
// up to the split and a second from it on; leaves hold at most leafSize
// points (at least 1). Bounds are the
// points' box widened by one unit on every side, so that a rectangle
// reaching a point on the box's edge still finds it.
u32 BuildPoiKdTree(std::vector<PoiIndexPoint> points, u32 leafSize, std::vector<PoiKdNode>& nodes,
                   std::vector<std::vector<u32>>& leaves);

// The search form of a name as the summaries and the sort order use it:
// upper case, for the code page that the descriptor and script flag give.
CStrA AddressSortForm(const CStr& name, u32 descriptor, u32 scriptFlag);
// The script flag of a name (kScript...), by its script.
u32 ScriptFlagOf(const CStr& name);

struct AddressDbOptions
{
    u32 version = kAddressDbVersion;
    u32 codePage = 1250; // header word 21: 1250 for Latin names
    // Records per block of each section.
    u16 perBlock[kAddressSectionCount] = {64, 64, 128, 32, 64, 64, 512};
    // The spatial index of the points of interest: one k-d tree per
    // category with points, leaves of at most this many points; 0 writes
    // no index.
    u32 poiLeafSize = 16;
};

// Where Build put the records of each handle.
struct AddressDbLayout
{
    std::vector<u32> municipality; // handle -> record of section 1
    std::vector<u32> street;       // handle -> record of section 2
    std::vector<u32> poi;          // handle -> record of section 5
    DataFileWriter::Layout file;
};

class AddressDbWriter
{
public:
    explicit AddressDbWriter(const AddressDbOptions& options = AddressDbOptions());

    const AddressDbOptions& Options() const { return m_options; }

    // Regions keep their order: the handle is the record number.
    u32 AddRegion(const RegionRecord& r);
    // regionIndex: a region's handle or -1. streetCount and firstStreet are
    // set by Build; the script flag too, from the name, when it is -1 in a
    // file that mixes scripts.
    u32 AddMunicipality(const MunicipalityRecord& m);
    // municipality: a municipality handle; houseNumberSet: a set's handle or -1.
    u32 AddStreet(const StreetRecord& s);
    // Sets keep their order: the handle is the record number. The street
    // indices of their crossings are street handles (or -1).
    u32 AddHouseNumberSet(const HouseNumberSet& s);
    // A category record even without points (value: its stored word).
    void AddPoiCategory(u16 category, u32 value);
    // municipality: a municipality handle; category 7000 and up; poiId
    // unique. index is set by Build.
    u32 AddPoi(const SearchResultRecord& p);

    // False with a message when a handle, category or id does not fit.
    bool Build(std::vector<uint8_t>& out, std::string& error, AddressDbLayout* layout = nullptr) const;
    bool Write(const std::string& path, std::string& error, AddressDbLayout* layout = nullptr) const;

private:
    AddressDbOptions m_options;
    std::vector<RegionRecord> m_regions;
    std::vector<MunicipalityRecord> m_municipalities;
    std::vector<StreetRecord> m_streets;
    std::vector<HouseNumberSet> m_houseNumbers;
    std::map<u16, u32> m_categories;
    std::vector<SearchResultRecord> m_pois;
};
