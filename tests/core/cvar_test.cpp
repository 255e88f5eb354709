// Configuration variables: binary and text forms, the registry, the variable
// file (round trip, refusal of damaged files, skipped records), change
// notifications around loading, and crash safety of saving.
#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/cvar.h"
#include "core/cvar_file.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace
{
// Drives configuration variables from single values up to whole files. Constructing a variable
// enters it in the process-wide CVarRegistry, which builds, saves and loads images of the
// variables it holds. Tests therefore put the saved set in an inner scope and create a fresh set
// of the same names afterwards, so that loaded values can only come from the file. AllTypes
// supplies the values, Watcher records signals in order, and CVarTest gives each test its own
// folder and restores the shared notification switch. Damaged images are made by unscrambling,
// patching, recomputing the checksum and scrambling again.
CStr Repeat(char16_t unit, u32 n)
{
    CStr s;
    for (u32 i = 0; i < n; i++)
        s += unit;
    return s;
}

// Takes ints so that values such as 0xFF can stand in a braced list without a narrowing error, and
// appends them one at a time so that zero bytes are kept as data.
CStrA Bytes(std::initializer_list<int> bytes)
{
    CStrA out;
    for (int b : bytes)
        out.AppendChar(static_cast<char>(b));
    return out;
}

// GetBytes yields unsigned bytes, so 0xFE becomes 254 and not -2 and compares equal to the int
// written in an expected list.
std::vector<int> ToInts(const CStrA& bytes)
{
    return std::vector<int>(bytes.GetBytes(), bytes.GetBytes() + bytes.GetLength());
}

// One variable of every class, with values far from their defaults.
struct AllTypes
{
    CBoolCVar flag{u"t.flag", false};
    CIntCVar number{u"t.number", 0};
    CInt64CVar big{u"t.big", 0};
    CStringCVar text{u"t.text"};
    CStringCVar longText{u"t.longText"};
    CIntListCVar ints{u"t.ints"};
    CStringListCVar texts{u"t.texts"};
    CIntCVar after{u"t.after", 0}; // a record behind the long ones

    // The values aim at the places where lengths and widths go wrong: numbers below zero, a number
    // wider than 32 bits, strings on both sides of 255 units, and an empty string in the middle of
    // a list. ExpectFilled repeats these values, so the two must change together.
    void Fill()
    {
        flag.Set(true);
        number.Set(-123456);
        // Both halves of the number are in use; a form that kept only the low 32 bits would come
        // back as 5.
        big.Set((i64(1) << 32) + 5);
        text.Set(u"Stra\u00dfe \u4e2d");
        longText.Set(Repeat(u'x', 300));
        ints.Set({3, -1, std::numeric_limits<i32>::max()});
        texts.Set({CStr(u"a"), CStr(), Repeat(u'y', 255), Repeat(u'\u0416', 1000)});
        after.Set(99);
    }
    void ExpectFilled() const
    {
        EXPECT_TRUE(flag.Get());
        EXPECT_EQ(number.Get(), -123456);
        EXPECT_EQ(big.Get(), (i64(1) << 32) + 5);
        EXPECT_EQ(text.Get(), CStr(u"Stra\u00dfe \u4e2d"));
        EXPECT_EQ(longText.Get(), Repeat(u'x', 300));
        EXPECT_EQ(ints.Get(), (std::vector<i32>{3, -1, std::numeric_limits<i32>::max()}));
        EXPECT_EQ(texts.Get(), (std::vector<CStr>{CStr(u"a"), CStr(), Repeat(u'y', 255), Repeat(u'\u0416', 1000)}));
        EXPECT_EQ(after.Get(), 99);
    }
    void ExpectDefaults() const
    {
        EXPECT_FALSE(flag.Get());
        EXPECT_EQ(number.Get(), 0);
        EXPECT_EQ(big.Get(), 0);
        EXPECT_TRUE(text.Get().IsEmpty());
        EXPECT_TRUE(ints.Get().empty());
        EXPECT_TRUE(texts.Get().empty());
        EXPECT_EQ(after.Get(), 0);
    }
};

// Counts change announcements of the variables it watches.
class Watcher : public CTrackable
{
public:
    void Watch(CVar& var) { CSignal::Connect(var.m_onChanged, MakeDelegate(this, &Watcher::OnChanged)); }
    // Names are stored in the order of the calls, so one comparison checks which variables were
    // announced, how often and in what sequence.
    void OnChanged(CVar& var) { m_seen.push_back(var.GetName()); }
    void OnProgress(u32 index) { m_progress.push_back(index); }
    std::vector<CStr> m_seen;
    std::vector<u32> m_progress;
};

// Turns notifications back on whatever a test does.
class CVarTest : public testing::Test
{
protected:
    // The switch is static and outlives the test. A failed ASSERT returns early, so a test that
    // turned notifications off could otherwise leave them off for the tests after it.
    void TearDown() override { CVar::SetNotificationsEnabled(true); }
    TempDir m_dir;
    std::string File() const { return m_dir.Path("cvars.bin"); }
    // Must agree with MakeTempFileName, which puts a tilde before the file name in the same
    // folder.
    std::string Temp() const { return m_dir.Path("~cvars.bin"); }
};
} // namespace

