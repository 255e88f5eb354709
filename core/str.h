// The program's strings. CStr holds UTF-16 units (char16_t, no surrogate
// pairing), CStrA holds bytes (file images, UTF-8, SQL text). Both are one
// pointer to a shared, reference-counted body CStrData and copy it only when
// a string that shares it is changed (copy on write), so passing and
// returning them by value costs one pointer copy and one count increment.
//
// Ownership of a body:
//   count > 0   that many strings share it;
//   count < 0   locked by GetBuffer for direct writing (-1, -2 when nested);
//               a locked body is never shared: copies of it copy the text.
// Before any change a string makes its body unique; a string without a body
// reads as a static empty text.
//
// The count is atomic, so two threads may each drop their own copy of a shared
// text at the same time. A single string object is still not to be used from
// two threads at once without a lock.
//
// Growth: capacity doubles (from the first length set) and never shrinks.
//
// Compare orders texts by the bytes of their UTF-16LE form: the order of every
// CStr-keyed map. MakeUpper and MakeLower go through the case tables
// (case_table.h: the simple case folding of Unicode 5.0.0, UnicodeToUpper and
// UnicodeToLower). Format (str_format.cpp) is our own formatter with typed
// arguments for both string types: "%s" takes a wide text, and a byte text is
// read as UTF-8; a result of 9,216 units or more leaves the old text as it was.
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <type_traits>

#include "core/types.h"

// The shared body of CStr and CStrA. The buffer holds capacity + 1 units
// (char16_t for CStr, bytes for CStrA); the unit at index length is 0.
struct CStrData
{
    void* buffer = nullptr;
    u32 capacity = 0;
    u32 length = 0;
    std::atomic<i32> count{1};
};

class CFormatArg;

// What CStr and CStrA share: the body pointer and the operations that do not
// depend on the unit size.
class CStrBase
{
public:
    u32 GetLength() const { return m_data ? m_data->length : 0; }
    bool IsNotEmpty() const { return GetLength() > 0; }
    bool IsEmpty() const { return GetLength() == 0; }
    // Units the buffer holds without its terminator (0 without a body).
    u32 GetCapacity() const { return m_data ? m_data->capacity : 0; }
    // Releases the body; the string becomes empty without a body.
    void Clear();
    // The body itself, for tests and diagnostics (null without a body).
    const CStrData* GetBody() const { return m_data; }

    // Lengths never reach this; a longer text aborts the program.
    static constexpr u32 kMaxLength = 0x7FFFFFF0u;
    // Pass as a count to mean "up to the end".
    static constexpr u32 kAll = 0xFFFFFFFFu;

protected:
    CStrBase() = default;
    ~CStrBase();

    CStrData* m_data = nullptr;
};

// Case mapping of one code point through the program's case tables (simple
// case folding of Unicode 5.0.0 and its inverse). Code points at or above
// U+11000 and those of blocks without a page map to themselves.
u32 UnicodeToUpper(u32 codePoint);
u32 UnicodeToLower(u32 codePoint);

class CStr : public CStrBase
{
public:
    CStr() = default;
    // A null pointer or "" gives the empty string without a body.
    CStr(const char16_t* text);
    // A new body holding the n units of the buffer.
    CStr(const char16_t* text, u32 n);
    CStr(const CStr& other);
    CStr(CStr&& other) noexcept;
    ~CStr() = default;

    CStr& operator=(const CStr& other);
    CStr& operator=(CStr&& other) noexcept;
    // A null pointer counts as the empty text. The text may point into this
    // string's own buffer.
    CStr& operator=(const char16_t* text);
    void Assign(const char16_t* text, u32 n);

    // Reading. GetAt's index must be below the length (asserted in debug builds).
    char16_t GetAt(u32 index) const;
    char16_t operator[](u32 index) const { return GetAt(index); }
    operator const char16_t*() const { return GetString(); }
    const char16_t* GetString() const;

    // Order of the UTF-16 little-endian bytes, then length; empty first. The
    // order of every ordered container keyed by CStr (U+0100 before U+00FF).
    int Compare(const CStr& other) const;
    static int Compare(const CStr& a, const CStr& b) { return a.Compare(b); }
    // Unit order (unsigned 16-bit) against a zero-terminated text; -1, 0 or 1.
    int Compare(const char16_t* text) const;

    // Forward: the first index at or after start holding the unit (start
    // itself when start >= length). Backward: start counts from the end, the
    // search runs from length - 1 - start down to 0. The length when absent.
    u32 Find(char16_t unit, u32 start = 0, bool backward = false) const;
    // The next token at position, skipping leading delimiters; the position
    // is left on the delimiter that ended the token (or at the length). An
    // empty result means there are no more tokens.
    CStr Tokenize(const char16_t* delimiters, u32& position) const;
    // Count units from start (both clamped to the text).
    CStr Mid(u32 start, u32 count = kAll) const;
    CStr Left(u32 count) const { return Mid(0, count); }

