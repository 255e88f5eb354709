// CStr and CStrA: body ownership, growth, reading and changing. Both string
// types run the same body code, written once over the unit type.
#include "core/str.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "core/case_table.h"
#include "core/text_convert.h"

namespace
{

// Read by strings without a body; zero as a byte and as a 16-bit unit.
alignas(char16_t) const char kEmptyText[sizeof(char16_t)] = {0, 0};

// Prints one line and aborts the process. It never returns, so callers need no failure path after
// it, and no exception reaches the string's user.
[[noreturn]] void TooLong()
{
    std::fputs("string length limit exceeded\n", stderr);
    std::abort();
}

// The body and its text buffer are two allocations: the buffer comes from ::operator new in
// Allocate and has to go back through ::operator delete.
void FreeBody(CStrData* d)
{
    ::operator delete(d->buffer);
    delete d;
}

// Drops one owner of a body: a locked body has only its locker and goes at
// once; a shared one goes with its last owner.
void ReleaseBody(CStrData* d)
{
    if (!d)
    {
        return;
    }
    // A sole owner (count 1 or locked) needs no atomic decrement: nobody
    // else can reach the body to raise its count.
    const i32 count = d->count.load(std::memory_order_acquire);
    // The decrement runs only when the count was above 1. If two owners of a count-2 body let go
    // together, both may read 2, but fetch_sub gives 2 to one and 1 to the other, so just one of
    // them frees the body.
    if (count == 1 || count < 0 || d->count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        FreeBody(d);
    }
}

// True when the text may be changed in place: count 1 is a sole owner, a negative count is locked.
// The acquire load pairs with the decrement in ReleaseBody, so a former owner's accesses are
// finished before this one writes.
bool IsExclusive(const CStrData* d)
{
    const i32 count = d->count.load(std::memory_order_acquire);
    return count == 1 || count < 0;
}

// Tells whether a source text lies in the buffer that is about to be changed or replaced.
// Addresses are compared as integers because the two pointers may belong to unrelated objects. The
// upper bound is inclusive: the slot at capacity, kept for the terminator, is part of the buffer
// too.
bool PointsInto(const void* p, const CStrData* d, size_t unitSize)
{
    if (!d || !p)
    {
        return false;
    }
    const auto addr = reinterpret_cast<std::uintptr_t>(p);
    const auto begin = reinterpret_cast<std::uintptr_t>(d->buffer);
    return addr >= begin && addr <= begin + size_t(d->capacity) * unitSize;
}

// The body operations, over the unit type (char16_t or char).
template<class Unit>
struct Body
{
    static Unit* Units(CStrData* d) { return static_cast<Unit*>(d->buffer); }

    // The capacity leaves out the terminating 0, so one more unit is allocated. The widening to
    // size_t comes before the addition, which keeps the sum from wrapping in 32 bits.
    static Unit* Allocate(u32 capacity)
    {
        return static_cast<Unit*>(::operator new((size_t(capacity) + 1) * sizeof(Unit)));
    }

    // A new body of count 1 with room for capacity units and length 0.
    static CStrData* New(u32 capacity)
    {
        CStrData* d = new CStrData;
        d->buffer = Allocate(capacity);
        d->capacity = capacity;
        Units(d)[0] = 0;
        return d;
    }

    // The capacity is exactly n, with no spare room. With n of 0 the text is not read, so it may
    // be null.
    static CStrData* NewCopy(const Unit* text, u32 n)
    {
        CStrData* d = New(n);
        if (n)
        {
            std::memcpy(d->buffer, text, size_t(n) * sizeof(Unit));
        }
        d->length = n;
        Units(d)[n] = 0;
        return d;
    }

    // Capacity step 2 of the growth rule: n when empty, else doubled until
    // it holds n.
    static u32 GrownCapacity(u32 capacity, u32 n)
    {
        if (n > CStrBase::kMaxLength)
        {
            TooLong();
        }
        if (capacity == 0)
        {
            return n;
        }
        // 64 bits wide so that doubling cannot wrap and loop forever. Capacity 4 asked for 10 goes
        // 4, 8, 16 and gives 16; when the doubled value passes kMaxLength, exactly n is taken
        // instead.
        u64 c = capacity;
        while (c < n)
        {
            c *= 2;
        }
        return c > CStrBase::kMaxLength ? n : u32(c);
    }

