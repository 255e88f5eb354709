// Configuration variables, their registry and the reading and writing of the
// variable file.
#include "core/cvar.h"

#include <algorithm>
#include <limits>

#include "core/byte_reader.h"
#include "core/cvar_file.h"
#include "core/fsys.h"
#include "core/text_convert.h"
#include "platform/paths.h"
#include "platform/safe_file.h"

namespace
{
// Constant-initialised, so variables built by static initialisers in any
// order see them.
bool g_notificationsEnabled = true;
// Only Instance() creates the object and only Unregister() resets the pointer, when the last
// variable goes; the next Instance() call then builds a new registry. A reference to the registry
// must not be kept past that point.
CVarRegistry* g_registry = nullptr;

// Callers must test ok before reading. After a successful read they store r.Position() in their
// own position, which lets a list read its elements one after another from a single buffer.
ByteReader ReaderAt(const CStrA& buffer, u32 position, bool& ok)
{
    ByteReader r(buffer.GetBytes(), buffer.GetLength());
    ok = r.Seek(position);
    return r;
}

void PutU32(CStrA& out, u32 v)
{
    // Low byte first whatever the byte order of the machine: 0x01020304 is appended as 04 03 02
    // 01.
    const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.Append(b, 4);
}

void PutU64(CStrA& out, u64 v)
{
    // The low half goes first, so the eight bytes together are little-endian too.
    PutU32(out, u32(v));
    PutU32(out, u32(v >> 32));
}

// Decimal text as the C library's strtol reads it in base 10: blanks, an
// optional sign, digits. No digits gives 0; values beyond the range stop at
// its limits. False only for the empty text.
bool ParseDecimal(const CStr& text, i64 low, i64 high, i64& out)
{
    const u32 n = text.GetLength();
    if (n == 0)
        return false;
    u32 i = 0;
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        i++;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
    {
        negative = text[i] == u'-';
        i++;
    }
    // Accumulated as a negative number so that the lowest value fits.
    i64 value = 0;
    // Stays set once a digit has been dropped. Without it, 9223372036854775809 followed by a 0
    // would lose the 9 and then accept the 0.
    bool clamped = false;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; i++)
    {
        const int digit = text[i] - u'0';
        // The division rounds towards zero, which makes the bound exact for each digit. With value
        // at -922337203685477580, a digit 8 still fits and gives the lowest i64, while a digit 9
        // sets clamped.
        if (value < (std::numeric_limits<i64>::min() + digit) / 10)
            clamped = true;
        if (!clamped)
            value = value * 10 - digit;
    }
    // The value is zero or negative here, so a minus sign keeps it and its absence negates it. The
    // lowest i64 has no positive counterpart and is replaced by high before the negation. With i32
    // limits, "3000000000" gives 2147483647 and "-3000000000" gives -2147483648.
    if (clamped)
        out = negative ? low : high;
    else if (negative)
        out = std::max(value, low);
    else
        out = value == std::numeric_limits<i64>::min() ? high : std::min(-value, high);
    return true;
}
}

// ---- CVar ----

CVar::CVar(const CStr& name)
{
    // Register keeps the pointer and calls nothing on it, which matters because the derived part
    // is not built yet. Find compares names at lookup time, so setting the name afterwards is
    // enough.
    CVarRegistry::Instance().Register(this);
    m_name = name;
}

CVar::~CVar()
{
    CVarRegistry::Instance().Unregister(this);
}

void CVar::NotifyChanged()
{
    // A change made while the switch is off is not queued; its listeners hear of the value only at
    // a later change or through NotifyAll.
    if (!g_notificationsEnabled)
        return;
    CSignal::EmitOneArg(*this, m_onChanged);
    // Each parent announces itself and then its own parent, so the chain of parents has to end in
    // a variable without one.
    if (m_parent)
        m_parent->NotifyChanged();
}

void CVar::SetNotificationsEnabled(bool on)
{
    g_notificationsEnabled = on;
}

bool CVar::NotificationsEnabled()
{
    return g_notificationsEnabled;
}

// ---- CBoolCVar ----

void CBoolCVar::Set(bool value)
{
    // Staying silent on an equal value also stops a listener that sets the same value again from
    // recursing.
    if (value == m_value)
        return;
    // Stored before the announcement, so a listener that calls Get() sees the new value.
    m_value = value;
    NotifyChanged();
}