    // Changing. Each makes the string unique first and creates a body when
    // there is none (except appending nothing).
    void Append(const char16_t* text);
    void Append(const char16_t* text, u32 n);
    void AppendChar(char16_t unit);
    CStr& operator+=(const char16_t* text);
    CStr& operator+=(const CStr& other);
    CStr& operator+=(char16_t unit);
    // Index and count are clamped to the text.
    void Insert(const CStr& text, u32 index);
    void Insert(char16_t unit, u32 index);
    void Delete(u32 index, u32 count = 1);
    // The index must be below the length (asserted in debug builds).
    void SetAt(u32 index, char16_t unit);
    // Units between the old and a larger new length are unspecified.
    void SetLength(u32 n);
    // Ensures room for n units; returns the writable buffer.
    char16_t* Reserve(u32 n);
    // Makes the length at least n, locks the body and returns the buffer.
    // The caller writes up to the capacity and ends the text with a 0 unit.
    char16_t* GetBuffer(u32 n = 0);
    // Length up to the first 0 unit (or n units), then unlocks the body.
    void ReleaseBuffer();
    void ReleaseBuffer(u32 n);

    // printf-style formatting into the string. "%s" takes a wide text (a
    // CStr or const char16_t*); a byte text (CStrA, const char*) given for it
    // is read as UTF-8. Arguments are type-checked at compile time. A null
    // format, or a result of 9,216 units or more, keeps the old text.
    template<class... Args>
    void Format(const char16_t* format, const Args&... args);
    void FormatArgs(const char16_t* format, const CFormatArg* args, u32 count);

    void MakeUpper();
    void MakeLower();
    void MakeReverse();
    // Replaces every "/" by "\" and returns how many; a text without "/" is
    // not touched (not even made unique).
    u32 SlashesToBackslashes();

    void MakeUnique();

private:
    char16_t* Units() const { return static_cast<char16_t*>(m_data->buffer); }
};

bool operator==(const CStr& a, const CStr& b);
bool operator!=(const CStr& a, const CStr& b);
bool operator==(const CStr& a, const char16_t* b);
bool operator!=(const CStr& a, const char16_t* b);
bool operator==(const char16_t* a, const CStr& b);
bool operator!=(const char16_t* a, const CStr& b);
inline bool operator<(const CStr& a, const CStr& b) { return a.Compare(b) < 0; }
inline bool operator>(const CStr& a, const CStr& b) { return a.Compare(b) > 0; }
inline bool operator<=(const CStr& a, const CStr& b) { return a.Compare(b) <= 0; }
inline bool operator>=(const CStr& a, const CStr& b) { return a.Compare(b) >= 0; }

CStr operator+(const CStr& a, const CStr& b);
CStr operator+(const CStr& a, const char16_t* b);
CStr operator+(const char16_t* a, const CStr& b);
CStr operator+(const CStr& a, char16_t unit);
// Adding a number would otherwise compile as pointer arithmetic on the text.
template<class T>
    requires std::integral<T> && (!std::same_as<T, char16_t>)
CStr operator+(const CStr&, T) = delete;

class CStrA : public CStrBase
{
public:
    CStrA() = default;
    // A null pointer or "" gives the empty string without a body.
    CStrA(const char* text);
    // A new body holding the n bytes.
    CStrA(const void* data, u32 n);
    CStrA(const CStrA& other);
    CStrA(CStrA&& other) noexcept;
    ~CStrA() = default;

    CStrA& operator=(const CStrA& other);
    CStrA& operator=(CStrA&& other) noexcept;
    CStrA& operator=(const char* text);
    void Assign(const void* data, u32 n);

    // The byte at an index, unsigned; operator[] gives it signed. The index
    // must be below the length (asserted in debug builds).
    u8 GetAt(u32 index) const;
    char operator[](u32 index) const { return static_cast<char>(GetAt(index)); }
    operator const char*() const { return GetData(); }
    const char* GetData() const;
    const u8* GetBytes() const { return reinterpret_cast<const u8*>(GetData()); }

    // Byte order (unsigned), then length; empty first.
    int Compare(const CStrA& other) const;
    // The first index at or after start holding the byte (start itself when
    // start >= length); the length when absent.
    u32 Find(char c, u32 start = 0) const;
    CStrA Mid(u32 start, u32 count = kAll) const;

    void Append(const void* data, u32 n);
    void Append(const char* text);
    void AppendChar(char c);
    CStrA& operator+=(const char* text);
    CStrA& operator+=(const CStrA& other);
    CStrA& operator+=(char c);
    void SetAt(u32 index, char c);
    void SetLength(u32 n);
    char* Reserve(u32 n);
    char* GetBuffer(u32 n = 0);
    void ReleaseBuffer();
    void ReleaseBuffer(u32 n);
    // Stores the value little-endian at the offset of the (made unique)
    // buffer. False, with nothing written, when the 4 bytes pass the length.
    bool PutU32At(u32 value, u32 offset);