    // Makes room for n units and leaves the length alone. The new buffer is allocated before the
    // old one is touched, so a throwing allocation leaves the body as it was. Only length units
    // are copied, without the terminator, which Resize and Reserve write afterwards. Pointers into
    // the old buffer are invalid once it has grown.
    static void Grow(CStrData* d, u32 n)
    {
        if (n <= d->capacity && d->buffer)
        {
            return;
        }
        const u32 capacity = GrownCapacity(d->capacity, n);
        Unit* buffer = Allocate(capacity);
        if (d->buffer)
        {
            std::memcpy(buffer, d->buffer, size_t(d->length) * sizeof(Unit));
        }
        ::operator delete(d->buffer);
        d->buffer = buffer;
        d->capacity = capacity;
    }

    // The growth rule: sets the length of an unshared or locked body.
    static void Resize(CStrData* d, u32 n)
    {
        assert(IsExclusive(d));
        Grow(d, n);
        d->length = n;
        // Only the terminator is written. When the text gets longer, the units between the old and
        // the new length hold whatever the buffer held, and the caller has to fill them.
        Units(d)[n] = 0;
    }

    static void Reserve(CStrData* d, u32 n)
    {
        assert(IsExclusive(d));
        Grow(d, n);
        // Grow does not carry the terminator into a new buffer, so it is written again at the
        // unchanged length.
        Units(d)[d->length] = 0;
    }

    // Run before each change in place: afterwards the body exists and is either unshared or
    // locked. A locked body is left as it is, since it has one owner already. A shared one is
    // copied with a capacity equal to its length, so reserved room is not carried over.
    static void MakeUnique(CStrData*& d)
    {
        if (!d)
        {
            d = New(0);
        }
        else if (d->count.load(std::memory_order_acquire) > 1)
        {
            CStrData* copy = NewCopy(Units(d), d->length);
            ReleaseBody(d);
            d = copy;
        }
    }

    // Copy construction and assignment: share, unless the source is locked,
    // in which case its text is copied (into the target's own body when that
    // one is unshared).
    static void CopyFrom(CStrData*& target, CStrData* source)
    {
        if (target == source)
        {
            return;
        }
        if (source && source->count.load(std::memory_order_acquire) < 0)
        {
            // Reuses the target's buffer when it is large enough, and thereby saves an allocation.
            // Resize has set the terminator, so only the units are copied.
            if (target && IsExclusive(target))
            {
                Resize(target, source->length);
                std::memcpy(target->buffer, source->buffer, size_t(source->length) * sizeof(Unit));
            }
            else
            {
                ReleaseBody(target);
                target = NewCopy(Units(source), source->length);
            }
            return;
        }
        if (source)
        {
            // Relaxed order is enough here: the source holds a reference during the call, so the
            // count cannot fall to zero meanwhile.
            source->count.fetch_add(1, std::memory_order_relaxed);
        }
        ReleaseBody(target);
        target = source;
    }

    // A move takes the body over, except a locked one, which stays with its
    // locker (the caller may still be writing into it).
    static void MoveFrom(CStrData*& target, CStrData*& source)
    {
        // Covers self-move, two empty strings and two strings sharing one body. In the last case
        // the source keeps its reference, so a moved-from string is not always empty.
        if (target == source)
        {
            return;
        }
        if (source && source->count.load(std::memory_order_relaxed) < 0)
        {
            CopyFrom(target, source);
            return;
        }
        ReleaseBody(target);
        target = source;
        source = nullptr;
    }

    // Replaces the text with n units; the text may lie in d's own buffer.
    static void Assign(CStrData*& d, const Unit* text, u32 n)
    {
        MakeUnique(d);
        // MakeUnique has run, so a text in a formerly shared body now lies outside d and takes the
        // plain copy below.
        if (n && PointsInto(text, d, sizeof(Unit)))
        {
            // The move must come before Resize, whose terminator could overwrite units still to be
            // read. Taking 3 units from index 2 of "abcdef", Resize would first write 0 at index
            // 3, over the "d". The ranges may overlap, hence memmove.
            std::memmove(d->buffer, text, size_t(n) * sizeof(Unit));
            Resize(d, n);
            return;
        }
        Resize(d, n);
        if (n)
        {
            std::memcpy(d->buffer, text, size_t(n) * sizeof(Unit));
        }
    }