TEST(CVarForm, BinaryFormsAreExact)
{
    CBoolCVar b(u"", true);
    CIntCVar i(u"", -2);
    CInt64CVar big(u"", (i64(1) << 32) + 5);
    CStringCVar s(u"", u"AB");
    CIntListCVar ints(u"");
    ints.Set({1, 2, 3});
    CStringListCVar texts(u"");
    texts.Set({CStr(u"z")});
    CInt64ListCVar bigs(u"");
    bigs.Set({i64(0x0011223344AA), -1});
    struct Case
    {
        CVar* var;
        u32 typeId;
        std::vector<int> bytes;
    };
    // Numbers are stored low byte first. A string is a 32-bit count of units followed by two bytes
    // per unit, and a list is a 32-bit count followed by its elements. A list's type id is its
    // element's id plus 0x8000, as in 4 for a string and 0x8004 for a string list.
    const Case cases[] = {
        {&b, 1, {1}},
        {&i, 2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {&big, 5, {5, 0, 0, 0, 1, 0, 0, 0}},
        {&s, 4, {2, 0, 0, 0, 'A', 0, 'B', 0}},
        {&ints, 0x8002, {3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}},
        {&texts, 0x8004, {1, 0, 0, 0, 1, 0, 0, 0, 'z', 0}},
        {&bigs, 0x8005, {2, 0, 0, 0, 0xAA, 0x44, 0x33, 0x22, 0x11, 0, 0, 0,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typeId);
        // The buffer starts filled because SaveBinary has to replace its contents; appending would
        // leave the old text in front of the expected bytes.
        CStrA out("old contents");
        c.var->SaveBinary(out);
        EXPECT_EQ(c.var->TypeId(), c.typeId);
        EXPECT_EQ(ToInts(out), c.bytes);
    }
}

TEST(CVarForm, LongStringLoadsBack)
{
    // The lengths around 255 show that the count is a full word with no short form for small
    // strings.
    for (u32 n : {0u, 1u, 254u, 255u, 256u, 5000u})
    {
        SCOPED_TRACE(n);
        CStringCVar from(u"", Repeat(u'\u00e9', n));
        CStrA bytes;
        from.SaveBinary(bytes);
        bytes += Bytes({0x77}); // whatever follows stays unread
        CStringCVar to(u"", u"before");
        u32 pos = 0;
        ASSERT_TRUE(to.LoadBinary(bytes, pos));
        EXPECT_EQ(to.Get(), from.Get());
        // The position moves past the 4-byte count and two bytes per unit, so 255 units end at
        // 514, just before the extra byte.
        EXPECT_EQ(pos, 4 + 2 * n);
    }
}

TEST(CVarForm, ShortBuffersAreRefusedAndChangeNothing)
{
    CBoolCVar b(u"", true);
    CIntCVar i(u"", 7);
    CInt64CVar big(u"", 7);
    CStringCVar s(u"", u"keep");
    CIntListCVar ints(u"");
    ints.Set({7});
    CStringListCVar texts(u"");
    texts.Set({CStr(u"keep")});
    struct Case
    {
        const char* what;
        CVar* var;
        CStrA bytes;
        u32 pos;
    };
    // Each buffer ends inside a different part of a value. The huge length also guards against
    // wrapping: in 32 bits, 4 + 2 * 0xFFFFFFFF comes to 2, which would seem to fit in the six
    // bytes given.
    const Case cases[] = {
        {"bool, nothing", &b, CStrA(), 0},
        {"int, 3 bytes", &i, Bytes({1, 2, 3}), 0},
        {"int, position past the end", &i, Bytes({1, 2, 3, 4}), 9},
        {"int64, 7 bytes", &big, Bytes({1, 2, 3, 4, 5, 6, 7}), 0},
        {"string, length word cut", &s, Bytes({1, 0}), 0},
        {"string, units cut", &s, Bytes({3, 0, 0, 0, 'a', 0, 'b'}), 0},
        {"string, huge length", &s, Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a', 0}), 0},
        {"int list, one of two", &ints, Bytes({2, 0, 0, 0, 1, 0, 0, 0}), 0},
        {"string list, element cut", &texts, Bytes({1, 0, 0, 0, 2, 0, 0, 0, 'a'}), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStr before;
        CStrA beforeBytes;
        c.var->ToString(before);
        c.var->SaveBinary(beforeBytes);
        // LoadBinary advances the position through a reference, so it works on a copy that can be
        // compared with the starting value after the refusal.
        u32 pos = c.pos;
        EXPECT_FALSE(c.var->LoadBinary(c.bytes, pos));
        EXPECT_EQ(pos, c.pos);
        CStrA afterBytes;
        c.var->SaveBinary(afterBytes);
        // Comparing the saved bytes works for lists too, which have no text form. It also catches
        // a list that was cleared or partly filled before the missing element was noticed.
        EXPECT_EQ(afterBytes, beforeBytes);
    }
}

TEST(CVarForm, ListWithCountZeroOrBelowIsEmpty)
{
    // The count is taken as signed. Read as unsigned, -5 would be 4294967291 elements, and the
    // load would have to fail for lack of data.
    for (int count : {0, -5})
    {
        CIntListCVar ints(u"");
        ints.Set({1, 2});
        // Splits the count into four bytes, low byte first, so -5 becomes FB FF FF FF.
        CStrA bytes = Bytes({count & 0xFF, (count >> 8) & 0xFF, (count >> 16) & 0xFF, (count >> 24) & 0xFF});
        u32 pos = 0;
        EXPECT_TRUE(ints.LoadBinary(bytes, pos));
        EXPECT_TRUE(ints.Get().empty());
        EXPECT_EQ(pos, 4u);
    }
}

TEST(CVarForm, TextForms)
{
    struct Case
    {
        const char* what;
        CVar* var;
        const char16_t* input;
        bool accepted;
        const char16_t* result; // ToString afterwards
    };
    CBoolCVar b(u"", true);
    CIntCVar i(u"", 5);
    CInt64CVar big(u"", 0);
    CStringCVar s(u"");
    CIntListCVar list(u"");
    // The rows share their variables and run in order, and a refused input must leave the earlier
    // value standing. The first row therefore still reads true and the empty int text still reads
    // 5, so moving rows can change the expected results.
    const Case cases[] = {
        {"bool refuses a text without t or f", &b, u"no", false, u"true"},
        {"bool F", &b, u"F", true, u"false"},
        {"bool first t or f anywhere", &b, u"setting", true, u"true"},
        {"int empty refused", &i, u"", false, u"5"},
        {"int without digits is 0", &i, u"abc", true, u"0"},
        {"int blanks sign digits", &i, u" \t-12x", true, u"-12"},
        {"int stops at the limit", &i, u"99999999999", true, u"2147483647"},
        {"int stops at the low limit", &i, u"-99999999999", true, u"-2147483648"},
        {"int64 prints all 64 bits", &big, u"4294967301", true, u"4294967301"},
        {"int64 lowest", &big, u"-9223372036854775808", true, u"-9223372036854775808"},
        {"int64 stops at the limit", &big, u"+99999999999999999999", true, u"9223372036854775807"},
        {"string takes anything", &s, u"", true, u""},
        {"list has no text form", &list, u"1", false, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.var->FromString(c.input), c.accepted);
        CStr out;
        c.var->ToString(out);
        EXPECT_EQ(out, CStr(c.result));
    }
}

TEST(CVarRegistry, RegistersOnceAndFindsByExactName)
{
    CIntCVar first(u"t.same", 1);
    CIntCVar second(u"t.same", 2);
    CIntCVar other(u"t.Same", 3);
    CVarRegistry& reg = CVarRegistry::Instance();
    const size_t count = reg.Variables().size();
    reg.Register(&first);
    // The constructor has already entered the variable, so registering it a second time must not
    // add another entry.
    EXPECT_EQ(reg.Variables().size(), count);
    // While two variables of one name are alive, the lookup gives the earlier one. Later tests
    // depend on this when they let the saving variables go out of scope before making new ones.
    EXPECT_EQ(reg.Find(u"t.same"), &first);
    EXPECT_EQ(reg.Find(u"t.Same"), &other);
    EXPECT_EQ(reg.Find(u"t.sam"), nullptr);
    EXPECT_EQ(reg.Find(CStr()), nullptr);
}

TEST(CVarFile, ChecksumAndScrambleAreStable)
{
    // Saved files depend on these values.
    CStrA image = Bytes({34, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0,
                         3, 0, 0, 0, 'a', 0, '.', 0, 'b', 0, 7, 0, 0, 0});
    // The image is a complete file of 34 bytes: a 12-byte header, then one record with 12 bytes of
    // type, value size and name length, 6 bytes for the name a.b and 4 for the value 7. The
    // checksum does not depend on its own word at offset 4, which is why other tests can recompute
    // it while the old one is still there.
    EXPECT_EQ(CVarFileChecksum(image), 0xDB48A96Eu);
    CStrA zeros = Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    CStrA copy = zeros;
    ScrambleCVarImage(zeros);
    EXPECT_EQ(ToInts(zeros),
              (std::vector<int>{0xB3, 0x01, 0x36, 0xCD, 0x79, 0x5B, 0x48, 0x92, 0x29, 0x78, 0x79, 0x57}));
    // Scrambling is its own inverse, so the same call both opens an image for patching and closes
    // it again.
    ScrambleCVarImage(zeros);
    EXPECT_EQ(zeros, copy);
    EXPECT_EQ(copy, Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})); // the copy was not scrambled too
}

TEST(CVarFile, TempFileName)
{
    // The tilde goes after the last slash, which keeps the temporary in the target's folder, so
    // the final rename stays within one directory.
    EXPECT_EQ(MakeTempFileName("/a/b/cvars.bin"), "/a/b/~cvars.bin");
    EXPECT_EQ(MakeTempFileName("cvars.bin"), "~cvars.bin");
    EXPECT_EQ(MakeTempFileName("/cvars.bin"), "/~cvars.bin");
}

TEST_F(CVarTest, SaveLoadRoundTripOfEveryType)
{
    {
        // The scope ends these variables before the loading set is created. If they were still
        // alive, the lookup by name would find them first and the new set would keep its defaults.
        AllTypes vars;
        vars.Fill();
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));
    }
    EXPECT_FALSE(plat::FileExists(Temp()));
    AllTypes vars;
    vars.ExpectDefaults();
    ASSERT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    vars.ExpectFilled();
}

