// Ownership, growth, comparison, searching and changing of CStr and CStrA.
#include "core/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <unordered_map>

namespace
{

// Checks how CStr and CStrA share, grow, compare, search and change their text. A positive count
// in the body is the number of strings sharing it, a negative one the number of open GetBuffer
// calls, and Count gives 0 when there is no body. The ownership tests compare body pointers and
// counts as well as text, because the text alone can look right after a needless copy or a lost
// reference. The comparing, searching and editing tests mostly run tables of cases, with a trace
// that names the failing row.
i32 Count(const CStrBase& s)
{
    return s.GetBody() ? s.GetBody()->count.load() : 0;
}

// Reduces a comparison result to -1, 0 or 1, so that a test can fix the direction of Compare
// without fixing the size of the number.
int Sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// ------------------------------------------------------------------ ownership

TEST(CStrOwnership, EmptyTextsHaveNoBody)
{
    // The cast selects the text pointer constructor; a null text, an empty text and no text at all
    // must end in the same state. Reading unit 0 still works without a body and gives the
    // terminator.
    const CStr fromNull(static_cast<const char16_t*>(nullptr));
    const CStr fromEmpty(u"");
    const CStr byDefault;
    const CStrA bytesFromEmpty("");
    for (const CStr* s : {&fromNull, &fromEmpty, &byDefault})
    {
        EXPECT_EQ(s->GetBody(), nullptr);
        EXPECT_EQ(s->GetLength(), 0u);
        EXPECT_EQ(static_cast<const char16_t*>(*s)[0], u'\0');
        EXPECT_FALSE(s->IsNotEmpty());
    }
    EXPECT_EQ(bytesFromEmpty.GetBody(), nullptr);
    EXPECT_EQ(bytesFromEmpty.GetData()[0], '\0');
}

TEST(CStrOwnership, BufferConstructionAlwaysMakesABody)
{
    // The form with a count differs from the plain text form here: even a count of 0 gives the
    // string a body of its own.
    const CStr empty(u"abc", 0);
    ASSERT_NE(empty.GetBody(), nullptr);
    EXPECT_EQ(empty.GetLength(), 0u);
    const CStr part(u"abcdef", 3);
    EXPECT_EQ(part, u"abc");
    EXPECT_EQ(Count(part), 1);
}

TEST(CStrOwnership, CopySharesAndChangeCopies)
{
    CStr a(u"abc");
    CStr b = a;
    CStr c;
    c = b;
    EXPECT_EQ(a.GetBody(), c.GetBody());
    EXPECT_EQ(Count(a), 3);
    // The first change is what separates b from the shared body, so the count drops from 3 to 2
    // while b starts its own at 1.
    b.AppendChar(u'd');
    EXPECT_NE(a.GetBody(), b.GetBody());
    EXPECT_EQ(Count(a), 2);
    EXPECT_EQ(Count(b), 1);
    EXPECT_EQ(b.GetCapacity(), 6u); // copied with capacity = length (3), then doubled
    EXPECT_EQ(a, u"abc");
    EXPECT_EQ(b, u"abcd");
    c.Clear();
    EXPECT_EQ(Count(a), 1);
}

TEST(CStrOwnership, EveryChangeLeavesOtherCopiesAlone)
{
    // Every change below gets a string that shares this body, so a method that writes in place
    // without copying first would alter this text as well.
    const CStr original(u"Ab/c");
    using Change = void (*)(CStr&);
    const Change changes[] = {
        [](CStr& s) { s.Append(u"x"); },
        [](CStr& s) { s = u"other"; },
        [](CStr& s) { s.Assign(u"q", 1); },
        [](CStr& s) { s.SetAt(0, u'Z'); },
        [](CStr& s) { s.SetLength(1); },
        [](CStr& s) { s.Reserve(100); },
        [](CStr& s) { s.GetBuffer(0)[0] = u'Z'; s.ReleaseBuffer(); },
        [](CStr& s) { s.MakeUpper(); },
        [](CStr& s) { s.MakeLower(); },
        [](CStr& s) { s.MakeReverse(); },
        [](CStr& s) { s.SlashesToBackslashes(); },
        [](CStr& s) { s.Insert(u'x', 1); },
        [](CStr& s) { s.Delete(0, 2); },
        [](CStr& s) { s.Format(u"%d", 5); },
    };
    int index = 0;
    for (Change change : changes)
    {
        SCOPED_TRACE(index++);
        CStr keep = original;
        // Third owner of the body, next to original and keep. The change may leave the body or
        // keep sharing it, but may not write to it.
        CStr changed = keep;
        change(changed);
        EXPECT_EQ(keep, u"Ab/c");
        EXPECT_EQ(keep.GetBody(), original.GetBody());
    }
    // keep and changed are gone after each round, so any count above 1 means that a change left
    // without giving up its share.
    EXPECT_EQ(Count(original), 1);
}

TEST(CStrOwnership, LockedBodyIsCopiedNotShared)
{
    CStr a(u"text");
    // Locking turns the count from 1 to -1. The caller now holds a raw pointer for writing, so a
    // copy made in this state may not share the body, or the writes would show up in the copy too.
    char16_t* buffer = a.GetBuffer(0);
    EXPECT_EQ(Count(a), -1);
    CStr b = a;
    EXPECT_NE(b.GetBody(), a.GetBody());
    EXPECT_EQ(Count(b), 1);
    // Written after the copy was made: a shows the new letter once released, b keeps the old one.
    buffer[0] = u'T';
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(a, u"Text");
    EXPECT_EQ(b, u"text");
}

TEST(CStrOwnership, AssigningALockedString)
{
    CStr locked(u"locked");
    // Stays locked through the three assignments below, which differ only in what the target owns:
    // nothing, a body of its own, or a shared one.
    locked.GetBuffer(0);

    CStr noBody;
    noBody = locked; // gets a body of its own with a copy
    ASSERT_NE(noBody.GetBody(), nullptr);
    EXPECT_NE(noBody.GetBody(), locked.GetBody());
    EXPECT_EQ(noBody, u"locked");

    // The old text is longer than "locked", so its body has room and no new one is needed.
    CStr unshared(u"a longer old text");
    const CStrData* ownBody = unshared.GetBody();
    unshared = locked; // copied into its own unshared body
    EXPECT_EQ(unshared.GetBody(), ownBody);
    EXPECT_EQ(unshared, u"locked");

    CStr shared(u"shared");
    const CStr other = shared;
    shared = locked; // leaves the shared body, gets a new one
    EXPECT_NE(shared.GetBody(), other.GetBody());
    EXPECT_EQ(Count(other), 1);
    EXPECT_EQ(shared, u"locked");

    // Moving may not take the body here, because the pointer handed out by GetBuffer still refers
    // to it. The move falls back to a copy, and the source keeps its text and its lock.
    CStr moved = std::move(locked); // a locked body stays with its locker
    EXPECT_EQ(Count(locked), -1);
    EXPECT_EQ(moved, u"locked");
    locked.ReleaseBuffer();
    EXPECT_EQ(Count(locked), 1);
}

TEST(CStrOwnership, NestedGetBufferCountsDown)
{
    CStr a(u"x");
    a.GetBuffer(0);
    a.GetBuffer(0);
    // Each GetBuffer goes one lower, and each ReleaseBuffer must match one of them; only the last
    // one brings the count back to 1, where the body can be shared again.
    EXPECT_EQ(Count(a), -2);
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), -1);
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), 1);
}

