// Speed restriction files written by tools/speedwrite and read back through
// CGeocoder::LookupSpeedRestriction: the chain walk by direction, time and
// "more" byte, the file chosen among the data folders, the file kept open
// per country, and corrupt or truncated files.
#include "addressdb/geocoder.h"
#include "addressdb/speed_restriction.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"
#include "tools/speedwrite/speed_restriction_writer.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
const char* const kWorkdays = "[[(h7m0){h10m0}]*[(t2){d5}]]"; // Monday to Friday 07:00-17:00
const char* const kNight = "[(h22m0){h8m0}]";

// A local time: Wednesday 14 April 2010 or Saturday 17 April 2010.
struct When
{
    u32 day;
    i32 hour;
};
constexpr When kWednesdayMorning{14, 10};
constexpr When kWednesdayEvening{14, 18};
constexpr When kSaturdayMorning{17, 10};

// A data folder (or two) with a country list of the region table.
struct SpeedFolders
{
    SpeedFolders()
    {
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("first").c_str())));
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("second").c_str())));
    }
    bool Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        return dir.WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    u32 LinkOf(const char16_t* country) const
    {
        const CountryEntry* entry = countries.FindCountry(country);
        EXPECT_TRUE(entry && !entry->regions.empty());
        return entry && !entry->regions.empty() ? entry->regions[0].firstId + 7 : 0;
    }

    TempDir dir;
    CCountryList countries;
};

std::vector<uint8_t> Built(const SpeedRestrictionWriter& w, DataFileWriter::Layout* layout = nullptr)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(w.Build(bytes, error, layout)) << error;
    return bytes;
}

struct Lookup
{
    u32 result;
    u32 speed;
};

Lookup Look(CGeocoder& g, u32 link, u32 direction, u32 first, When when)
{
    Lookup l{0, 12345};
    l.result = g.LookupSpeedRestriction(link, direction, first, 2010, 4, static_cast<i32>(when.day), when.hour,
                                        /*minute=*/0, /*second=*/0, &l.speed);
    return l;
}

// The chains the cases below walk, in small blocks so that a chain crosses
// blocks. Indices: see the comments.
struct Chains
{
    Chains()
    {
        SpeedRestrictionOptions o;
        o.conditionsPerBlock = 3;
        o.textsPerBlock = 2;
        writer = SpeedRestrictionWriter(o);
        // 0: 30 only for travel in direction 3, else 50.
        byDirection = *writer.AddChain({{"", 30, kSpeedEndToStart}, {"", 50}});
        // 2: a text the table does not know applies at any time.
        unknown = *writer.AddChain({{"[(h7m0) {h10m0}]", 20}, {"", 50}});
        // 4: 30 on working days 07:00-17:00, else 50 (bit 15 set: shown as flagged).
        workdays = *writer.AddChain({{kWorkdays, 30}, {"", 50 | kSpeedFlag}});
        // 6: 60 one way, 40 the other.
        split = *writer.AddChain({{"", 60, kSpeedStartToEnd}, {"", 40, kSpeedEndToStart}});
        // An equal chain is stored once: 4 again.
        again = *writer.AddChain({{kWorkdays, 30}, {"", 50 | kSpeedFlag}});
        // 8: an empty text is no condition.
        SpeedCondition empty;
        empty.textIndex = static_cast<i32>(writer.AddText(""));
        empty.speed = 70;
        emptyText = writer.AddCondition(empty);
        // 9: a condition whose text index lies beyond the texts.
        SpeedCondition lost;
        lost.textIndex = 99;
        lost.speed = 80;
        lostText = writer.AddCondition(lost);
        // 10: a condition that does not hold, its "more" byte set: the walk
        // goes on into the next record (11), whatever chain it begins.
        SpeedCondition night;
        night.textIndex = static_cast<i32>(writer.AddText(kNight));
        night.speed = 10;
        night.more = 1;
        intoNext = writer.AddCondition(night);
        writer.AddCondition(SpeedCondition{-1, 90, kSpeedBothDirections, 0});
        // 12: the last record, "more" set: the chain runs off the end.
        offTheEnd = writer.AddCondition(night);
    }
    SpeedRestrictionWriter writer;
    u32 byDirection = 0, unknown = 0, workdays = 0, split = 0, again = 0, emptyText = 0, lostText = 0,
        intoNext = 0, offTheEnd = 0;
};
} // namespace