TEST_F(CVarTest, VirtualPathGoesThroughTheLinkedFolder)
{
    fsys::CFileSystem& fs = fsys::CFileSystem::Instance();
    fs.AddLink(u"cvartest", Utf8ToWide(m_dir.Root().c_str(), m_dir.Root().size()));
    {
        AllTypes vars;
        vars.Fill();
        EXPECT_TRUE(CVarRegistry::Instance().Save(u"cvartest/cvars.bin"));
        EXPECT_FALSE(CVarRegistry::Instance().Save(u"cvartest/../cvars.bin")); // no way out of the folder
    }
    EXPECT_TRUE(plat::FileExists(File()));
    AllTypes vars;
    EXPECT_TRUE(CVarRegistry::Instance().Load(u"cvartest/cvars.bin"));
    vars.ExpectFilled();
    // The file system object is shared by the whole process, so the link is taken out again and
    // does not reach later tests.
    fs.Remove(u"cvartest");
}

TEST_F(CVarTest, DamagedFileIsRefusedAndDefaultsKept)
{
    CStrA small;
    {
        CIntCVar number(u"t.number", 5);
        CStringCVar text(u"t.text", u"abc");
        CIntListCVar ints(u"t.ints");
        ints.Set({1, 2});
        // A small image of three variables keeps the loop below short, since that loop loads the
        // image once for each of its bytes.
        small = CVarRegistry::Instance().BuildImage();
    }
    CStrA good;
    {
        AllTypes vars;
        vars.Fill();
        good = CVarRegistry::Instance().BuildImage();
    }
    AllTypes vars;
    // Every single flipped byte, anywhere, is caught.
    for (u32 i = 0; i < small.GetLength(); i++)
    {
        CStrA bad = small;
        // Flips a single bit, the smallest damage possible. The loop also passes over the size,
        // checksum and reserved words in the header, so damage there has to be noticed as well.
        bad.SetAt(i, static_cast<char>(bad.GetAt(i) ^ 0x10));
        ASSERT_FALSE(CVarRegistry::Instance().LoadImage(bad)) << "byte " << i;
    }
    // One byte missing and one byte added both contradict the total size held in the first header
    // word. The cut to 11 bytes below is one short of the header itself.
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(good.Mid(0, good.GetLength() - 1)));
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(good + Bytes({0})));
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(good.Mid(0, 11)));
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(CStrA()));
    // The variables have been alive through the refused loads, so this shows that an image is
    // checked as a whole before its records are applied.
    vars.ExpectDefaults();

    // Through the file: an empty file, a wrong size.
    ASSERT_TRUE(m_dir.WriteFile("cvars.bin", ""));
    EXPECT_FALSE(CVarRegistry::Instance().LoadFile(File()));
    ASSERT_TRUE(m_dir.WriteFile("cvars.bin", std::string(good.GetData(), good.GetLength()) + "x"));
    EXPECT_FALSE(CVarRegistry::Instance().LoadFile(File()));
    EXPECT_FALSE(CVarRegistry::Instance().LoadFile(m_dir.Path("missing.bin")));
    vars.ExpectDefaults();
}