TEST(CStrOwnership, ClearFreesALockedBody)
{
    CStr a(u"x");
    a.GetBuffer(0);
    a.GetBuffer(0);
    a.Clear(); // leak checking catches a body that is not freed
    EXPECT_EQ(a.GetBody(), nullptr);
    // Goes out of scope while still locked, so the destructor has to free a locked body just as
    // Clear does.
    CStr b(u"y");
    b.GetBuffer(4);
}

TEST(CStrOwnership, MoveTakesTheBody)
{
    CStr a(u"abc");
    const CStrData* body = a.GetBody();
    CStr b = std::move(a);
    // The same address and a count of 1 show that the body changed hands without a copy and
    // without a second owner.
    EXPECT_EQ(b.GetBody(), body);
    EXPECT_EQ(Count(b), 1);
    a = u"again";
    EXPECT_EQ(a, u"again");
    // Releasing the old body before taking the new one would free the text here, as both are the
    // same body.
    b = b; // self-assignment keeps the text
    EXPECT_EQ(b, u"abc");
}

TEST(CStrOwnership, CopiesMayBeDroppedOnDifferentThreads)
{
    const CStr shared(u"shared text");
    // Each thread owns a copy of the string and makes and drops two more in every round. The count
    // comes back to 1 only if raising and lowering it are atomic; a lost update would leave it
    // wrong or free the body early.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [shared]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    CStr copy = shared;
                    CStr another = copy;
                }
            });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(Count(shared), 1);
}

