// The command interface's address lookup: on the kit's West Oakland address
// database (compiled as the kit compiles it) and on a small database written
// here for the house-number rule, and request 4104 over loopback.
#include "tests/support/commapi_peer.h"
#include "tests/support/default_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"
#include "tests/traffic/fake_comm_host.h"

#include "core/text_convert.h"
#include "tools/addresswrite/address_db_writer.h"
#include "traffic/traffic_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace
{
std::string Texts(const std::vector<CommAddressResult>& results)
{
    std::string out;
    for (const CommAddressResult& r : results)
        out += (out.empty() ? "" : "|") + std::string(WideToUtf8(r.Text()).GetData());
    return out;
}

class OaklandLookups : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!MissingDefaultMapSource().empty())
            return;
        s_dir = std::make_unique<TempDir>();
        MapCompileReport berlin, oakland;
        std::string error;
        if (!CompileDefaultMaps(VQ_SOURCE_DIR, s_dir->Root(), berlin, oakland, error))
            ADD_FAILURE() << error;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        const std::string missing = MissingDefaultMapSource();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
        maps = std::make_unique<MapServices>(std::vector<std::string>{s_dir->Path("maps")});
        ASSERT_EQ(maps->service.LoadDatabases(), 0);
        geocoder = std::make_unique<CGeocoder>(&maps->countries, &maps->service);
        // The address screen had Berlin open: lookups leave it so.
        ASSERT_EQ(geocoder->SelectCountryByName(u"deu"), 1);
        api.SetGeocoder(geocoder.get(), CStr(u"City centre"));
    }

    static std::unique_ptr<TempDir> s_dir;
    Utf8MapData utf8;
    std::unique_ptr<MapServices> maps;
    std::unique_ptr<CGeocoder> geocoder;
    FakeCommHost host;
    commapi api{host};
};
std::unique_ptr<TempDir> OaklandLookups::s_dir;
} // namespace

TEST_F(OaklandLookups, FieldsNarrowFromStreetsToHouseNumbers)
{
    struct Case
    {
        const char16_t* query;
        bool found;
        u32 kind;
        const char* texts; // "*": not compared (many)
        size_t minCount;
    };
    const Case cases[] = {
        // The city alone: its streets (the centre among them under its text).
        {u"usa,Oakland", false, kCommAddressKindName, "*", 5},
        // A street field equal to the city means the city itself.
        {u"usa,oakland,OAKLAND", false, kCommAddressKindName, "*", 5},
        // City and street: the street's house numbers.
        {u"usa,Oakland,7th Street", false, kCommAddressKindHouse, "1612|1666", 2},
        {u"usa,Oakland,7th Street,1666", true, kCommAddressKindHouse, "1666", 1},
        // A number the street does not have: its streets instead.
        {u"usa,Oakland,7th Street,99999", true, kCommAddressKindName, "7th Street", 1},
        // A city that is not there: nothing (the search's closest name is no match).
        {u"usa,Nowhere", false, 0, "", 0},
        // A country that is not installed.
        {u"xyz,Oakland", false, 0, "", 0},
        {u"", false, 0, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8(CStr(c.query)).GetData());
        std::vector<CommAddressResult> results;
        EXPECT_EQ(api.LookupAddress(c.query, results), c.found);
        EXPECT_GE(results.size(), c.minCount);
        if (std::string(c.texts) != "*")
        {
            EXPECT_EQ(Texts(results), c.texts);
        }
        for (const CommAddressResult& r : results)
        {
            EXPECT_EQ(r.Kind(), c.kind);
            EXPECT_NE(r.Latitude(), 0);
            EXPECT_NE(r.Longitude(), 0);
            // Oakland lies near 37.8 N, 122.3 W.
            EXPECT_NEAR(r.Latitude() / 3600000.0, 37.81, 0.05);
            EXPECT_NEAR(r.Longitude() / 3600000.0, -122.29, 0.05);
        }
        // The country that was open stays open, and the lock is free.
        EXPECT_EQ(geocoder->GetCurrentCountry(), CStr(u"deu"));
        EXPECT_EQ(geocoder->GetLockDepth(), 0);
    }
    std::vector<CommAddressResult> streets;
    api.LookupAddress(u"usa,Oakland", streets);
    EXPECT_NE(Texts(streets).find("City centre"), std::string::npos);
    EXPECT_NE(Texts(streets).find("7th Street"), std::string::npos);
}