bool CBoolCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    bool ok = false;
    ByteReader r = ReaderAt(buffer, position, ok);
    u8 b = 0;
    if (!ok || !r.ReadU8(b))
        return false;
    // Moved only after the read has succeeded, so a failed load leaves the caller's position where
    // it was.
    position = static_cast<u32>(r.Position());
    Set(b != 0);
    return true;
}

bool CBoolCVar::FromString(const CStr& text)
{
    // The scan stops at the first deciding letter: "off" is false through its first f, while "on"
    // and "1" hold neither letter and leave the value unchanged.
    for (u32 i = 0; i < text.GetLength(); i++)
    {
        const char16_t c = text[i];
        if (c == u't' || c == u'T')
        {
            Set(true);
            return true;
        }
        if (c == u'f' || c == u'F')
        {
            Set(false);
            return true;
        }
    }
    return false;
}

void CBoolCVar::ToString(CStr& out) const
{
    out = m_value ? u"true" : u"false";
}

void CBoolCVar::SaveBinary(CStrA& out)
{
    const char b = m_value ? 1 : 0;
    out.Assign(&b, 1);
}

// ---- CIntCVar ----

void CIntCVar::Set(i32 value)
{
    if (value == m_value)
        return;
    m_value = value;
    NotifyChanged();
}

bool CIntCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    bool ok = false;
    ByteReader r = ReaderAt(buffer, position, ok);
    i32 v = 0;
    if (!ok || !r.ReadI32(v))
        return false;
    position = static_cast<u32>(r.Position());
    Set(v);
    return true;
}

bool CIntCVar::FromString(const CStr& text)
{
    i64 v = 0;
    if (!ParseDecimal(text, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max(), v))
        return false;
    // ParseDecimal has already limited v to the i32 range, so the cast loses nothing.
    Set(static_cast<i32>(v));
    return true;
}

void CIntCVar::ToString(CStr& out) const
{
    out.Format(u"%d", m_value);
}

void CIntCVar::SaveBinary(CStrA& out)
{
    out.Clear();
    // The unsigned cast keeps the bit pattern, so -2 is stored as FE FF FF FF.
    PutU32(out, static_cast<u32>(m_value));
}

// ---- CInt64CVar ----

void CInt64CVar::Set(i64 value)
{
    if (value == m_value)
        return;
    m_value = value;
    NotifyChanged();
}

bool CInt64CVar::LoadBinary(const CStrA& buffer, u32& position)
{
    bool ok = false;
    ByteReader r = ReaderAt(buffer, position, ok);
    i64 v = 0;
    if (!ok || !r.ReadI64(v))
        return false;
    position = static_cast<u32>(r.Position());
    Set(v);
    return true;
}

bool CInt64CVar::FromString(const CStr& text)
{
    i64 v = 0;
    if (!ParseDecimal(text, std::numeric_limits<i64>::min(), std::numeric_limits<i64>::max(), v))
        return false;
    Set(v);
    return true;
}

void CInt64CVar::ToString(CStr& out) const
{
    out.Format(u"%d", m_value); // the formatter prints an i64 whole
}

void CInt64CVar::SaveBinary(CStrA& out)
{
    out.Clear();
    PutU64(out, static_cast<u64>(m_value));
}

// ---- CStringCVar ----

void CStringCVar::Set(const CStr& value)
{
    if (value == m_value)
        return;
    m_value = value;
    NotifyChanged();
}

bool CStringCVar::LoadBinary(const CStrA& buffer, u32& position)
{
    bool ok = false;
    ByteReader r = ReaderAt(buffer, position, ok);
    u32 n = 0;
    // Halving the remaining bytes avoids doubling n, which could wrap in 32 bits. With 5 bytes
    // left, at most 2 units are accepted. The check also covers every ReadU16 below, whose results
    // are therefore not tested.
    if (!ok || !r.ReadU32(n) || n > r.Remaining() / 2)
        return false;
    CStr text;
    if (n > 0)
    {
        char16_t* units = text.GetBuffer(n);
        for (u32 i = 0; i < n; i++)
        {
            u16 unit = 0;
            r.ReadU16(unit);
            units[i] = static_cast<char16_t>(unit);
        }
        text.ReleaseBuffer(n);
    }
    position = static_cast<u32>(r.Position());
    Set(text);
    return true;
}