TEST(CStrOwnership, GetAtOutsideTheTextIsCaughtInDebugBuilds)
{
    const CStr s(u"abc");
    EXPECT_EQ(s.GetAt(2), u'c');
    // Index 3 equals the length and is the place of the terminator, so the first index outside the
    // text is the one tested. EXPECT_DEBUG_DEATH expects the process to die only in debug builds;
    // with NDEBUG the statement simply runs.
    EXPECT_DEBUG_DEATH(s.GetAt(3), "");
    CStr t(u"abc");
    EXPECT_DEBUG_DEATH(t.SetAt(3, u'x'), "");
}

// ------------------------------------------------------------------ growth and direct writing

TEST(CStrGrowth, CapacityDoublesFromFirstLength)
{
    CStr s;
    // A first body gets exactly the length asked for, with no spare room.
    s.SetLength(7);
    EXPECT_EQ(s.GetCapacity(), 7u);
    CStr t;
    t.SetLength(5);
    // Growth doubles the old capacity until the length fits: 5 becomes 10 for a length of 6, and
    // 10 goes through 20 to 40 for a length of 21.
    t.SetLength(6);
    EXPECT_EQ(t.GetCapacity(), 10u);
    t.SetLength(21);
    EXPECT_EQ(t.GetCapacity(), 40u);
    // Shrinking keeps the body and its capacity, but has to write a new terminator at index 3.
    t.SetLength(3);
    EXPECT_EQ(t.GetCapacity(), 40u);
    EXPECT_EQ(static_cast<const char16_t*>(t)[3], u'\0');
}

TEST(CStrGrowth, ReserveKeepsText)
{
    CStr s(u"abc");
    // Less than the 3 units already there, so nothing changes. The next call doubles 3 to 6 and
    // then to 12 to hold 10.
    s.Reserve(2);
    EXPECT_EQ(s.GetCapacity(), 3u);
    s.Reserve(10);
    EXPECT_EQ(s.GetCapacity(), 12u);
    EXPECT_EQ(s, u"abc");
    CStr none;
    none.Reserve(5);
    EXPECT_EQ(none.GetCapacity(), 5u);
    EXPECT_EQ(none.GetLength(), 0u);
}

TEST(CStrGrowth, AppendInALoopAllocatesRarely)
{
    CStr s;
    int grows = 0;
    u32 capacity = 0;
    for (int i = 0; i < 10000; ++i)
    {
        s.AppendChar(u'x');
        if (s.GetCapacity() != capacity)
        {
            capacity = s.GetCapacity();
            ++grows;
        }
    }
    EXPECT_EQ(s.GetLength(), 10000u);
    // Starting at 1 and doubling, the capacities are 1, 2, 4 and so on up to 16384, which makes 15
    // growths for 10000 units. Growing by a fixed step would soon pass this bound.
    EXPECT_LE(grows, 15);
}

TEST(CStrBuffer, GetBufferGrowsAndReleaseFindsTheEnd)
{
    CStr s(u"abc");
    char16_t* p = s.GetBuffer(8);
    EXPECT_EQ(s.GetLength(), 8u);
    EXPECT_GE(s.GetCapacity(), 8u);
    // Copies the five letters and the terminator. ReleaseBuffer without a count looks for that
    // zero unit to set the length, which GetBuffer had raised to 8.
    std::memcpy(p, u"hello", 6 * sizeof(char16_t));
    s.ReleaseBuffer();
    EXPECT_EQ(s, u"hello");
    EXPECT_EQ(s.GetLength(), 5u);

    s.GetBuffer(0);
    // With a count there is no search, so the text is cut to 2 units although no zero was written
    // after them.
    s.ReleaseBuffer(2);
    EXPECT_EQ(s, u"he");

    CStr none;
    char16_t* q = none.GetBuffer(0); // a body with room for the terminator
    q[0] = 0;
    none.ReleaseBuffer();
    EXPECT_EQ(Count(none), 1);
    EXPECT_EQ(none.GetLength(), 0u);
}