TEST_F(OaklandLookups, LookupRequestOverLoopback)
{
    CTrafficClient client;
    CSignal::Connect(client.m_onCommApiMessage, MakeDelegate(&api, &commapi::Dispatch));
    ASSERT_TRUE(api.StartServer(client, 0));
    auto query = [](const std::u16string& text, bool terminated) {
        std::string payload(4, '\x7f');
        for (const char16_t c : text)
            payload += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        if (terminated)
            payload += std::string(2, '\0');
        return CommRequest(kCommLookupAddress, payload);
    };
    const u16 port = client.GetServer()->Port();
    // All four fields: the house number, found.
    for (const bool terminated : {true, false})
    {
        const std::optional<std::string> reply = CommExchange(port, query(u"usa,Oakland,7th Street,1612", terminated));
        ASSERT_TRUE(reply);
        ASSERT_EQ(reply->size(), 20u + 500u);
        EXPECT_EQ(ReadLe32(*reply, 0), 520u);
        EXPECT_EQ(ReadLe32(*reply, 8), kCommReplySuccess);
        EXPECT_EQ(ReadLe32(*reply, 16), 1u);
        EXPECT_EQ(ReadLe32(*reply, 20 + 8), kCommAddressKindHouse);
        EXPECT_EQ(reply->substr(20 + 12, 10), std::string("1\0" "6\0" "1\0" "2\0" "\0\0", 10));
    }
    // Nothing found: count 0, and callback 261 with the query is posted.
    const std::optional<std::string> none = CommExchange(port, query(u"xyz,Oakland", true));
    ASSERT_TRUE(none);
    EXPECT_EQ(ToHex(*none), ToHex(CommRequest(kCommReplySuccess, std::string(4, '\0'))));
    EXPECT_EQ(host.Posted(), std::vector<std::string>{"SendCommAPICBK 261#xyz,Oakland"});
    // Without a database: failure.
    api.SetGeocoder(nullptr, CStr());
    const std::optional<std::string> failed = CommExchange(port, query(u"usa,Oakland", true));
    ASSERT_TRUE(failed);
    EXPECT_EQ(ReadLe32(*failed, 8), kCommReplyFailure);
}

TEST_F(OaklandLookups, AddressRouteTakesFoundEntriesAndReportsTheRest)
{
    CTrafficClient client;
    CSignal::Connect(client.m_onCommApiMessage, MakeDelegate(&api, &commapi::Dispatch));
    ASSERT_TRUE(api.StartServer(client, 0));
    auto entry = [](const std::u16string& text) {
        std::string e(4, '\0');
        for (const char16_t c : text)
            e += std::string{static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        e.resize(500, '\0');
        return e;
    };
    const std::string payload = std::string("\x03\0\0\0", 4) + entry(u"usa,Oakland,7th Street,1612") +
                                entry(u"usa,Nowhere") + entry(u"usa,Oakland,7th Street") +
                                std::string("\x01\x01\0\0", 4);
    const std::optional<std::string> reply = CommExchange(client.GetServer()->Port(), CommRequest(kCommNavigateAddresses, payload));
    ASSERT_TRUE(reply);
    EXPECT_EQ(ReadLe32(*reply, 8), kCommReplySuccess);
    const std::vector<std::string> calls = host.EditorCalls();
    // The found house number becomes the one waypoint; the ambiguous entry is skipped.
    ASSERT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("AddWaypoint", 0) == 0; }), 1);
    EXPECT_EQ(host.Posted(), (std::vector<std::string>{"SendCommAPICBK 261#usa,Nowhere", "Navigate 0#WP_OPTIM"}));
}

namespace
{
HouseNumber Number(i32 number, const char16_t* text, i32 lat, i32 lon)
{
    HouseNumber n;
    n.number = number;
    n.text = text;
    n.latitude = lat;
    n.longitude = lon;
    return n;
}

MunicipalityRecord Town(const char16_t* name, i32 lat, i32 lon)
{
    MunicipalityRecord m;
    m.number = 1;
    m.name = name;
    m.latitude = lat;
    m.longitude = lon;
    return m;
}

StreetRecord Road(i32 municipality, const char16_t* name, i32 set, i32 lat, i32 lon)
{
    StreetRecord s;
    s.value1 = 1;
    s.municipality = municipality;
    s.name = name;
    s.houseNumberSet = set;
    s.latitude = lat;
    s.longitude = lon;
    return s;
}
} // namespace