    // Appends n units; the text may lie in d's own buffer (s += s).
    static void Append(CStrData*& d, const Unit* text, u32 n)
    {
        // Returning before MakeUnique means that appending nothing neither creates a body nor
        // copies a shared one.
        if (n == 0)
        {
            return;
        }
        MakeUnique(d);
        const u32 oldLength = d->length;
        // The sum is taken in 64 bits, so two large lengths cannot wrap to a small one and slip
        // under the limit.
        if (u64(oldLength) + n > CStrBase::kMaxLength)
        {
            TooLong();
        }
        if (PointsInto(text, d, sizeof(Unit)))
        {
            // Resize may free the buffer the text lies in, so its position is kept as an offset
            // and turned back into a pointer afterwards.
            const size_t offset = size_t(text - Units(d));
            Resize(d, oldLength + n);
            text = Units(d) + offset;
        }
        else
        {
            Resize(d, oldLength + n);
        }
        std::memmove(Units(d) + oldLength, text, size_t(n) * sizeof(Unit));
    }

    // Hands out writable units and locks the body, so later copies take their own text instead of
    // sharing what the caller is writing. The text is lengthened to n units if shorter, never cut.
    // Each call needs a matching ReleaseBuffer.
    static Unit* GetBuffer(CStrData*& d, u32 n)
    {
        MakeUnique(d);
        if (d->length < n)
        {
            Resize(d, n);
        }
        const i32 count = d->count.load(std::memory_order_relaxed);
        // Locks nest as negative counts: the first call turns 1 into -1, a second gives -2.
        // ReleaseBuffer steps back from -2 to -1 and then to 1, so the count never passes through
        // 0.
        d->count.store(count == 1 ? -1 : count - 1, std::memory_order_relaxed);
        return Units(d);
    }

    // Sets the length and unlocks. Called on a body that was only reserved
    // (count 1), it sets the length and leaves the count alone.
    static void ReleaseBuffer(CStrData* d, u32 n)
    {
        if (!d)
        {
            return;
        }
        const i32 count = d->count.load(std::memory_order_acquire);
        if (count > 1)
        {
            assert(!"ReleaseBuffer on a shared string");
            return;
        }
        assert(n <= d->capacity);
        // The length is capped at the capacity, so Resize never reallocates a buffer that is
        // already there.
        Resize(d, std::min(n, d->capacity));
        if (count < 0)
        {
            d->count.store(count == -1 ? 1 : count + 1, std::memory_order_relaxed);
        }
    }

    // The number of units before the first 0, within the capacity.
    static u32 TerminatedLength(const CStrData* d)
    {
        const Unit* units = static_cast<const Unit*>(d->buffer);
        u32 n = 0;
        // The scan is bounded by the capacity, not by the length, because the caller may have
        // written past the old length into reserved room.
        while (n < d->capacity && units[n] != 0)
        {
            ++n;
        }
        return n;
    }

