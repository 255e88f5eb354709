/*
 * Checks CSpeechTable against answers worked out by hand. Some tests fill the table from XML
 * strings through TableOf, with Commands and Lengths adding the outer elements; others build packs
 * in memory with VoiceTree, which must mount and link them before LoadSpeechTable can find the
 * files by link name. Expansion, sentence building and length sums are then read back and compared
 * as whole lists or raw fixed-point values, so order and the last bit both count. The final test
 * queries lengths from a second thread while the table is being reloaded.
 */
#include "speech/speech_table.h"

#include "core/fsys.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using speechnav::CSpeechTable;
using speechnav::Sentence;
using speechnav::SentencePart;
using speechnav::SoundList;
using Params = std::map<CStr, CStr>;

namespace
{
// A table filled from XML texts, parsed in order as the loader does.
std::unique_ptr<CSpeechTable> TableOf(const std::vector<std::string>& texts)
{
    auto table = std::make_unique<CSpeechTable>();
    // The table is not cleared between texts, so a later text adds items to commands already there
    // and overrides earlier lengths. The order of the texts is therefore part of each test.
    for (const std::string& text : texts)
    {
        XmlParseError error;
        // A text that does not parse fails the test with the parser's message but does not end it;
        // the remaining texts still go into the table.
        EXPECT_TRUE(table->ParseSpeechXml(text.data(), text.size(), &error)) << error.message;
    }
    return table;
}

std::string Commands(const std::string& body)
{
    return "<speechnav>" + body + "</speechnav>";
}

// Length entries need one level more than commands, which sit directly under the root.
std::string Lengths(const std::string& body)
{
    return "<speechnav><sounds>" + body + "</sounds></speechnav>";
}

SoundList Sounds(std::initializer_list<const char16_t*> names)
{
    SoundList list;
    for (const char16_t* n : names)
        list.emplace_back(n);
    return list;
}

// Without params the part matches no condition, so the conditional items of its command drop out.
SentencePart Part(const char16_t* id, Params params = {})
{
    return SentencePart{CStr(id), std::move(params)};
}

// The sentence files of the expansion cases.
const std::string kConditions = Commands(R"(
    <command id="x"><sound name="a"/><sound name="b" dir="left"/><sound name="c" dir="right"/></command>
    <command id="sub"><sound name="a"/><command name="y" when="1"/><sound name="z"/></command>
    <command id="y"><sound name="b"/><sound name="c" side="l"/></command>
    <command id="dangling"><sound name="a"/><command name="nowhere"/><sound name="b"/></command>
    <command id="empty"/>
    <command id="cycle_a"><sound name="a"/><command name="cycle_b"/></command>
    <command id="cycle_b"><sound name="b"/><command name="cycle_a"/></command>
    <command id="self"><sound name="s"/><command name="self"/><sound name="t"/></command>
)");
} // namespace