TEST(CStrBuffer, ReleaseWithoutLockOnlySetsTheLength)
{
    // Reserve, write, ReleaseBuffer(n): the body is not locked, and must not
    // end up with a count of 2.
    CStrA bytes;
    char* p = bytes.Reserve(4);
    // Only the four letters are written, with no zero behind them, so the length has to come from
    // the count given to ReleaseBuffer.
    std::memcpy(p, "wxyz", 4);
    bytes.ReleaseBuffer(4);
    EXPECT_EQ(bytes, "wxyz");
    EXPECT_EQ(Count(bytes), 1);
}

// ------------------------------------------------------------------ comparison

TEST(CStrCompare, ByteOrderOfTheUtf16Text)
{
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        // Only the direction is fixed for this form of Compare, not the size of the number.
        int sign;
    };
    const Case cases[] = {
        {u"", u"", 0},
        {u"", u"a", -1},
        {u"a", u"", 1},
        {u"abc", u"abc", 0},
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"abc", u"ab", 1},
        {u"\u0100", u"\u00FF", -1},          // bytes 00 01 before FF 00
        {u"\u0100", u"\u0001\u0001", -1},    // 00 01 before 01 01
        {u"\u0201", u"\u0102", -1},          // 01 02 before 02 01, unlike code-point order
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.a) << " vs " << CStr(c.b));
        const CStr a(c.a), b(c.b);
        const int expected = c.sign;
        EXPECT_EQ(Sign(a.Compare(b)), expected);
        // The static form with its arguments swapped must give the opposite sign, otherwise sorted
        // containers could not rely on the order.
        EXPECT_EQ(Sign(CStr::Compare(b, a)), -expected);
        EXPECT_EQ(a == b, expected == 0);
        EXPECT_EQ(a != b, expected != 0);
        EXPECT_EQ(a < b, expected < 0);
    }
}

TEST(CStrCompare, UnitOrderAgainstAZeroTerminatedText)
{
    // A plain text pointer is compared by unit value, not by bytes: 0x0100 is above 0x00FF and
    // gives 1, where two CStr with the same texts give a negative result. A null pointer counts as
    // an empty text, and the result is exactly -1, 0 or 1.
    struct Case
    {
        const char16_t* a;
        const char16_t* b;
        int result;
    };
    const Case cases[] = {
        {u"\u0100", u"\u00FF", 1},
        {u"abc", u"abc", 0},
        {u"ab", u"abc", -1},
        {u"abc", u"ab", 1},
        {u"", u"", 0},
        {u"", nullptr, 0},
        {u"a", nullptr, 1},
        {u"\uFFFF", u"\u0001", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.a) << " vs " << CStr(c.b));
        EXPECT_EQ(CStr(c.a).Compare(c.b), c.result);
        EXPECT_EQ(CStr(c.a) == c.b, c.result == 0);
    }
}

TEST(CStrCompare, EmbeddedZeroUnitsCount)
{
    // The length decides where the text ends, not the first zero. Both strings start with "ab",
    // and the two units after that make the first one greater, also against a plain text pointer.
    const CStr a(u"ab\0c", 4);
    const CStr b(u"ab", 2);
    EXPECT_NE(a, b);
    EXPECT_GT(a.Compare(b), 0);
    EXPECT_GT(a.Compare(u"ab"), 0);
}

TEST(CStrCompare, KeysOrderedContainers)
{
    std::map<CStr, int> m;
    m[CStr(u"\u00FF")] = 1;
    m[CStr(u"\u0100")] = 2;
    m[CStr(u"b")] = 3;
    m[CStr()] = 4;
    std::vector<int> order;
    for (const auto& [key, value] : m)
    {
        order.push_back(value);
    }
    // The map sorts by the bytes of the units: the empty key first, then U+0100 as 00 01, b as 62
    // 00 and U+00FF as FF 00.
    EXPECT_EQ(order, (std::vector<int>{4, 2, 3, 1}));

    std::unordered_map<CStr, int> h;
    h[CStr(u"key")] = 7;
    EXPECT_EQ(h.at(CStr(u"key")), 7);
}

// ------------------------------------------------------------------ searching