TEST_F(CVarTest, ReservedWordMustBeZero)
{
    CIntCVar v(u"t.v", 1);
    CStrA image = CVarRegistry::Instance().BuildImage();
    // The header words can only be patched in the unscrambled image, so the image is opened here
    // and scrambled again before loading.
    ScrambleCVarImage(image);
    image.PutU32At(1, 8);
    image.PutU32At(CVarFileChecksum(image), 4); // consistent otherwise
    ScrambleCVarImage(image);
    // The image holds 1 for this variable. Setting it to 0 first makes a wrongly applied record
    // visible.
    v.Set(0);
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(image));
    EXPECT_EQ(v.Get(), 0);
}

TEST_F(CVarTest, UnknownRetypedAndTransientRecordsAreSkipped)
{
    {
        CIntCVar gone(u"t.gone", 1);
        CIntCVar retyped(u"t.retyped", 2);
        CIntCVar transient(u"t.transient", 3);
        CIntCVar kept(u"t.kept", 4);
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));
    }
    {
        // Not written either: a transient variable leaves no record.
        CIntCVar transient(u"t.transient", 5);
        transient.SetTransient(true);
        CIntCVar kept(u"t.kept", 6);
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(m_dir.Path("second.bin")));
    }
    // The file has this name with an int's type id 2, while a string has 4. The record is stepped
    // over by its stored size and the load goes on to t.kept.
    CStringCVar retyped(u"t.retyped", u"text");
    CIntCVar transient(u"t.transient", 0);
    CIntCVar kept(u"t.kept", 0);
    transient.SetTransient(true);
    EXPECT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    EXPECT_EQ(retyped.Get(), CStr(u"text"));
    EXPECT_EQ(transient.Get(), 0);
    EXPECT_EQ(kept.Get(), 4);

    // No longer transient, the variable would now accept a record. That it stays 0 instead of
    // becoming 5 proves that the second file holds none for it.
    transient.SetTransient(false);
    EXPECT_TRUE(CVarRegistry::Instance().LoadFile(m_dir.Path("second.bin")));
    EXPECT_EQ(transient.Get(), 0);
    EXPECT_EQ(kept.Get(), 6);
}