TEST(SpeechTable, ExpandsTheItemsWhoseConditionsMatch)
{
    const auto table = TableOf({kConditions});
    struct Case
    {
        const char16_t* id;
        Params params;
        // What Expand must return: whether the id is in the table. A known command without items
        // still gives true.
        bool found;
        // Only the sounds the command adds; the loop puts the earlier entry in front.
        SoundList sounds;
    };
    // In cycle_a, "a" is said, cycle_b adds "b", and its reference back to cycle_a is skipped
    // because that command is still open, giving a, b. In self the skipped reference lies between
    // two sounds, and "t" after it shows that the walk carries on.
    const Case cases[] = {
        {u"x", {{u"dir", u"left"}}, true, Sounds({u"a", u"b"})},
        {u"x", {}, true, Sounds({u"a"})},
        // Parameters no condition names do not matter; values compare exactly.
        {u"x", {{u"dir", u"right"}, {u"other", u"1"}}, true, Sounds({u"a", u"c"})},
        {u"x", {{u"dir", u"Left"}}, true, Sounds({u"a"})},
        // A conditional sub-command, whose own items see the same parameters.
        {u"sub", {{u"when", u"1"}, {u"side", u"l"}}, true, Sounds({u"a", u"b", u"c", u"z"})},
        {u"sub", {{u"when", u"1"}}, true, Sounds({u"a", u"b", u"z"})},
        {u"sub", {{u"side", u"l"}}, true, Sounds({u"a", u"z"})},
        // A sub-command that is not in the table adds nothing; the walk goes on.
        {u"dangling", {}, true, Sounds({u"a", u"b"})},
        {u"empty", {}, true, {}},
        {u"unknown", {}, false, {}},
        {u"X", {}, false, {}},
        // Chains that come back to a command being expanded add nothing more.
        {u"cycle_a", {}, true, Sounds({u"a", u"b"})},
        {u"cycle_b", {}, true, Sounds({u"b", u"a"})},
        {u"self", {}, true, Sounds({u"s", u"t"})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.id));
        // The list starts with an entry of its own to show that Expand appends and does not clear,
        // and that an unknown id leaves the list as it was.
        SoundList sounds{CStr(u"before")};
        EXPECT_EQ(table->Expand(c.id, c.params, sounds), c.found);
        SoundList expect{CStr(u"before")};
        expect.insert(expect.end(), c.sounds.begin(), c.sounds.end());
        EXPECT_EQ(sounds, expect);
    }
    SoundList plain;
    // ExpandCommand takes no parameters and gives what Expand gives with an empty map: "b" and "c"
    // both depend on dir, so just "a" remains.
    EXPECT_TRUE(table->ExpandCommand(u"x", plain));
    EXPECT_EQ(plain, Sounds({u"a"}));
}

TEST(SpeechTable, SubCommandChainsStopAtTheNestingBound)
{
    // c0 -> c1 -> ... -> c39, each saying its own number: only the first 16
    // levels are expanded.
    std::string body;
    // c39 names c40, which is not defined, but the walk ends at c15 and does not get that far.
    for (int i = 0; i < 40; i++)
        body += "<command id=\"c" + std::to_string(i) + "\"><sound name=\"" + std::to_string(i)
                + "\"/><command name=\"c" + std::to_string(i + 1) + "\"/></command>";
    const auto table = TableOf({Commands(body)});
    SoundList sounds;
    // Reaching the bound is no failure: the result is still true and the sounds gathered so far
    // stay.
    EXPECT_TRUE(table->ExpandCommand(u"c0", sounds));
    // Each level says one sound, so the size of the list is the number of levels expanded.
    EXPECT_EQ(sounds.size(), speechnav::kMaxSpeechNesting);

    // A command that names a sub-command ten times on every level fans out
    // without end: the walk is cut off.
    std::string fan;
    // Sixteen levels fit within the nesting bound, so that bound cannot end this walk. Level n
    // would be expanded 10^n times, which makes 10^15 expansions of f15 alone; the limit on
    // visited items has to stop it.
    for (int i = 0; i < 16; i++)
    {
        fan += "<command id=\"f" + std::to_string(i) + "\"><sound name=\"s\"/>";
        for (int k = 0; k < 10; k++)
            fan += "<command name=\"f" + std::to_string(i + 1) + "\"/>";
        fan += "</command>";
    }
    const auto fanTable = TableOf({Commands(fan)});
    SoundList many;
    EXPECT_TRUE(fanTable->ExpandCommand(u"f0", many));
    // An upper limit is all that can be asked, since part of the walk is spent on references that
    // say nothing themselves.
    EXPECT_LE(many.size(), speechnav::kMaxSpeechItemVisits);
}