TEST(CStrFind, ForwardAndBackward)
{
    struct Case
    {
        const char16_t* text;
        char16_t unit;
        // Counted from the front in a forward search, but from the end in a backward one: with 4
        // units and a start of 1 the first unit looked at is index 4 - 1 - 1 = 2. A unit that is
        // not found gives the length, so callers compare the result with GetLength().
        u32 start;
        bool backward;
        u32 expected;
    };
    const Case cases[] = {
        {u"abca", u'a', 0, false, 0},
        {u"abca", u'a', 1, false, 3},
        {u"abca", u'c', 0, false, 2},
        {u"abca", u'x', 0, false, 4},
        {u"abca", u'a', 4, false, 4},
        {u"abca", u'a', 10, false, 10}, // start beyond the length comes back
        {u"", u'a', 0, false, 0},
        {u"abca", u'a', 0, true, 3},
        {u"abca", u'a', 1, true, 0},   // search starts at index 2
        {u"abca", u'b', 2, true, 1},
        {u"abca", u'c', 2, true, 4},   // index 2 is 'b', c lies above
        {u"abca", u'a', 3, true, 0},
        {u"abca", u'a', 4, true, 4},   // nothing left to search
        {u"abca", u'x', 0, true, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.text) << " " << char(c.unit) << " " << c.start << " "
                                        << c.backward);
        EXPECT_EQ(CStr(c.text).Find(c.unit, c.start, c.backward), c.expected);
    }
}

TEST(CStrTokenize, TakesTokensUntilEmpty)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* delimiters;
        std::vector<std::u16string> tokens;
    };
    // In ",,a,,b," the first call skips two commas, returns a and leaves the position at 3. The
    // second returns b and leaves it at 6, and the third finds nothing and leaves it at 7, the
    // length. Without delimiters the whole text is one token.
    const Case cases[] = {
        {u",,a,,b,", u",", {u"a", u"b"}},
        {u"a, b", u" ,", {u"a", u"b"}},
        {u"abc", u",", {u"abc"}},
        {u",,,", u",", {}},
        {u"", u",", {}},
        {u" x y ", u"", {u" x y "}},
        {u" x y ", nullptr, {u" x y "}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.text));
        const CStr text(c.text);
        u32 position = 0;
        for (const std::u16string& expected : c.tokens)
        {
            EXPECT_EQ(text.Tokenize(c.delimiters, position), expected.c_str());
            // Left on the delimiter that ended the token, or at the end.
            const std::u16string_view delimiters(c.delimiters ? c.delimiters : u"");
            EXPECT_TRUE(position == text.GetLength() ||
                        delimiters.find(text.GetAt(position)) != std::u16string_view::npos);
        }
        // An empty result is the sign that the text is used up, and the position then has to stand
        // at the end.
        EXPECT_EQ(text.Tokenize(c.delimiters, position).GetLength(), 0u);
        EXPECT_EQ(position, text.GetLength());
    }
}

TEST(CStrTokenize, PositionStopsOnTheEndingDelimiter)
{
    const CStr text(u"ab;cd");
    u32 position = 0;
    EXPECT_EQ(text.Tokenize(u";", position), u"ab");
    EXPECT_EQ(position, 2u);
    position = 9;
    EXPECT_EQ(text.Tokenize(u";", position).GetLength(), 0u);
    EXPECT_EQ(position, 9u); // beyond the length: unchanged
}

TEST(CStrMid, ClampsToTheText)
{
    const CStr s(u"abcdef");
    EXPECT_EQ(s.Mid(2, 3), u"cde");
    EXPECT_EQ(s.Mid(4), u"ef");
    EXPECT_EQ(s.Mid(4, 100), u"ef");
    EXPECT_EQ(s.Mid(6).GetLength(), 0u);
    EXPECT_EQ(s.Left(2), u"ab");
    EXPECT_EQ(s.Mid(0).GetBody(), s.GetBody()); // whole text: shared
}

// ------------------------------------------------------------------ changing