TEST_F(CVarTest, BadRecordStopsTheLoadAfterEarlierRecords)
{
    CIntCVar first(u"t.first", 1);
    CStringCVar second(u"t.second", u"x");
    CIntCVar third(u"t.third", 3);
    CStrA image = CVarRegistry::Instance().BuildImage();
    // Claim a wrong value size for the string: its reader then falls short.
    ScrambleCVarImage(image);
    // Records start right after the 12-byte header.
    u32 pos = 12;
    for (;;)
    {
        // A record opens with three 32-bit words: type id at 0, value size at 4 and name length in
        // units at 8. The name and then the value follow. The low 16 bits of the two lengths are
        // enough for these short records.
        const u8* p = image.GetBytes() + pos;
        const u32 size = p[4] | (p[5] << 8);
        const u32 nameLength = p[8] | (p[9] << 8);
        CStr name;
        for (u32 u = 0; u < nameLength; u++)
            name += static_cast<char16_t>(p[12 + 2 * u] | (p[13 + 2 * u] << 8));
        if (name == CStr(u"t.second"))
        {
            // The count goes from 1 to 9 while the record's own size stays 6. Nine units need 18
            // bytes, and the t.third record behind it would supply them, so the load fails only if
            // the reader is held to its own record.
            image.SetAt(pos + 12 + 2 * nameLength, 9); // the string's length word
            break;
        }
        // Steps over the head, the name and the value. The loop has no other end, so t.second has
        // to be in the image.
        pos += 12 + 2 * nameLength + size;
    }
    // Without a matching checksum the image would be refused as damaged before its records were
    // looked at.
    image.PutU32At(CVarFileChecksum(image), 4);
    ScrambleCVarImage(image);
    first.Set(0);
    second.Set(u"y");
    third.Set(0);
    EXPECT_FALSE(CVarRegistry::Instance().LoadImage(image));
    // Records applied before the bad one are kept, with no return to the old values. The bad one
    // leaves its variable alone and the later ones are not reached.
    EXPECT_EQ(first.Get(), 1);
    EXPECT_EQ(second.Get(), CStr(u"y"));
    EXPECT_EQ(third.Get(), 0);
}