TEST(SpeechTable, ReadsItemsAndLengthsAsTheFilesGiveThem)
{
    const auto table = TableOf({
        // Items before any command element have nothing to join.
        Commands(R"(<command><sound name="lost"/></command>
                    <command id="both"><sound name="speaker" extra="1" name2="n"/><command name="sub" k="v"/>
                                        <other name="ignored"/></command>
                    <command id="nameless"><sound/></command>)"),
        Commands(R"(<command id="both"><sound name="common"/></command>)"),
        Lengths(R"(<sound id="a" length="1.5"/><sound id="b" length="0.25"/><sound id="a" length="2"/>
                   <sound id="" length="9"/><sound length="9"/><sound id="none"/>
                   <sound id="c" length="  0.1"/><sound id="d" length="x"/><sound id="e" length="1e1"/>)"),
    });
    const std::vector<speechnav::SpeechItem> items = table->GetItems(u"both");
    // The unknown element "other" makes no item, so the first text gives two and the second text
    // one.
    ASSERT_EQ(items.size(), 3u);
    // The speaker's items first, then those of the common file.
    EXPECT_FALSE(items[0].isCommand);
    EXPECT_EQ(items[0].name, CStr(u"speaker"));
    // Attributes other than "name" become conditions, whatever they are called. The match on
    // "name" is exact, which is why name2 is among them.
    EXPECT_EQ(items[0].conditions, (Params{{u"extra", u"1"}, {u"name2", u"n"}}));
    EXPECT_TRUE(items[1].isCommand);
    EXPECT_EQ(items[1].name, CStr(u"sub"));
    EXPECT_EQ(items[2].name, CStr(u"common"));
    // A sound without a name is kept as an item with an empty name, not dropped.
    ASSERT_EQ(table->GetItems(u"nameless").size(), 1u);
    EXPECT_TRUE(table->GetItems(u"nameless")[0].name.IsEmpty());
    // These are "both" and "nameless". The second text extends "both" instead of adding a command,
    // and the command without an id is not stored.
    EXPECT_EQ(table->GetCommandCount(), 2u);

    struct Case
    {
        const char16_t* name;
        CFixed length;
    };
    const Case cases[] = {
        {u"a", CFixed::FromInt(2)},               // the later length wins
        {u"b", CFixed::FromRaw(1LL << 30)},       // 0.25 exactly
        {u"none", CFixed()},                      // no "length" reads 0
        {u"c", CFixed(0.1)},                      // truncated, as 0.1 * 2^32
        {u"d", CFixed()},                         // not a number
        {u"e", CFixed::FromInt(10)},
        {u"", CFixed()},                          // an empty id stores nothing
        {u"missing", CFixed()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.name));
        // Raw values are compared so that a difference in the last fraction bit shows. The
        // fraction has 32 bits: 0.25 is 2^30.
        EXPECT_EQ(table->GetSoundLength(c.name).raw, c.length.raw);
    }
    // The six are a, b, none, c, d and e. The repeated "a" counts once, the entries with a missing
    // or unreadable length are stored as 0, and the two without a usable id are left out.
    EXPECT_EQ(table->GetLengthCount(), 6u);
    // This needs a table of its own, because in the first one the later length 2 has replaced 1.5.
    // The expected raw value is 1.5 * 2^32 = 3 * 2^31.
    const auto exact = TableOf({Lengths(R"(<sound id="a" length="1.5"/>)")});
    EXPECT_EQ(exact->GetSoundLength(u"a").raw, 3LL << 31);
    // A repeated sound counts each time and a missing one as 0: 2 + 0.25 + 0 + 2 = 4.25.
    EXPECT_EQ(table->SumSoundLengths(Sounds({u"a", u"b", u"missing", u"a"})).raw, CFixed(4.25).raw);
}