    static int CompareBytes(const CStrData* a, const CStrData* b);
};

template<>
int Body<char16_t>::CompareBytes(const CStrData* a, const CStrData* b)
{
    // Byte order of the UTF-16 little-endian text.
    const u32 n = std::min(a->length, b->length);
    const auto* x = static_cast<const char16_t*>(a->buffer);
    const auto* y = static_cast<const char16_t*>(b->buffer);
    if constexpr (std::endian::native == std::endian::little)
    {
        // memcmp looks at the low byte of each unit first, so U+0100 (bytes 00 01) sorts before
        // U+0001 (bytes 01 00). Compare with a plain char16_t pointer goes by unit value and
        // orders these two the other way round; both agree on what is equal.
        const int r = std::memcmp(x, y, size_t(n) * sizeof(char16_t));
        if (r != 0)
        {
            return r < 0 ? -1 : 1;
        }
    }
    else
    {
        for (u32 i = 0; i < n; ++i)
        {
            if (x[i] != y[i])
            {
                // Gives the little-endian order on a big-endian machine: the low bytes decide, and
                // the high bytes count only when the low ones match.
                const u16 lx = x[i] & 0xFF, ly = y[i] & 0xFF;
                if (lx != ly)
                {
                    return lx < ly ? -1 : 1;
                }
                return (x[i] >> 8) < (y[i] >> 8) ? -1 : 1;
            }
        }
    }
    // With equal units over the common length, the shorter text sorts first.
    return a->length < b->length ? -1 : (a->length > b->length ? 1 : 0);
}

template<>
int Body<char>::CompareBytes(const CStrData* a, const CStrData* b)
{
    const u32 n = std::min(a->length, b->length);
    const int r = std::memcmp(a->buffer, b->buffer, n);
    if (r != 0)
    {
        return r < 0 ? -1 : 1;
    }
    return a->length < b->length ? -1 : (a->length > b->length ? 1 : 0);
}

// Compare(const CStr&) and its byte twin: same body or both empty give 0,
// an empty string sorts first.
template<class Unit>
int CompareBodies(const CStrData* a, const CStrData* b)
{
    if (a == b)
    {
        return 0;
    }
    // A missing body and a body of length 0 count as the same empty text. The returns below also
    // keep CompareBytes from being given a null body.
    const u32 la = a ? a->length : 0;
    const u32 lb = b ? b->length : 0;
    if (la == 0)
    {
        return lb == 0 ? 0 : -1;
    }
    if (lb == 0)
    {
        return 1;
    }
    return Body<Unit>::CompareBytes(a, b);
}

// Counts the units before the terminating 0; null counts as empty. The count is a size_t, so a
// text above the limit ends in TooLong rather than being cut when narrowed to u32.
template<class Unit>
u32 TextLength(const Unit* text)
{
    if (!text)
    {
        return 0;
    }
    size_t n = 0;
    while (text[n] != 0)
    {
        ++n;
    }
    if (n > CStrBase::kMaxLength)
    {
        TooLong();
    }
    return u32(n);
}

// A result below the length means found. A miss gives the length, but a start at or past the end
// comes back unchanged: with length 5 and start 9 the result is 9.
template<class Unit>
u32 ClampedFind(const Unit* units, u32 length, Unit unit, u32 start)
{
    if (start >= length)
    {
        return start;
    }
    for (u32 i = start; i < length; ++i)
    {
        if (units[i] == unit)
        {
            return i;
        }
    }
    return length;
}

// Two-step lookup: the block index names a page for each 256 code points, and a negative entry
// means the block has no mapping. The bound at 0x11000 keeps the index at 0x10F or below.
u32 MapCase(u32 c, const u16 (*pages)[256])
{
    if (c >= 0x11000)
    {
        return c;
    }
    const int page = kCaseBlockIndex[c >> 8];
    if (page < 0)
    {
        return c;
    }
    // Pages hold 16-bit values, so the bits above are kept from the input. For 0x10428, block
    // 0x104 selects the page, entry 0x28 gives the low 16 bits, and 0x10000 is put back on top.
    return (c & ~0xFFFFu) | pages[page][c & 0xFF];
}

} // namespace

// ---------------------------------------------------------------- CStrBase

CStrBase::~CStrBase()
{
    ReleaseBody(m_data);
}

// Gives up the body along with its room. SetLength(0) keeps the capacity of an unshared string
// instead.
void CStrBase::Clear()
{
    ReleaseBody(m_data);
    m_data = nullptr;
}

u32 UnicodeToUpper(u32 codePoint)
{
    return MapCase(codePoint, kUpperCasePages);
}

u32 UnicodeToLower(u32 codePoint)
{
    return MapCase(codePoint, kLowerCasePages);
}

// ---------------------------------------------------------------- CStr

using WideBody = Body<char16_t>;
using ByteBody = Body<char>;

CStr::CStr(const char16_t* text)
{
    const u32 n = TextLength(text);
    if (n)
    {
        m_data = WideBody::NewCopy(text, n);
    }
}

// The text may hold 0 units, since n decides the length. Unlike the constructor above, this one
// creates a body even for an empty or null text.
CStr::CStr(const char16_t* text, u32 n)
{
    m_data = WideBody::NewCopy(text, text ? n : 0);
}

CStr::CStr(const CStr& other)
{
    WideBody::CopyFrom(m_data, other.m_data);
}

CStr::CStr(CStr&& other) noexcept
{
    WideBody::MoveFrom(m_data, other.m_data);
}

CStr& CStr::operator=(const CStr& other)
{
    WideBody::CopyFrom(m_data, other.m_data);
    return *this;
}

CStr& CStr::operator=(CStr&& other) noexcept
{
    WideBody::MoveFrom(m_data, other.m_data);
    return *this;
}

// Null gives an empty text. The body is kept, and so is its capacity when it is not shared.
CStr& CStr::operator=(const char16_t* text)
{
    WideBody::Assign(m_data, text, TextLength(text));
    return *this;
}

void CStr::Assign(const char16_t* text, u32 n)
{
    WideBody::Assign(m_data, text, text ? n : 0);
}

char16_t CStr::GetAt(u32 index) const
{
    assert(index < GetLength());
    return Units()[index];
}