TEST_F(CVarTest, NotificationsOffDuringLoadThenAnnouncedOnceByNotifyAll)
{
    {
        AllTypes vars;
        vars.Fill();
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));
    }
    AllTypes loaded;
    Watcher w;
    for (CVar* v : std::initializer_list<CVar*>{&loaded.flag, &loaded.number, &loaded.big, &loaded.text,
                                                 &loaded.longText, &loaded.ints, &loaded.texts, &loaded.after})
        w.Watch(*v);
    CSignal::Connect(CVarRegistry::s_notifyProgress, MakeDelegate(&w, &Watcher::OnProgress));

    CVar::SetNotificationsEnabled(false);
    ASSERT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    loaded.ExpectFilled();
    EXPECT_TRUE(w.m_seen.empty());

    CVar::SetNotificationsEnabled(true);
    CVarRegistry::Instance().NotifyAll();
    // NotifyAll announces in the order of registration, which for these members is the order of
    // their declaration in AllTypes.
    EXPECT_EQ(w.m_seen, (std::vector<CStr>{u"t.flag", u"t.number", u"t.big", u"t.text", u"t.longText",
                                           u"t.ints", u"t.texts", u"t.after"}));
    const size_t registered = CVarRegistry::Instance().Variables().size();
    ASSERT_EQ(w.m_progress.size(), registered);
    EXPECT_EQ(w.m_progress.back(), registered - 1);

    // Setting the current value emits nothing; a change emits once.
    w.m_seen.clear();
    loaded.number.Set(-123456);
    loaded.text.Set(u"Stra\u00dfe \u4e2d");
    loaded.number.Set(1);
    EXPECT_EQ(w.m_seen, (std::vector<CStr>{u"t.number"}));
}