TEST(SpeedRestriction, ChainWalkCases)
{
    Chains c;
    EXPECT_EQ(c.again, c.workdays);
    SpeedFolders f;
    ASSERT_TRUE(f.Write("first/deu.sr", Built(c.writer)));
    CGeocoder g(&f.countries, nullptr);
    const u32 link = f.LinkOf(u"deu");
    const u32 count = c.writer.GetConditionCount();

    struct Case
    {
        const char* name;
        u32 direction;
        u32 first;
        When when;
        Lookup want;
    };
    const Case cases[] = {
        {"direction 3 first, asked for direction 2: the next one", 2, c.byDirection, kWednesdayMorning, {1, 50}},
        {"direction 3 asked for direction 3", 3, c.byDirection, kWednesdayMorning, {1, 30}},
        {"direction 3 when the direction does not matter", 1, c.byDirection, kWednesdayMorning, {1, 30}},
        {"unknown text holds at any time", 2, c.unknown, kSaturdayMorning, {1, 20}},
        {"condition inside its window", 1, c.workdays, kWednesdayMorning, {1, 30}},
        {"condition outside its hours", 1, c.workdays, kWednesdayEvening, {1, 50 | kSpeedFlag}},
        {"condition outside its days", 1, c.workdays, kSaturdayMorning, {1, 50 | kSpeedFlag}},
        {"split limits, direction 2", 2, c.split, kWednesdayMorning, {1, 60}},
        {"split limits, direction 3", 3, c.split, kWednesdayMorning, {1, 40}},
        {"split limits, either way: the first", 0, c.split, kWednesdayMorning, {1, 60}},
        {"an empty text is no condition", 1, c.emptyText, kWednesdayMorning, {1, 70}},
        {"a text index beyond the texts", 1, c.lostText, kWednesdayMorning, {0, 0}},
        {"'more' goes on into the next record", 1, c.intoNext, kWednesdayMorning, {1, 90}},
        {"the condition itself when it holds", 1, c.intoNext, {14, 23}, {1, 10}},
        {"a chain running off the end", 1, c.offTheEnd, kWednesdayMorning, {0, 0}},
        {"first index = record count", 1, count, kWednesdayMorning, {0, 0}},
        {"first index far beyond", 1, 0xFFFFFFFF, kWednesdayMorning, {0, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        const Lookup got = Look(g, link, k.direction, k.first, k.when);
        EXPECT_EQ(got.result, k.want.result);
        EXPECT_EQ(got.speed, k.want.speed);
    }
    // No country holds the id; a null output.
    EXPECT_EQ(Look(g, 0xFFFFFFF0u, 1, c.workdays, kWednesdayMorning).result, 0u);
    EXPECT_EQ(Look(g, 0xFFFFFFF0u, 1, c.workdays, kWednesdayMorning).speed, 0u);
    EXPECT_EQ(g.LookupSpeedRestriction(link, 1, c.workdays, 2010, 4, 14, 10, 0, 0, nullptr), 0u);
}

// The first folder whose file has a good header serves; a good header over
// bad sections ends the search there.
TEST(SpeedRestriction, FileFromTheFirstGoodDataFolder)
{
    Chains c;
    const std::vector<uint8_t> good = Built(c.writer);
    std::vector<uint8_t> badMagic = good;
    badMagic[0] = 'X';
    DataFileWriter::Layout layout;
    std::vector<uint8_t> noRecordsPerBlock = Built(c.writer, &layout);
    const u32 perBlockAt = layout.sectionOffset[kSpeedSectionTexts] + 8;
    noRecordsPerBlock[perBlockAt] = 0;
    noRecordsPerBlock[perBlockAt + 1] = 0;

    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
        Lookup want;
    };
    const Case cases[] = {
        {"only in the second folder", {{"second/deu.sr", good}}, {1, 30}},
        {"a bad magic in the first", {{"first/deu.sr", badMagic}, {"second/deu.sr", good}}, {1, 30}},
        {"a short file in the first", {{"first/deu.sr", {'S', 'R', 'D', 'B'}}, {"second/deu.sr", good}}, {1, 30}},
        {"a folder of that name in the first", {{"first/deu.sr/x", good}, {"second/deu.sr", good}}, {1, 30}},
        {"a name in other case", {{"second/DEU.SR", good}}, {1, 30}},
        {"no records per block in the first", {{"first/deu.sr", noRecordsPerBlock}, {"second/deu.sr", good}}, {0, 0}},
        {"another country's file only", {{"first/usa.sr", good}}, {0, 0}},
        {"no file", {}, {0, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        SpeedFolders f;
        for (const auto& [name, bytes] : k.files)
            ASSERT_TRUE(f.Write(name, bytes));
        CGeocoder g(&f.countries, nullptr);
        const Lookup got = Look(g, f.LinkOf(u"deu"), 1, c.workdays, kWednesdayMorning);
        EXPECT_EQ(got.result, k.want.result);
        EXPECT_EQ(got.speed, k.want.speed);
    }
}

// The last country's file stays open; a lookup in another country opens that
// one's, and SetAddressFilesUnscanned lets a replaced file be read anew.
TEST(SpeedRestriction, FileKeptPerCountry)
{
    SpeedFolders f;
    SpeedRestrictionWriter deu, usa;
    const u32 d = *deu.AddChain({{"", 50}});
    const u32 u = *usa.AddChain({{"", 40}, {"", 99}});
    ASSERT_TRUE(f.Write("first/deu.sr", Built(deu)));
    ASSERT_TRUE(f.Write("first/usa.sr", Built(usa)));
    CGeocoder g(&f.countries, nullptr);
    for (int round = 0; round < 2; round++)
    {
        EXPECT_EQ(Look(g, f.LinkOf(u"deu"), 1, d, kWednesdayMorning).speed, 50u);
        EXPECT_EQ(Look(g, f.LinkOf(u"usa"), 1, u, kWednesdayMorning).speed, 40u);
    }
    SpeedRestrictionWriter replaced;
    replaced.AddChain({{"", 70}});
    ASSERT_TRUE(f.Write("first/usa.sr", Built(replaced)));
    g.SetAddressFilesUnscanned();
    EXPECT_EQ(Look(g, f.LinkOf(u"usa"), 1, 0, kWednesdayMorning).speed, 70u);

    // A country given whole, with an id range and no regions.
    CountryEntry whole;
    whole.code = u"zzz";
    whole.firstId = 0xF0000000u;
    whole.endId = 0xF0001000u;
    f.countries.AddCountry(whole);
    ASSERT_TRUE(f.Write("first/zzz.sr", Built(deu)));
    EXPECT_EQ(Look(g, 0xF0000010u, 1, d, kWednesdayMorning).speed, 50u);
}

// Blocks the writer would not make: each must give 0 and speed 0, never a
// read past the block.
TEST(SpeedRestriction, ZeroRecordsPerBlockAndCorruptBlocksAreRefused)
{
    auto file = [](const std::vector<uint8_t>& conditions, u32 conditionCount, u16 perBlock) {
        DataFileWriter w(kSpeedRestrictionMagic, kSpeedRestrictionVersion);
        w.AddSection(kSpeedSectionConditions, perBlock);
        w.AddSection(kSpeedSectionTexts, 4);
        w.AddBlock(kSpeedSectionConditions, conditions, conditionCount);
        ByteWriter text;
        text.PutU16(1);
        PutSpeedConditionText(text, CStr(u"[(h22m0){h8m0}]"));
        w.AddBlock(kSpeedSectionTexts, text.Bytes(), 1);
        return w.Build();
    };
    auto conditions = [](u16 count, const std::vector<SpeedCondition>& records, size_t cut = 0) {
        ByteWriter w;
        w.PutU16(count);
        for (const SpeedCondition& c : records)
            PutSpeedCondition(w, c);
        std::vector<uint8_t> bytes = w.Bytes();
        bytes.resize(bytes.size() - cut);
        return bytes;
    };
    const SpeedCondition plain{-1, 50, 1, 0};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        Lookup want;
    };
    const Case cases[] = {
        {"a good block", file(conditions(1, {plain}), 1, 4), {1, 50}},
        {"zero records per block (used to divide by zero)", file(conditions(1, {plain}), 1, 0), {0, 0}},
        {"a count beyond the block's bytes", file(conditions(2000, {plain}), 1, 4), {0, 0}},
        {"the last record cut short", file(conditions(1, {plain}, 1), 1, 4), {0, 0}},
        {"fewer records than the section says", file(conditions(0, {}), 1, 4), {0, 0}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        SpeedFolders f;
        ASSERT_TRUE(f.Write("first/deu.sr", k.bytes));
        CGeocoder g(&f.countries, nullptr);
        const Lookup got = Look(g, f.LinkOf(u"deu"), 1, 0, kWednesdayMorning);
        EXPECT_EQ(got.result, k.want.result);
        EXPECT_EQ(got.speed, k.want.speed);
    }

    // A text whose length runs past its block.
    DataFileWriter w(kSpeedRestrictionMagic, kSpeedRestrictionVersion);
    w.AddSection(kSpeedSectionConditions, 4);
    w.AddSection(kSpeedSectionTexts, 4);
    w.AddBlock(kSpeedSectionConditions, conditions(1, {SpeedCondition{0, 50, 1, 0}}), 1);
    w.AddBlock(kSpeedSectionTexts, {1, 0, 0xFF, 0x7F, '[', '('}, 1);
    SpeedFolders f;
    ASSERT_TRUE(f.Write("first/deu.sr", w.Build()));
    CGeocoder g(&f.countries, nullptr);
    const Lookup got = Look(g, f.LinkOf(u"deu"), 1, 0, kWednesdayMorning);
    EXPECT_EQ(got.result, 0u);
    EXPECT_EQ(got.speed, 0u);
}

// Every cut of a good file: either the answer of the whole file or 0 with
// speed 0.
TEST(SpeedRestriction, TruncatedFilesGiveNothingOrTheRightValue)
{
    Chains c;
    const std::vector<uint8_t> whole = Built(c.writer);
    SpeedFolders f;
    for (size_t size = 0; size < whole.size(); size++)
    {
        SCOPED_TRACE(size);
        ASSERT_TRUE(f.Write("first/deu.sr", std::vector<uint8_t>(whole.begin(), whole.begin() + size)));
        CGeocoder g(&f.countries, nullptr);
        for (const u32 first : {c.workdays, c.intoNext})
        {
            const Lookup got = Look(g, f.LinkOf(u"deu"), 1, first, kWednesdayMorning);
            EXPECT_EQ(got.speed, got.result ? (first == c.workdays ? 30u : 90u) : 0u);
        }
    }
}

TEST(SpeedRestriction, RecordReadersCheckTheirIndex)
{
    Chains c;
    DataFileWriter::Layout layout;
    const std::vector<uint8_t> bytes = Built(c.writer, &layout);
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("deu.sr", std::string(bytes.begin(), bytes.end())));
    CDataFile file(dir.Path("deu.sr"));
    ASSERT_TRUE(file.ReadHeader(kSpeedRestrictionMagic));
    DataSectionTable conditions, texts;
    ASSERT_TRUE(file.ReadSectionHeader(kSpeedSectionConditions, conditions));
    ASSERT_TRUE(file.ReadSectionHeader(kSpeedSectionTexts, texts));
    EXPECT_EQ(conditions.recordCount, c.writer.GetConditionCount());
    EXPECT_EQ(texts.recordCount, c.writer.GetTextCount());

    SpeedCondition got;
    ASSERT_EQ(ReadSpeedCondition(file, conditions, c.split + 1, &got), 1u);
    EXPECT_EQ(got.textIndex, -1);
    EXPECT_EQ(got.speed, 40u);
    EXPECT_EQ(got.directionType, kSpeedEndToStart);
    EXPECT_EQ(got.more, 0u);
    ASSERT_EQ(ReadSpeedCondition(file, conditions, c.workdays, &got), 1u);
    EXPECT_EQ(got.more, 1u);
    CStr text;
    ASSERT_EQ(ReadSpeedConditionText(file, texts, static_cast<u32>(got.textIndex), &text), 1u);
    EXPECT_EQ(text, CStr(u"[[(h7m0){h10m0}]*[(t2){d5}]]"));

    const SpeedCondition before = got;
    EXPECT_EQ(ReadSpeedCondition(file, conditions, conditions.recordCount, &got), 0u);
    EXPECT_EQ(ReadSpeedCondition(file, conditions, 0xFFFFFFFF, &got), 0u);
    EXPECT_EQ(got.speed, before.speed);
    EXPECT_EQ(ReadSpeedConditionText(file, texts, texts.recordCount, &text), 0u);
    EXPECT_EQ(ReadSpeedCondition(file, conditions, 0, nullptr), 0u);
    DataSectionTable none = conditions;
    none.recordsPerBlock = 0;
    EXPECT_EQ(ReadSpeedCondition(file, none, 0, &got), 0u);
}