// Never null: without a body it points at a static terminator. The pointer holds only until the
// string is next changed or destroyed.
const char16_t* CStr::GetString() const
{
    return m_data ? Units() : reinterpret_cast<const char16_t*>(kEmptyText);
}

int CStr::Compare(const CStr& other) const
{
    return CompareBodies<char16_t>(m_data, other.m_data);
}

// Walks both texts at once and needs no length for the other one. Null reads as empty. A 0 unit
// inside this string does not end it, so such a string sorts after a text that stops there.
int CStr::Compare(const char16_t* text) const
{
    const char16_t* units = GetString();
    const u32 length = GetLength();
    if (!text)
    {
        text = reinterpret_cast<const char16_t*>(kEmptyText);
    }
    for (u32 i = 0;; ++i)
    {
        const bool thisEnded = i >= length;
        const bool otherEnded = text[i] == 0;
        if (thisEnded || otherEnded)
        {
            return thisEnded == otherEnded ? 0 : (thisEnded ? -1 : 1);
        }
        if (units[i] != text[i])
        {
            return units[i] < text[i] ? -1 : 1;
        }
    }
}

u32 CStr::Find(char16_t unit, u32 start, bool backward) const
{
    const u32 length = GetLength();
    const char16_t* units = GetString();
    if (!backward)
    {
        return ClampedFind(units, length, unit, start);
    }
    if (start >= length)
    {
        return length;
    }
    // Backward, start counts from the end: with length 5 and start 1 the search begins at index 3
    // and runs down to 0. The signed 64-bit index can go below 0, which ends the loop.
    for (i64 i = i64(length) - 1 - start; i >= 0; --i)
    {
        if (units[i] == unit)
        {
            return u32(i);
        }
    }
    return length;
}

// Returns the next run of units that are not delimiters and leaves position just behind it.
// Adjacent delimiters yield no empty tokens. On ",a,b" split at commas, position 0 gives "a" and
// becomes 2, then "b" and becomes 4, then an empty string. With null delimiters the whole
// remainder is one token.
CStr CStr::Tokenize(const char16_t* delimiters, u32& position) const
{
    const u32 length = GetLength();
    if (position >= length)
    {
        return CStr();
    }
    const char16_t* units = GetString();
    auto isDelimiter = [delimiters](char16_t c)
    {
        if (!delimiters)
        {
            return false;
        }
        for (const char16_t* d = delimiters; *d; ++d)
        {
            if (*d == c)
            {
                return true;
            }
        }
        return false;
    };
    while (position < length && isDelimiter(units[position]))
    {
        ++position;
    }
    if (position >= length)
    {
        return CStr();
    }
    const u32 start = position;
    while (position < length && !isDelimiter(units[position]))
    {
        ++position;
    }
    return CStr(units + start, position - start);
}

CStr CStr::Mid(u32 start, u32 count) const
{
    const u32 length = GetLength();
    if (start >= length)
    {
        return CStr();
    }
    // start is below the length here, so the subtraction cannot wrap. With length 5, start 3 and
    // count 10 this leaves 2.
    count = std::min(count, length - start);
    if (start == 0 && count == length)
    {
        // The full range goes through the copy constructor, which shares the body unless it is
        // locked.
        return *this;
    }
    return count ? CStr(Units() + start, count) : CStr();
}

void CStr::Append(const char16_t* text)
{
    WideBody::Append(m_data, text, TextLength(text));
}

void CStr::Append(const char16_t* text, u32 n)
{
    if (text)
    {
        WideBody::Append(m_data, text, n);
    }
}

void CStr::AppendChar(char16_t unit)
{
    WideBody::Append(m_data, &unit, 1);
}

CStr& CStr::operator+=(const char16_t* text)
{
    Append(text);
    return *this;
}

CStr& CStr::operator+=(const CStr& other)
{
    if (other.m_data)
    {
        WideBody::Append(m_data, other.Units(), other.m_data->length);
    }
    return *this;
}

CStr& CStr::operator+=(char16_t unit)
{
    AppendChar(unit);
    return *this;
}

// Builds the result in a separate string and moves it in at the end, so text may be this very
// string. An index past the end appends.
void CStr::Insert(const CStr& text, u32 index)
{
    const u32 length = GetLength();
    index = std::min(index, length);
    const char16_t* units = GetString();
    // Head, the inserted text, then the rest up to its first 0 unit.
    u32 rest = 0;
    while (index + rest < length && units[index + rest] != 0)
    {
        ++rest;
    }
    CStr result;
    // One reservation of the final size spares the three appends below any reallocation.
    result.Reserve(index + text.GetLength() + rest);
    result.Append(units, index);
    result += text;
    result.Append(units + index, rest);
    *this = std::move(result);
}