TEST(CommApiLookup, HouseNumberRuleAndAmbiguousCities)
{
    // A country of three towns whose names share a beginning; Springfield's
    // Main Street has the numbers 5, 12, 55, 12/5, 12/55 and 77 (at a 0
    // latitude, never listed).
    const i32 lat = 47 * 3600000;
    const i32 lon = 13 * 3600000;
    AddressDbWriter w;
    w.AddMunicipality(Town(u"Springfield", lat, lon));
    w.AddMunicipality(Town(u"Springdale", lat + 3200, lon));
    w.AddMunicipality(Town(u"Spring", lat + 6400, lon));
    w.AddMunicipality(Town(u"Nullstadt", 0, lon)); // no position: never listed
    HouseNumberSet set;
    HouseNumberRange range;
    range.linkId = 1;
    range.numbers = {Number(5, u"", lat + 32, lon + 32),     Number(12, u"", lat + 64, lon + 64),
                     Number(55, u"", lat + 96, lon + 96),    Number(-1, u"12/5", lat + 128, lon + 128),
                     Number(-1, u"12/55", lat + 160, lon + 160), Number(77, u"", 0, lon + 192)};
    set.ranges = {range};
    w.AddHouseNumberSet(set);
    w.AddStreet(Road(0, u"Main Street", 0, lat + 320, lon + 320));
    w.AddStreet(Road(0, u"Mill Lane", -1, lat + 640, lon + 640));
    w.AddStreet(Road(0, u"", -1, lat, lon));
    w.AddStreet(Road(1, u"Main Street", -1, lat + 960, lon));
    TempDir dir;
    std::filesystem::create_directories(dir.Path("maps"));
    std::string error;
    ASSERT_TRUE(w.Write(dir.Path("maps/aut.gc"), error)) << error;
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
    CGeocoder geocoder(&countries, nullptr);
    FakeCommHost host;
    commapi api(host);
    api.SetGeocoder(&geocoder, CStr(u"centre"));

    struct Case
    {
        const char16_t* query;
        bool found;
        const char* texts;
    };
    const Case cases[] = {
        {u"aut,Springfield,Main Street,55", true, "12/55|55"},
        {u"aut,Springfield,Main Street,5", true, "5"},       // not 12/5: one character after "/"
        {u"aut,Springfield,Main Street,12", true, "12|12/5|12/55"},
        {u"aut,Springfield,Main Street,77", true, "Main Street"}, // 77 lies at latitude 0: the street
        {u"aut,Springfield,Main Street", false, "5|12|12/5|12/55|55"},
        {u"aut,Springfield", false, "centre|Main Street|Mill Lane"},
        // Ambiguous: the candidate towns; "Spring" itself is exact.
        {u"aut,Spri", false, "Spring|Springdale|Springfield"},
        {u"aut,Spri,SPRI", false, "Spring|Springdale|Springfield"},
        {u"aut,Spring", false, "Spring|Springdale|Springfield"}, // no streets: the towns
        {u"aut,Springdale", true, "Main Street"},
        // The street is all the text after the fourth field.
        {u"aut,Springfield,x,12,Mill Lane", true, "Mill Lane"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8(CStr(c.query)).GetData());
        std::vector<CommAddressResult> results;
        EXPECT_EQ(api.LookupAddress(c.query, results), c.found);
        std::vector<std::string> texts;
        for (const CommAddressResult& r : results)
            texts.push_back(WideToUtf8(r.Text()).GetData());
        std::string joined;
        for (const std::string& t : texts)
            joined += (joined.empty() ? "" : "|") + t;
        EXPECT_EQ(joined, c.texts);
    }
    // Texts are cut to 243 characters with the terminator after them.
    const CommAddressResult cut = CommAddressResult::Make(1, 2, 2, CStr(std::u16string(300, u'a').c_str()));
    EXPECT_EQ(cut.Text().GetLength(), 243u);
    EXPECT_EQ(cut.bytes[12 + 2 * 243], 0);
}