TEST(CStrAppend, FormsAndAliases)
{
    CStr s;
    s.Append(nullptr);
    s.Append(u"abc", 0);
    EXPECT_EQ(s.GetBody(), nullptr); // appending nothing creates no body
    s += u"ab";
    s += CStr(u"cd");
    s += u'e';
    s.Append(u"fgh", 1);
    EXPECT_EQ(s, u"abcdef");

    s += s; // appending a string to itself doubles it
    EXPECT_EQ(s, u"abcdefabcdef");
    CStr t(u"xyz");
    // Keeps the capacity at exactly 3, so appending "yz" has to move the text to a larger body
    // while the source still points into the old one.
    t.Reserve(3);
    t.Append(t.GetString() + 1); // from its own buffer while growing
    EXPECT_EQ(t, u"xyzyz");
    t = t.GetString() + 2; // assignment from its own buffer
    EXPECT_EQ(t, u"zyz");
    // Source and target overlap in one buffer: the last two units of "zyz" move to its front.
    t.Assign(t.GetString() + 1, 2);
    EXPECT_EQ(t, u"yz");
}

TEST(CStrAppend, JoiningOperators)
{
    const CStr a(u"ab");
    EXPECT_EQ(a + CStr(u"cd"), u"abcd");
    EXPECT_EQ(a + u"cd", u"abcd");
    EXPECT_EQ(u"cd" + a, u"cdab");
    EXPECT_EQ(a + u'!', u"ab!");
    EXPECT_EQ(CStr() + CStr(), u"");
    EXPECT_EQ(a, u"ab");
}

TEST(CStrInsertDelete, Cases)
{
    struct Case
    {
        const char16_t* text;
        // Chooses the method to call; the count is read by op 2 only.
        int op; // 0 insert text, 1 insert unit, 2 delete
        u32 index;
        u32 count;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"abc", 0, 0, 0, u"XYabc"},
        {u"abc", 0, 1, 0, u"aXYbc"},
        {u"abc", 0, 3, 0, u"abcXY"},
        {u"abc", 0, 99, 0, u"abcXY"}, // index clamped to the length
        {u"", 0, 0, 0, u"XY"},
        {u"abc", 1, 1, 0, u"a-bc"},
        {u"abcdef", 2, 1, 2, u"adef"},
        {u"abcdef", 2, 0, 6, u""},
        {u"abcdef", 2, 4, 10, u"abcd"}, // count clamped
        {u"abcdef", 2, 9, 1, u"abcdef"},
        {u"abcdef", 2, 2, 0, u"abcdef"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << CStr(c.text) << " op " << c.op << " at " << c.index);
        CStr s(c.text);
        if (c.op == 0)
        {
            s.Insert(CStr(u"XY"), c.index);
        }
        else if (c.op == 1)
        {
            s.Insert(u'-', c.index);
        }
        else
        {
            s.Delete(c.index, c.count);
        }
        EXPECT_EQ(s, c.expected);
    }
}

TEST(CStrInsertDelete, RestEndsAtTheFirstZeroUnit)
{
    CStr s(u"ab\0cd", 5);
    // The part behind the insertion point is measured up to its first zero unit, so only "b" is
    // carried along and "cd" is lost. The new length is 1 + 1 + 1 = 3, not 6.
    s.Insert(u'X', 1);
    EXPECT_EQ(s.GetLength(), 3u);
    EXPECT_EQ(s, u"aXb");
    CStr t(u"ab\0cd", 5);
    t.Delete(0, 1);
    EXPECT_EQ(t.GetLength(), 1u);
}

TEST(CStrChange, SlashesToBackslashes)
{
    CStr s(u"a/b/c");
    EXPECT_EQ(s.SlashesToBackslashes(), 2u);
    EXPECT_EQ(s, u"a\\b\\c");
    CStr shared(u"no slash");
    const CStr other = shared;
    EXPECT_EQ(shared.SlashesToBackslashes(), 0u);
    // With nothing to replace the string must not copy itself, so it still shares the body with
    // other.
    EXPECT_EQ(shared.GetBody(), other.GetBody());
    EXPECT_EQ(Count(other), 2);
}

TEST(CStrChange, MakeReverseAndSetAt)
{
    CStr s(u"abc");
    s.MakeReverse();
    EXPECT_EQ(s, u"cba");
    s.SetAt(1, u'X');
    EXPECT_EQ(s, u"cXa");
    CStr empty;
    empty.MakeReverse();
    empty.MakeUpper();
    EXPECT_EQ(empty.GetBody(), nullptr);
}

// ------------------------------------------------------------------ CStrA