void CStr::Insert(char16_t unit, u32 index)
{
    Insert(CStr(&unit, 1), index);
}

// Joins the part before index with the part after the removed range, which ends at its first 0
// unit. On "abcdef", index 1 and count 2 keep "a" and "def". The count is cut to what is there, so
// a huge one removes everything from index on.
void CStr::Delete(u32 index, u32 count)
{
    const u32 length = GetLength();
    if (index >= length || count == 0)
    {
        return;
    }
    count = std::min(count, length - index);
    const char16_t* units = Units();
    u32 rest = 0;
    while (index + count + rest < length && units[index + count + rest] != 0)
    {
        ++rest;
    }
    CStr result;
    result.Reserve(index + rest);
    result.Append(units, index);
    result.Append(units + index + count, rest);
    *this = std::move(result);
}

void CStr::SetAt(u32 index, char16_t unit)
{
    assert(index < GetLength());
    // The body may be shared, and a write without this step would show in the other strings.
    // Units() is read afterwards because the body may have been replaced.
    MakeUnique();
    Units()[index] = unit;
}

void CStr::SetLength(u32 n)
{
    WideBody::MakeUnique(m_data);
    WideBody::Resize(m_data, n);
}

// Gives room for n units without changing the length or locking. After writing through the
// pointer, the caller sets the length with ReleaseBuffer or SetLength.
char16_t* CStr::Reserve(u32 n)
{
    WideBody::MakeUnique(m_data);
    WideBody::Reserve(m_data, n);
    return Units();
}

char16_t* CStr::GetBuffer(u32 n)
{
    return WideBody::GetBuffer(m_data, n);
}

// The length becomes the distance to the first 0 unit, so text holding zeros inside needs the
// overload that takes a length.
void CStr::ReleaseBuffer()
{
    if (m_data)
    {
        WideBody::ReleaseBuffer(m_data, WideBody::TerminatedLength(m_data));
    }
}

void CStr::ReleaseBuffer(u32 n)
{
    WideBody::ReleaseBuffer(m_data, n);
}

void CStr::MakeUpper()
{
    const u32 length = GetLength();
    if (length == 0)
    {
        return;
    }
    // A size of 0 does not lengthen the text; the call serves to unshare and lock the body.
    // ReleaseBuffer below undoes the lock.
    char16_t* units = GetBuffer(0);
    for (u32 i = 0; i < length; ++i)
    {
        // Input below 0x10000 maps to a value below 0x10000, so the cast loses nothing, and one
        // unit replaces one, which keeps the positions.
        units[i] = char16_t(UnicodeToUpper(units[i]));
    }
    ReleaseBuffer();
}

void CStr::MakeLower()
{
    const u32 length = GetLength();
    if (length == 0)
    {
        return;
    }
    char16_t* units = GetBuffer(0);
    for (u32 i = 0; i < length; ++i)
    {
        units[i] = char16_t(UnicodeToLower(units[i]));
    }
    ReleaseBuffer();
}

void CStr::MakeReverse()
{
    const u32 length = GetLength();
    if (length == 0)
    {
        return;
    }
    char16_t* units = GetBuffer(0);
    std::reverse(units, units + length);
    ReleaseBuffer();
}

u32 CStr::SlashesToBackslashes()
{
    const u32 length = GetLength();
    const char16_t* units = GetString();
    // Counting first means that a shared string without slashes is not copied.
    const u32 count = u32(std::count(units, units + length, u'/'));
    if (count == 0)
    {
        return 0;
    }
    MakeUnique();
    // units may point into the body MakeUnique has just given up, so Units() is asked again.
    std::replace(Units(), Units() + length, u'/', u'\\');
    return count;
}

void CStr::MakeUnique()
{
    WideBody::MakeUnique(m_data);
}

bool operator==(const CStr& a, const CStr& b)
{
    // Different lengths settle the answer without reading the text.
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}

bool operator!=(const CStr& a, const CStr& b)
{
    return !(a == b);
}

bool operator==(const CStr& a, const char16_t* b)
{
    return a.Compare(b) == 0;
}

bool operator!=(const CStr& a, const char16_t* b)
{
    return a.Compare(b) != 0;
}

bool operator==(const char16_t* a, const CStr& b)
{
    return b.Compare(a) == 0;
}

