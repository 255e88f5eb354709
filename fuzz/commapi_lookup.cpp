// Fuzz target: the command interface's address lookup with any query text
// (the input as UTF-16LE) on a small address database written at start:
// fields, commas, upper-casing and the house-number rule meet malformed
// text. Every result is a record whose text fits.
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "tools/addresswrite/address_db_writer.h"
#include "traffic/commapi.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{
void Check(bool condition)
{
    // A trap ends the process at once, so the fuzzer records the input that broke the rule.
    if (!condition)
        __builtin_trap();
}

// Does nothing for every request; RunOnMainThread returns false without running the job, and no
// route editor is offered.
class NoServices : public ICommApiHost
{
public:
    void PostCommand(const CStr&) override {}
    void GetCurrentFix(CGpsFix&) override {}
    bool RunOnMainThread(const std::function<void()>&, u32) override { return false; }
    void ExecuteCommand(const CStr&) override {}
    IRouteEditor* FindRouteEditor() override { return nullptr; }
    void BringToFront() override {}
    void MinimizeToShell() override {}
    bool GetConfirmResult(i32&) override { return false; }
};

// Member order matters: geocoder keeps the address of countries and api is built on services, so
// each is declared after what it needs and destroyed before it.
struct Database
{
    Database()
    {
        // The process id keeps fuzzers running in parallel out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("vq_fuzz_lookup_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        // 47 * 3600000 is 169200000, which fits an i32. Both coordinates are nonzero, which the
        // check on results relies on.
        const i32 lat = 47 * 3600000;
        const i32 lon = 13 * 3600000;
        AddressDbWriter w;
        for (const char16_t* name : {u"Springfield", u"Springdale", u"Spring", u"Ötztal"})
        {
            MunicipalityRecord m;
            m.number = 1;
            m.name = name;
            m.latitude = lat;
            m.longitude = lon;
            w.AddMunicipality(m);
        }
        HouseNumberSet set;
        HouseNumberRange range;
        range.linkId = 1;
        // Mixes plain, slashed and lettered numbers, one text that is a prefix of another (12/5
        // and 12/55), and slashes with a side missing.
        for (const char16_t* text : {u"5", u"12/5", u"12/55", u"7a", u"/", u"1/"})
        {
            HouseNumber n;
            n.text = text;
            n.latitude = lat + 32;
            n.longitude = lon;
            range.numbers.push_back(n);
        }
        set.ranges = {range};
        w.AddHouseNumberSet(set);
        for (const char16_t* name : {u"Main Street", u"", u"Mill Lane"})
        {
            StreetRecord s;
            s.value1 = 1;
            s.municipality = 0;
            s.name = name;
            // Set 0 is the only one added above; the street with the empty name gets -1 instead.
            s.houseNumberSet = s.name.IsEmpty() ? -1 : 0;
            s.latitude = lat;
            s.longitude = lon;
            w.AddStreet(s);
        }
        std::string error;
        w.Write((folder / "aut.gc").string(), error);
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA((folder.string() + "/").c_str())));
        api.SetGeocoder(&geocoder, CStr(u"centre"));
    }
    ~Database() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
    NoServices services;
    commapi api{services};
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and shared by all later ones, so the files are written once; its
    // destructor removes the folder at exit.
    static Database db;
    CStr query;
    // "aut," first half of the time, so the database is reached.
    if (size > 0 && (data[0] & 1))
        query = u"aut,";
    // Byte 0 only chose the prefix, so text starts at byte 1, low byte first. With 5 bytes, pairs
    // 1-2 and 3-4 give two units; with 4, the last byte is dropped.
    for (size_t i = 1; i + 1 < size; i += 2)
        query.AppendChar(static_cast<char16_t>(data[i] | data[i + 1] << 8));
    std::vector<CommAddressResult> results;
    db.api.LookupAddress(query, results);
    // At most 768 results, whatever the query.
    Check(results.size() <= 3 * 256);
    for (const CommAddressResult& r : results)
    {
        Check(r.Text().GetLength() <= kCommAddrMaxTextUnits);
        Check(r.Kind() == kCommAddressKindName || r.Kind() == kCommAddressKindHouse);
        // Every record written above has nonzero coordinates, so a zero here would mean a result
        // whose position was not filled in.
        Check(r.Latitude() != 0 && r.Longitude() != 0);
    }
    // The geocoder outlives this input, so a lock still held here would carry over into the next
    // lookup.
    Check(db.geocoder.GetLockDepth() == 0);
    return 0;
}