TEST(CStrA, BytesSignedAndUnsigned)
{
    const CStrA s("a\xE9z");
    // GetAt gives the byte as an unsigned value, while the index operator gives a plain char,
    // which is negative for 0xE9 where char is signed. Find has to match such a char all the same.
    EXPECT_EQ(s.GetAt(1), 0xE9);
    EXPECT_EQ(s[1], static_cast<char>(0xE9));
    EXPECT_LT(s[1], 0);
    EXPECT_EQ(s.Find('\xE9'), 1u);
    EXPECT_EQ(s.Find('z', 2), 2u);
    EXPECT_EQ(s.Find('a', 1), 3u);
    EXPECT_EQ(s.Find('a', 7), 7u);
}

TEST(CStrA, KeepsZeroBytes)
{
    CStrA s;
    // Zero bytes are content here, so both calls need a count; 3 and 2 bytes add up to 5.
    s.Assign("a\0b", 3);
    s.Append("\0c", 2);
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(std::memcmp(s.GetData(), "a\0b\0c", 5), 0);
    CStrA none;
    none.Append("x", 0);
    EXPECT_EQ(none.GetBody(), nullptr);
    none.SetLength(0); // a body with one writable byte
    ASSERT_NE(none.GetBody(), nullptr);
    EXPECT_EQ(none.GetCapacity(), 0u);
    EXPECT_EQ(none.GetData()[0], '\0');
}

TEST(CStrA, CompareBytes)
{
    struct Case
    {
        CStrA a;
        CStrA b;
        int sign;
    };
    const Case cases[] = {
        {CStrA(), CStrA(""), 0},
        {CStrA(), CStrA("a"), -1},
        {CStrA("ab"), CStrA("abc"), -1},
        {CStrA("\x80"), CStrA("\x7F"), 1}, // unsigned bytes
        {CStrA("a\0b", 3), CStrA("a\0c", 3), -1},
        {CStrA("same"), CStrA("same"), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(Sign(c.a.Compare(c.b)), c.sign);
        EXPECT_EQ(c.a == c.b, c.sign == 0);
    }
    EXPECT_TRUE(CStrA("abc") == "abc");
    EXPECT_TRUE("abc" != CStrA("abd"));
}

TEST(CStrA, BufferWithAndWithoutCount)
{
    CStrA s("old");
    char* p = s.GetBuffer(6);
    std::memcpy(p, "ab\0de", 6);
    // Without a count the search stops at the zero byte at index 2, so "de" is dropped. The second
    // round writes the same bytes and keeps all five by giving the count.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "ab");
    p = s.GetBuffer(6);
    std::memcpy(p, "ab\0de", 5);
    s.ReleaseBuffer(5);
    EXPECT_EQ(s.GetLength(), 5u);
    EXPECT_EQ(Count(s), 1);
}

TEST(CStrA, PutU32AtStaysInsideTheText)
{
    CStrA s("abcdefgh");
    const CStrA other = s;
    // The lowest byte goes first, so 01 02 03 04 land at offsets 2 to 5. The body is shared with
    // other at this point and has to be copied before the write.
    EXPECT_TRUE(s.PutU32At(0x04030201u, 2));
    EXPECT_EQ(s, CStrA("ab\x01\x02\x03\x04gh"));
    EXPECT_EQ(other, "abcdefgh");
    EXPECT_TRUE(s.PutU32At(0, 4));
    // Four bytes at offset 4 just fit into 8, at offset 5 they don't. With 0xFFFFFFFE, adding 4 in
    // 32 bits would wrap round to 2 and seem to fit, so the check must not depend on that sum.
    EXPECT_FALSE(s.PutU32At(0, 5));
    EXPECT_FALSE(s.PutU32At(0, 0xFFFFFFFEu));
    EXPECT_EQ(s.GetLength(), 8u);
}

TEST(CStrA, JoinAndMid)
{
    const CStrA a("ab");
    EXPECT_EQ(a + "cd", "abcd");
    EXPECT_EQ("cd" + a, "cdab");
    EXPECT_EQ(a + CStrA("x"), "abx");
    CStrA b = a;
    b += b;
    b += 'z';
    EXPECT_EQ(b, "ababz");
    EXPECT_EQ(b.Mid(1, 2), "ba");
}
