// Ownership, growth, comparison, searching and changing of CStr and CStrA.
#include "core/str.h"

#include <gtest/gtest.h>

#include <map>

namespace
{

i32 Count(const CStrBase& s)
{
    return s.GetBody() ? s.GetBody()->count.load() : 0;
}

} // namespace

TEST(CStrOwnership, EmptyTextsHaveNoBody)
{
    const CStr fromNull(static_cast<const char16_t*>(nullptr));
    const CStr fromEmpty(u"");
    const CStr byDefault;
    for (const CStr* s : {&fromNull, &fromEmpty, &byDefault})
    {
        EXPECT_EQ(s->GetBody(), nullptr);
        EXPECT_EQ(s->GetLength(), 0u);
        EXPECT_EQ(static_cast<const char16_t*>(*s)[0], u'\0');
        EXPECT_FALSE(s->IsNotEmpty());
    }
}

TEST(CStrOwnership, CopySharesAndChangeCopies)
{
    CStr a(u"abc");
    CStr b = a;
    EXPECT_EQ(a.GetBody(), b.GetBody());
    EXPECT_EQ(Count(a), 2);
    b.AppendChar(u'd');
    EXPECT_NE(a.GetBody(), b.GetBody());
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(a, u"abc");
    EXPECT_EQ(b, u"abcd");
}

TEST(CStrOwnership, LockedBodyIsCopiedNotShared)
{
    CStr a(u"text");
    char16_t* buffer = a.GetBuffer(0);
    EXPECT_EQ(Count(a), -1);
    CStr b = a; // a copy of a locked string gets its own body
    EXPECT_NE(b.GetBody(), a.GetBody());
    buffer[0] = u'T';
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(a, u"Text");
    EXPECT_EQ(b, u"text");
}

TEST(CStrOwnership, NestedGetBufferCountsDown)
{
    CStr a(u"x");
    a.GetBuffer(0);
    a.GetBuffer(0);
    EXPECT_EQ(Count(a), -2);
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), -1);
    a.ReleaseBuffer();
    EXPECT_EQ(Count(a), 1);
}

TEST(CStrGrowth, CapacityDoublesFromFirstLength)
{
    CStr s;
    s.SetLength(7);
    EXPECT_EQ(s.GetCapacity(), 7u);
    CStr t;
    t.SetLength(5);
    t.SetLength(6);
    EXPECT_EQ(t.GetCapacity(), 10u);
    t.SetLength(21);
    EXPECT_EQ(t.GetCapacity(), 40u);
    t.SetLength(3);
    EXPECT_EQ(t.GetCapacity(), 40u);
}

TEST(CStrCompare, ByteOrderDiffersFromUnitOrder)
{
    const CStr u0100(u"\u0100");
    const CStr u00ff(u"\u00FF");
    EXPECT_LT(u0100.Compare(u00ff), 0);
    EXPECT_GT(u0100.Compare(u"\u00FF"), 0);
    std::map<CStr, int> m{{u00ff, 1}, {u0100, 2}};
    EXPECT_EQ(m.begin()->first, u0100);
}

TEST(CStrFormat, WideTextAndNumbers)
{
    CStr s;
    s.Format(u"%s\\%s %d %u %0.1lf", CStr(u"dir"), u"file", -5, 7u, 2.25);
    EXPECT_EQ(s, u"dir\\file -5 7 2.2");
}