TEST_F(CVarTest, ParentIsNotifiedAfterTheChild)
{
    CIntCVar parent(u"t.parent");
    CIntCVar child(u"t.child");
    child.SetParent(&parent);
    Watcher w;
    w.Watch(child);
    w.Watch(parent);
    child.Set(5);
    EXPECT_EQ(w.m_seen, (std::vector<CStr>{u"t.child", u"t.parent"}));
}

TEST_F(CVarTest, LoadProgressCountsFoundRecords)
{
    CIntCVar a(u"t.a", 1);
    CStrA image;
    {
        CIntCVar gone(u"t.gone", 1);
        CStringCVar b(u"t.b", u"x");
        image = CVarRegistry::Instance().BuildImage();
    }
    CIntCVar b(u"t.b", 0); // retyped: found, not read
    Watcher w;
    CConnectionPtr c = CSignal::Connect(CVarRegistry::s_loadProgress, MakeDelegate(&w, &Watcher::OnProgress));
    EXPECT_TRUE(CVarRegistry::Instance().LoadImage(image));
    c.Disconnect();
    // The image holds t.a, t.gone and t.b in that order. The unknown t.gone is not counted, so
    // t.b, the third record, is reported as 1 and not 2.
    EXPECT_EQ(w.m_progress, (std::vector<u32>{0, 1}));
}

TEST_F(CVarTest, StaleTempFileIsRemovedAndTheRealFileWins)
{
    {
        AllTypes vars;
        vars.Fill();
        ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));
    }
    AllTypes vars;
    ASSERT_TRUE(m_dir.WriteFile("~cvars.bin", "half a save"));
    EXPECT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    vars.ExpectFilled();
    EXPECT_FALSE(plat::FileExists(Temp()));

    // A temporary without a real file: nothing to load, and it goes too.
    AllTypes fresh;
    ASSERT_TRUE(m_dir.WriteFile("~other.bin", "x"));
    EXPECT_FALSE(CVarRegistry::Instance().LoadFile(m_dir.Path("other.bin")));
    EXPECT_FALSE(plat::FileExists(m_dir.Path("~other.bin")));
}

TEST_F(CVarTest, SaveIntoMissingFolderFailsCleanly)
{
    CIntCVar v(u"t.v", 1);
    EXPECT_FALSE(CVarRegistry::Instance().SaveFile(m_dir.Path("no/such/cvars.bin")));
}

namespace
{
// SIGKILL cannot be caught, so no destructor, handler or buffer flush runs, which makes the child
// stop as abruptly as in a real kill.
void KillSelf()
{
    raise(SIGKILL);
}
}

TEST_F(CVarTest, ProcessKilledBeforeTheRenameLeavesALoadableFile)
{
    AllTypes vars;
    vars.Fill();
    ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));

    // The child gets its own copy of the variables and the registry, so its changes reach the
    // parent only through the files on disk.
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        // The child changes everything and dies with the new file written but
        // not yet in place.
        vars.number.Set(1);
        vars.texts.Set({});
        // Set after the fork and therefore only in the child; the parent's own save further down
        // runs without the hook.
        CVarRegistry::s_beforeReplace = &KillSelf;
        CVarRegistry::Instance().SaveFile(File());
        // If the hook were not called, _exit would end the child without running the test
        // framework's remaining code or the destructor of the folder it shares with the parent.
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Tells the intended kill apart from an ordinary exit with status 0, which would mean that the
    // save ran to its end.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_TRUE(plat::FileExists(Temp())); // the interrupted save's temporary

    // Overwrites the number so that -123456 can only come from the file, while the child's
    // unfinished save would have given 1.
    vars.number.Set(0);
    EXPECT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    EXPECT_EQ(vars.number.Get(), -123456);
    EXPECT_EQ(vars.texts.GetSize(), 4u);
    EXPECT_FALSE(plat::FileExists(Temp()));

    // The next save goes through and replaces the file.
    vars.number.Set(2);
    ASSERT_TRUE(CVarRegistry::Instance().SaveFile(File()));
    vars.number.Set(0);
    EXPECT_TRUE(CVarRegistry::Instance().LoadFile(File()));
    EXPECT_EQ(vars.number.Get(), 2);
}