bool CStringCVar::FromString(const CStr& text)
{
    Set(text);
    return true;
}

void CStringCVar::SaveBinary(CStrA& out)
{
    const u32 n = m_value.GetLength();
    out.Clear();
    // Four bytes of length and two for each unit: "ab" becomes 02 00 00 00 61 00 62 00.
    out.Reserve(4 + 2 * n);
    PutU32(out, n);
    for (u32 i = 0; i < n; i++)
    {
        const char16_t unit = m_value[i];
        const char b[2] = {char(unit & 0xFF), char(unit >> 8)};
        out.Append(b, 2);
    }
}

// ---- CVarRegistry ----

CSignalPtr<void(u32)> CVarRegistry::s_loadProgress;
CSignalPtr<void(u32)> CVarRegistry::s_notifyProgress;
void (*CVarRegistry::s_beforeReplace)() = nullptr;

CVarRegistry& CVarRegistry::Instance()
{
    if (!g_registry)
        g_registry = new CVarRegistry();
    return *g_registry;
}

void CVarRegistry::Register(CVar* var)
{
    // Compared by address, so two variables with the same name both stay registered and Find
    // returns the earlier one.
    if (std::find(m_vars.begin(), m_vars.end(), var) == m_vars.end())
        m_vars.push_back(var);
}

void CVarRegistry::Unregister(CVar* var)
{
    auto it = std::find(m_vars.begin(), m_vars.end(), var);
    if (it != m_vars.end())
        m_vars.erase(it);
    if (m_vars.empty() && g_registry == this)
    {
        // Cleared before the delete so that Instance() never hands out the dead object. No member
        // may be touched after the delete.
        g_registry = nullptr;
        delete this;
    }
}

CVar* CVarRegistry::Find(const CStr& name) const
{
    // The inner variables of lists are registered with empty names, so without this test an empty
    // name would match one of them.
    if (name.IsEmpty())
        return nullptr;
    for (CVar* var : m_vars)
    {
        if (var->GetName() == name)
            return var;
    }
    return nullptr;
}

CStrA CVarRegistry::BuildImage()
{
    CStrA image;
    image.Reserve(kCVarImageReserve);
    PutU32(image, 0); // size, set below
    PutU32(image, 0); // checksum, set below
    // The reserved word, which stays 0 because LoadImage refuses any other value.
    PutU32(image, 0);
    CStrA value;
    for (size_t i = 0; i < m_vars.size(); i++)
    {
        CVar* var = m_vars[i];
        const CStr& name = var->GetName();
        // Find cannot look up an empty name, so such a record could never be loaded. This also
        // leaves out the inner variables of lists, whose data is saved by the list itself.
        if (var->IsTransient() || name.IsEmpty())
            continue;
        var->SaveBinary(value);
        // Summed in 64 bits so that the limit is tested before any size can wrap. An integer
        // variable with a name of 8 units takes 12 + 16 + 4 = 32 bytes.
        const u64 recordSize = u64(kCVarRecordHeadSize) + 2ull * name.GetLength() + value.GetLength();
        if (image.GetLength() + recordSize > kCVarMaxFileSize)
            return CStrA(); // a file this large would be refused on loading
        PutU32(image, var->TypeId());
        PutU32(image, value.GetLength());
        PutU32(image, name.GetLength());
        for (u32 u = 0; u < name.GetLength(); u++)
        {
            const char b[2] = {char(name[u] & 0xFF), char(name[u] >> 8)};
            image.Append(b, 2);
        }
        image += value;
    }
    // The order matters: the checksum covers the size field, and LoadImage unscrambles before it
    // checks either. An image without records still has its 12 header bytes, so an empty result
    // can only mean failure.
    image.PutU32At(image.GetLength(), 0);
    image.PutU32At(CVarFileChecksum(image), 4);
    ScrambleCVarImage(image);
    return image;
}