bool operator!=(const char16_t* a, const CStr& b)
{
    return b.Compare(a) != 0;
}

CStr operator+(const CStr& a, const CStr& b)
{
    CStr result;
    // The sum of both lengths is reserved at once, so neither append reallocates. The other
    // operators below do the same, measuring a plain text only once.
    result.Reserve(a.GetLength() + b.GetLength());
    result += a;
    result += b;
    return result;
}

CStr operator+(const CStr& a, const char16_t* b)
{
    const u32 n = TextLength(b);
    CStr result;
    result.Reserve(a.GetLength() + n);
    result += a;
    result.Append(b, n);
    return result;
}

CStr operator+(const char16_t* a, const CStr& b)
{
    const u32 n = TextLength(a);
    CStr result;
    result.Reserve(n + b.GetLength());
    result.Append(a, n);
    result += b;
    return result;
}

CStr operator+(const CStr& a, char16_t unit)
{
    CStr result;
    result.Reserve(a.GetLength() + 1);
    result += a;
    result.AppendChar(unit);
    return result;
}

// ---------------------------------------------------------------- CStrA

CStrA::CStrA(const char* text)
{
    const u32 n = TextLength(text);
    if (n)
    {
        m_data = ByteBody::NewCopy(text, n);
    }
}

// Takes raw bytes, zeros included; null data gives an empty string whatever n says.
CStrA::CStrA(const void* data, u32 n)
{
    m_data = ByteBody::NewCopy(static_cast<const char*>(data), data ? n : 0);
}

CStrA::CStrA(const CStrA& other)
{
    ByteBody::CopyFrom(m_data, other.m_data);
}

CStrA::CStrA(CStrA&& other) noexcept
{
    ByteBody::MoveFrom(m_data, other.m_data);
}

CStrA& CStrA::operator=(const CStrA& other)
{
    ByteBody::CopyFrom(m_data, other.m_data);
    return *this;
}

CStrA& CStrA::operator=(CStrA&& other) noexcept
{
    ByteBody::MoveFrom(m_data, other.m_data);
    return *this;
}

CStrA& CStrA::operator=(const char* text)
{
    ByteBody::Assign(m_data, text, TextLength(text));
    return *this;
}

void CStrA::Assign(const void* data, u32 n)
{
    ByteBody::Assign(m_data, static_cast<const char*>(data), data ? n : 0);
}

// The cast to u8 keeps bytes above 127 positive: 0xE9 reads as 233 even where char is signed.
u8 CStrA::GetAt(u32 index) const
{
    assert(index < GetLength());
    return static_cast<u8>(Units()[index]);
}

const char* CStrA::GetData() const
{
    return m_data ? Units() : kEmptyText;
}

int CStrA::Compare(const CStrA& other) const
{
    return CompareBodies<char>(m_data, other.m_data);
}

u32 CStrA::Find(char c, u32 start) const
{
    return ClampedFind(GetData(), GetLength(), c, start);
}

CStrA CStrA::Mid(u32 start, u32 count) const
{
    const u32 length = GetLength();
    if (start >= length)
    {
        return CStrA();
    }
    count = std::min(count, length - start);
    if (start == 0 && count == length)
    {
        return *this;
    }
    return count ? CStrA(Units() + start, count) : CStrA();
}

void CStrA::Append(const void* data, u32 n)
{
    if (data)
    {
        ByteBody::Append(m_data, static_cast<const char*>(data), n);
    }
}

void CStrA::Append(const char* text)
{
    ByteBody::Append(m_data, text, TextLength(text));
}

void CStrA::AppendChar(char c)
{
    ByteBody::Append(m_data, &c, 1);
}

CStrA& CStrA::operator+=(const char* text)
{
    Append(text);
    return *this;
}

CStrA& CStrA::operator+=(const CStrA& other)
{
    if (other.m_data)
    {
        // The length is passed by value before anything changes, so s += s appends the old text
        // once.
        ByteBody::Append(m_data, other.Units(), other.m_data->length);
    }
    return *this;
}

CStrA& CStrA::operator+=(char c)
{
    AppendChar(c);
    return *this;
}

void CStrA::SetAt(u32 index, char c)
{
    assert(index < GetLength());
    MakeUnique();
    Units()[index] = c;
}

void CStrA::SetLength(u32 n)
{
    ByteBody::MakeUnique(m_data);
    ByteBody::Resize(m_data, n);
}

char* CStrA::Reserve(u32 n)
{
    ByteBody::MakeUnique(m_data);
    ByteBody::Reserve(m_data, n);
    return Units();
}