    // printf-style formatting. "%s" takes a byte text; a wide text given for
    // it is written as UTF-8. Same limits as CStr::Format.
    template<class... Args>
    void Format(const char* format, const Args&... args);
    void FormatArgs(const char* format, const CFormatArg* args, u32 count);

    void MakeUnique();

private:
    char* Units() const { return static_cast<char*>(m_data->buffer); }
};

bool operator==(const CStrA& a, const CStrA& b);
bool operator!=(const CStrA& a, const CStrA& b);
bool operator==(const CStrA& a, const char* b);
bool operator!=(const CStrA& a, const char* b);
bool operator==(const char* a, const CStrA& b);
bool operator!=(const char* a, const CStrA& b);
inline bool operator<(const CStrA& a, const CStrA& b) { return a.Compare(b) < 0; }
inline bool operator>(const CStrA& a, const CStrA& b) { return a.Compare(b) > 0; }

CStrA operator+(const CStrA& a, const CStrA& b);
CStrA operator+(const CStrA& a, const char* b);
CStrA operator+(const char* a, const CStrA& b);
template<class T>
    requires std::integral<T>
CStrA operator+(const CStrA&, T) = delete;

// Stream output: a CStr as UTF-8, a CStrA as its bytes.
std::ostream& operator<<(std::ostream& os, const CStr& text);
std::ostream& operator<<(std::ostream& os, const CStrA& text);
// GoogleTest output: the same in quotes.
void PrintTo(const CStr& text, std::ostream* os);
void PrintTo(const CStrA& text, std::ostream* os);

// One argument of Format, captured with its type so that the formatter never
// reads an argument as something it is not.
class CFormatArg
{
public:
    enum class Kind : u8
    {
        Signed,
        Unsigned,
        Double,
        WideText,
        ByteText,
        Pointer,
    };

    template<class T>
    static CFormatArg From(const T& value);

    Kind kind = Kind::Signed;
    u8 size = 0; // bytes of an integer argument
    union
    {
        i64 s;
        u64 u;
        double d;
        const char16_t* wide;
        const char* bytes;
        const void* ptr;
    };

private:
    CFormatArg() : s(0) {}
};

template<class T>
CFormatArg CFormatArg::From(const T& value)
{
    using D = std::decay_t<T>;
    CFormatArg a;
    if constexpr (std::is_same_v<D, CStr>)
    {
        a.kind = Kind::WideText;
        a.wide = value.GetString();
    }
    else if constexpr (std::is_same_v<D, CStrA>)
    {
        a.kind = Kind::ByteText;
        a.bytes = value.GetData();
    }
    else if constexpr (std::is_same_v<D, const char16_t*> || std::is_same_v<D, char16_t*>)
    {
        a.kind = Kind::WideText;
        a.wide = value;
    }
    else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>)
    {
        a.kind = Kind::ByteText;
        a.bytes = value;
    }
    else if constexpr (std::is_same_v<D, bool>)
    {
        a.kind = Kind::Signed;
        a.size = sizeof(int);
        a.s = value ? 1 : 0;
    }
    else if constexpr (std::is_enum_v<D>)
    {
        return From(static_cast<std::underlying_type_t<D>>(value));
    }
    else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>)
    {
        a.kind = Kind::Signed;
        a.size = sizeof(D);
        a.s = static_cast<i64>(value);
    }
    else if constexpr (std::is_integral_v<D>)
    {
        a.kind = Kind::Unsigned;
        a.size = sizeof(D);
        a.u = static_cast<u64>(value);
    }
    else if constexpr (std::is_floating_point_v<D>)
    {
        a.kind = Kind::Double;
        a.d = static_cast<double>(value);
    }
    else if constexpr (std::is_pointer_v<D> || std::is_null_pointer_v<D>)
    {
        a.kind = Kind::Pointer;
        a.ptr = static_cast<const void*>(value);
    }
    else
    {
        static_assert(sizeof(D) == 0, "Format: unsupported argument type");
    }
    return a;
}

template<class... Args>
void CStr::Format(const char16_t* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
    {
        FormatArgs(format, nullptr, 0);
    }
    else
    {
        const CFormatArg list[] = {CFormatArg::From(args)...};
        FormatArgs(format, list, sizeof...(Args));
    }
}

template<class... Args>
void CStrA::Format(const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0)
    {
        FormatArgs(format, nullptr, 0);
    }
    else
    {
        const CFormatArg list[] = {CFormatArg::From(args)...};
        FormatArgs(format, list, sizeof...(Args));
    }
}

template<>
struct std::hash<CStr>
{
    size_t operator()(const CStr& s) const noexcept;
};

template<>
struct std::hash<CStrA>
{
    size_t operator()(const CStrA& s) const noexcept;
};