bool CVarRegistry::LoadImage(const CStrA& fileBytes)
{
    // Scrambling works in place, so it is done on a copy and the caller's bytes stay as they are.
    CStrA image = fileBytes;
    ScrambleCVarImage(image);
    const u32 length = image.GetLength();
    ByteReader r(image.GetBytes(), length);
    u32 size = 0, checksum = 0, reserved = 0;
    if (!r.ReadU32(size) || !r.ReadU32(checksum) || !r.ReadU32(reserved))
        return false;
    // All three tests come before the first record, so no variable has been touched when they
    // fail.
    if (size != length || reserved != 0 || checksum != CVarFileChecksum(image))
        return false;

    u32 found = 0;
    while (!r.AtEnd())
    {
        u32 typeId = 0, valueSize = 0, nameLength = 0;
        if (!r.ReadU32(typeId) || !r.ReadU32(valueSize) || !r.ReadU32(nameLength))
            return false;
        if (nameLength > r.Remaining() / 2)
            return false;
        CStr name;
        if (nameLength > 0)
        {
            char16_t* units = name.GetBuffer(nameLength);
            for (u32 i = 0; i < nameLength; i++)
            {
                u16 unit = 0;
                r.ReadU16(unit);
                units[i] = static_cast<char16_t>(unit);
            }
            name.ReleaseBuffer(nameLength);
        }
        const uint8_t* value = nullptr;
        if (!r.ReadView(value, valueSize))
            return false;

        // The value has already been read past, so a record with an unknown name can be skipped
        // and the reader stands at the next one.
        CVar* var = Find(name);
        if (!var)
            continue;
        // The count is emitted before it grows, so the first call gets 0. Records skipped just
        // below for their type or transience are counted as well.
        CSignal::EmitOneArg(u32(found), s_loadProgress);
        found++;
        // A type mismatch is no error: a variable saved as CIntCVar (2) that is now a CInt64CVar
        // (5) keeps its current value and the load goes on.
        if (var->TypeId() != typeId || var->IsTransient())
            continue;
        // Holding just this record's bytes keeps a wrong length inside the value from reading into
        // the next record.
        const CStrA valueBytes(value, valueSize);
        u32 position = 0;
        if (!var->LoadBinary(valueBytes, position))
            return false;
    }
    return true;
}

namespace
{
std::string RealPathOf(const CStr& virtualPath)
{
    // An empty result stands for a path without a real counterpart; Load and Save turn it into
    // false.
    const CStr real = fsys::CFileSystem::Instance().GetRealPath(virtualPath);
    return real.IsEmpty() ? std::string() : WideToUtf8String(real);
}
}

bool CVarRegistry::Load(const CStr& virtualPath)
{
    const std::string path = RealPathOf(virtualPath);
    return !path.empty() && LoadFile(path);
}

bool CVarRegistry::Save(const CStr& virtualPath)
{
    const std::string path = RealPathOf(virtualPath);
    return !path.empty() && SaveFile(path);
}

bool CVarRegistry::LoadFile(const std::string& osPath)
{
    const std::string path = plat::ResolvePath(osPath);
    // An interrupted save leaves its temporary behind; the real file is still
    // whole (it is only ever replaced by a rename), so the temporary goes.
    plat::RemoveFile(MakeTempFileName(path));
    std::string bytes;
    if (!plat::ReadWholeFile(path, bytes, kCVarMaxFileSize))
        return false;
    return LoadImage(CStrA(bytes.data(), static_cast<u32>(bytes.size())));
}

bool CVarRegistry::SaveFile(const std::string& osPath)
{
    const std::string path = plat::ResolvePath(osPath);
    // Built from the resolved path, so the temporary lies in the same directory as the file it
    // will replace.
    const std::string temp = MakeTempFileName(path);
    // Built before anything is written, so an image over the size limit leaves the disk untouched.
    const CStrA image = BuildImage();
    if (image.IsEmpty())
        return false;
    if (!plat::WriteFileSynced(temp, image.GetData(), image.GetLength()))
        return false;
    if (s_beforeReplace)
        s_beforeReplace();
    // The last step, so the old file stays in place until the new one has been written in full.
    if (!plat::ReplaceFile(temp, path))
    {
        plat::RemoveFile(temp);
        return false;
    }
    return true;
}

// A variable with children is announced in its own turn and again through each child that names it
// as parent. While notifications are off, only the progress signal is emitted.
void CVarRegistry::NotifyAll()
{
    // By index: a listener may register or drop variables meanwhile.
    for (u32 i = 0; i < m_vars.size(); i++)
    {
        CSignal::EmitOneArg(i + 0, s_notifyProgress);
        m_vars[i]->NotifyChanged();
    }
}