char* CStrA::GetBuffer(u32 n)
{
    return ByteBody::GetBuffer(m_data, n);
}

// Cuts at the first 0 byte; binary data needs the overload with a length.
void CStrA::ReleaseBuffer()
{
    if (m_data)
    {
        ByteBody::ReleaseBuffer(m_data, ByteBody::TerminatedLength(m_data));
    }
}

void CStrA::ReleaseBuffer(u32 n)
{
    ByteBody::ReleaseBuffer(m_data, n);
}

// Overwrites four bytes, lowest first, and never lengthens the string: 0x11223344 is stored as 44
// 33 22 11. With length 8 the last offset accepted is 4. Writing single bytes makes it independent
// of alignment and of the machine's byte order.
bool CStrA::PutU32At(u32 value, u32 offset)
{
    // In 64 bits an offset near the top of the u32 range cannot wrap round and pass the check.
    if (u64(offset) + 4 > GetLength())
    {
        return false;
    }
    MakeUnique();
    u8* p = reinterpret_cast<u8*>(Units()) + offset;
    p[0] = u8(value);
    p[1] = u8(value >> 8);
    p[2] = u8(value >> 16);
    p[3] = u8(value >> 24);
    return true;
}

void CStrA::MakeUnique()
{
    ByteBody::MakeUnique(m_data);
}

bool operator==(const CStrA& a, const CStrA& b)
{
    return a.GetLength() == b.GetLength() && a.Compare(b) == 0;
}

bool operator!=(const CStrA& a, const CStrA& b)
{
    return !(a == b);
}

bool operator==(const CStrA& a, const char* b)
{
    const u32 n = TextLength(b);
    // A null b equals an empty string; memcmp must not be given null even for 0 bytes, hence the
    // literal.
    return a.GetLength() == n && std::memcmp(a.GetData(), b ? b : "", n) == 0;
}

bool operator!=(const CStrA& a, const char* b)
{
    return !(a == b);
}

bool operator==(const char* a, const CStrA& b)
{
    return b == a;
}

bool operator!=(const char* a, const CStrA& b)
{
    return !(b == a);
}

CStrA operator+(const CStrA& a, const CStrA& b)
{
    CStrA result;
    result.Reserve(a.GetLength() + b.GetLength());
    result += a;
    result += b;
    return result;
}

CStrA operator+(const CStrA& a, const char* b)
{
    const u32 n = TextLength(b);
    CStrA result;
    result.Reserve(a.GetLength() + n);
    result += a;
    result.Append(b, n);
    return result;
}

CStrA operator+(const char* a, const CStrA& b)
{
    const u32 n = TextLength(a);
    CStrA result;
    result.Reserve(n + b.GetLength());
    result.Append(a, n);
    result += b;
    return result;
}

// ---------------------------------------------------------------- output, hashing

std::ostream& operator<<(std::ostream& os, const CStr& text)
{
    return os << WideToUtf8String(text);
}

std::ostream& operator<<(std::ostream& os, const CStrA& text)
{
    // write takes an explicit length, so 0 bytes are output too and a field width set on the
    // stream has no effect.
    return os.write(text.GetData(), text.GetLength());
}

void PrintTo(const CStr& text, std::ostream* os)
{
    *os << '"' << text << '"';
}

void PrintTo(const CStrA& text, std::ostream* os)
{
    *os << '"' << text << '"';
}

size_t std::hash<CStr>::operator()(const CStr& s) const noexcept
{
    // FNV-1a over the units.
    u64 h = 1469598103934665603ull;
    const char16_t* units = s.GetString();
    for (u32 i = 0; i < s.GetLength(); ++i)
    {
        // A whole 16-bit unit goes in per step, not its two bytes, so the result differs from
        // hashing the same memory as a CStrA. The product wraps at 64 bits, as the hash intends.
        // Strings that compare equal hash equal, with or without a body when empty.
        h = (h ^ units[i]) * 1099511628211ull;
    }
    return size_t(h);
}

size_t std::hash<CStrA>::operator()(const CStrA& s) const noexcept
{
    u64 h = 1469598103934665603ull;
    // Unsigned bytes matter here: a negative char would be sign-extended and flip the upper bits
    // of the hash.
    const u8* bytes = s.GetBytes();
    for (u32 i = 0; i < s.GetLength(); ++i)
    {
        h = (h ^ bytes[i]) * 1099511628211ull;
    }
    return size_t(h);
}