TEST(SpeechTable, SentencesKeepTwoLongPartsAndStopAtAnUnknownCommand)
{
    const auto table = TableOf({
        Commands(R"(<command id="two"><sound name="t1"/><sound name="t2"/></command>
                    <command id="three"><sound name="h1"/><sound name="h2"/><sound name="h3"/></command>
                    <command id="one"><sound name="o" k="v"/><sound name="p" k="w"/></command>
                    <command id="none"/>)"),
        Lengths(R"(<sound id="t1" length="1"/><sound id="t2" length="2"/><sound id="h1" length="0.5"/>
                   <sound id="o" length="0.25"/><sound id="p" length="4"/>)"),
    });
    // The two values pick different items of the command "one": v gives "o" with length 0.25, w
    // gives "p" with length 4. Each is a part of a single sound.
    const Params v{{u"k", u"v"}};
    const Params w{{u"k", u"w"}};
    struct Case
    {
        const char* what;
        Sentence sentence;
        bool built;
        SoundList sounds;
        // The sums are written part by part. Totals such as 3.75 are exact in binary, so the raw
        // comparison needs no tolerance.
        double length;
    };
    // A part with more than one sound is long, and nothing is taken after the second long part. In
    // the third case "two" is the first long part, "one" and "none" do not count, "three" is the
    // second, and the closing "two" is dropped. The length still includes that dropped part: 3 + 4
    // + 0 + 0.5 + 3 = 10.5.
    const Case cases[] = {
        {"2, 3, 1 sounds: the third part is dropped",
         {Part(u"two"), Part(u"three"), Part(u"one", v)}, true,
         Sounds({u"t1", u"t2", u"h1", u"h2", u"h3"}), 3 + 0.5 + 0.25},
        {"1, 1, 1 sounds: all three", {Part(u"one", v), Part(u"one", w), Part(u"one", v)}, true,
         Sounds({u"o", u"p", u"o"}), 4.5},
        {"short parts between long ones", {Part(u"two"), Part(u"one", w), Part(u"none"), Part(u"three"), Part(u"two")},
         true, Sounds({u"t1", u"t2", u"p", u"h1", u"h2", u"h3"}), 3 + 4 + 0.5 + 3},
        {"an unknown command: false, the sounds before it kept",
         {Part(u"one", v), Part(u"unknown"), Part(u"two")}, false, Sounds({u"o"}), 0.25 + 3},
        {"empty", {}, true, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoundList sounds;
        EXPECT_EQ(table->BuildSentence(c.sentence, sounds, false), c.built);
        // When building stops at an unknown command, the sounds of the parts before it stay in the
        // list, so the list is checked for a false result as well.
        EXPECT_EQ(sounds, c.sounds);
        // The length counts every part, unknown ones as 0.
        EXPECT_EQ(table->GetSentenceLength(c.sentence).raw, CFixed(c.length).raw);
    }
}

namespace
{
// The four files in packs laid out as a voice package and the common pack
// are, mounted and linked as the voice mounting does.
class VoiceTree
{
public:
    void Mount(const char16_t* at, const std::map<std::string, std::string>& files)
    {
        PackWriter pack;
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // the tree as it stands.
        for (const auto& [path, bytes] : files)
            ASSERT_TRUE(pack.AddFile(path, bytes)) << pack.Error();
        std::vector<uint8_t> image;
        ASSERT_TRUE(pack.Build(image));
        // Whatever is mounted at this path goes first, so a test can call Mount again with other
        // files. The links are made once, by path, and lead to the new pack without another call
        // to Link.
        m_fs.Remove(at);
        ASSERT_EQ(m_fs.MountPack(at, new fsys::CMemoryStream(image.data(), image.size())), fsys::PackResult::Ok);
    }
    // The names ending in _xml lead to the root of a pack, where its XML files lie; the other two
    // lead to its sounds folder.
    void Link()
    {
        m_fs.AddLink(u"spx", u"/speechnav/snd");
        m_fs.AddLink(u"spx_xml", u"/speechnav");
        m_fs.AddLink(u"spxUNI", u"/speechnavUNI/snd");
        m_fs.AddLink(u"spxUNI_xml", u"/speechnavUNI");
    }
    fsys::CFileSystem& Fs() { return m_fs; }

private:
    fsys::CFileSystem m_fs;
};
} // namespace

TEST(SpeechTable, LoadsTheFourFilesOfTheMountedPacksInOrder)
{
    VoiceTree tree;
    tree.Mount(u"/speechnav", {{"speech.xml", Commands(R"(<command id="j"><sound name="speaker"/></command>)")},
                               {"len.xml", Lengths(R"(<sound id="speaker" length="1"/><sound id="chime" length="5"/>)")},
                               {"id.tag", "English (Test)"},
                               {"snd/speaker.adpcm", "x"}});
    tree.Mount(u"/speechnavUNI", {{"uni.xml", Commands(R"(<command id="j"><sound name="chime"/></command>
                                                          <command id="chime"><sound name="chime"/></command>)")},
                                  {"len.xml", Lengths(R"(<sound id="chime" length="0.5"/>)")}});
    tree.Link();
    CSpeechTable table;
    speechnav::SpeechLoadReport report = table.LoadSpeechTable(&tree.Fs());
    // Two XML files come from each pack; id.tag and the sound file are not counted.
    EXPECT_EQ(report.filesRead, 4u);
    EXPECT_TRUE(report.errors.empty());
    SoundList sounds;
    EXPECT_TRUE(table.ExpandCommand(u"j", sounds));
    // Both packs define "j" and their items are joined. The order shows that the voice's file was
    // read before the common one.
    EXPECT_EQ(sounds, Sounds({u"speaker", u"chime"}));
    // The common pack's lengths come last and win.
    EXPECT_EQ(table.GetSoundLength(u"chime").raw, CFixed(0.5).raw);

    // A reload starts from an empty table: a file that went away takes its
    // commands along. One file missing and one malformed: the error is
    // reported and what the others hold (and what came before the fault) is
    // loaded.
    tree.Mount(u"/speechnavUNI", {{"uni.xml", Commands(R"(<command id="u"><sound name="ok"/></command><command id="broken">)")}});
    report = table.LoadSpeechTable(&tree.Fs());
    // The new common pack has no len.xml, which leaves three. The malformed uni.xml still counts
    // as read.
    EXPECT_EQ(report.filesRead, 3u);
    ASSERT_EQ(report.errors.size(), 1u);
    // The message names the file by its link path and then the line of the fault; what follows the
    // line number is left open.
    EXPECT_NE(report.errors[0].find("spxUNI_xml/uni.xml:1:"), std::string::npos) << report.errors[0];
    sounds.clear();
    EXPECT_TRUE(table.ExpandCommand(u"j", sounds));
    EXPECT_EQ(sounds, Sounds({u"speaker"}));
    sounds.clear();
    EXPECT_TRUE(table.ExpandCommand(u"u", sounds));
    EXPECT_EQ(sounds, Sounds({u"ok"}));
    // The voice's own length of 5 shows again now that no common length overrides it.
    EXPECT_EQ(table.GetSoundLength(u"chime").raw, CFixed::FromInt(5).raw);
    // This command stood only in the old uni.xml, so finding it would mean that the reload had
    // kept old entries.
    EXPECT_FALSE(table.ExpandCommand(u"chime", sounds));

    // Nothing mounted: an empty table.
    fsys::CFileSystem bare;
    // The table is full from the previous load, so the zero counts below also show that a load
    // that finds nothing empties it.
    report = table.LoadSpeechTable(&bare);
    EXPECT_EQ(report.filesRead, 0u);
    EXPECT_EQ(table.GetCommandCount(), 0u);
    EXPECT_EQ(table.GetLengthCount(), 0u);
    table.Clear();
    EXPECT_EQ(table.GetCommandCount(), 0u);
}

// The routing thread asks sentence lengths while the main thread reloads the
// table: every answer is the old table's or the new one's, never a mix.
TEST(SpeechTable, LengthQueriesDuringAReloadSeeOneTableOrTheOther)
{
    VoiceTree tree;
    // Both sounds get the same length, which makes a mix visible: the sum is 2 with the old table
    // and 6 with the new, while one length from each gives 4 and an emptied table gives 0.
    auto mount = [&](const char* length) {
        tree.Mount(u"/speechnav",
                   {{"speech.xml", Commands(R"(<command id="j"><sound name="a"/><sound name="b"/></command>)")},
                    {"len.xml", Lengths(std::string(R"(<sound id="a" length=")") + length + R"("/><sound id="b" length=")"
                                        + length + R"("/>)")}});
    };
    mount("1");
    tree.Link();
    CSpeechTable table;
    // The first load has to finish before the reader starts, or the reader would see the empty
    // table and count its 0 as odd.
    table.LoadSpeechTable(&tree.Fs());
    const Sentence sentence{Part(u"j")};
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!done.load())
        {
            const CFixed length = table.GetSentenceLength(sentence);
            if (length.raw != CFixed::FromInt(2).raw && length.raw != CFixed::FromInt(6).raw)
                odd++;
        }
    });
    for (int i = 0; i < 200; i++)
    {
        // The first round mounts "3" over the initial "1" and the rounds then alternate, so each
        // reload really changes the lengths.
        mount(i % 2 ? "1" : "3");
        table.LoadSpeechTable(&tree.Fs());
    }
    // The flag must be set before the join, since the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
}
