// Configuration variables: named, typed settings that register themselves in
// one process-wide registry when constructed, so that the whole set can be
// saved to and loaded from one file without a central list.
//
//     CIntCVar g_volume(u"voicedlg.volume", 80);     // a global, next to its user
//     CSignal::Connect(g_volume.m_onChanged, MakeDelegate(this, &CVoiceDlg::OnVolume));
//     g_volume.Set(60);                               // OnVolume(CVar&) runs once
//
// A variable announces each change of its value through m_onChanged (and then
// its parent variable's announcement), unless notifications are switched off
// process-wide: start-up switches them off while it loads the file and on
// again before CVarRegistry::NotifyAll lets every variable announce its value.
//
// Variables, the registry and the file belong to the main thread; nothing
// here takes a lock.
//
// Type ids: CBoolCVar 1, CIntCVar 2, CStringCVar 4, CInt64CVar 5, CIntListCVar
// 0x8002, CStringListCVar 0x8004; other classes bring their own. CVarRegistry:
// Find, Load / Save (a virtual path, through fsys GetRealPath), LoadFile /
// SaveFile (an OS path), LoadImage / BuildImage, NotifyAll, and the
// s_loadProgress / s_notifyProgress signals; CVar::SetNotificationsEnabled.
#pragma once

#include <string>
#include <vector>

#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"

// Type ids stored with each record of the variable file.
constexpr u32 kCVarTypeBool = 1;
constexpr u32 kCVarTypeInt = 2;
constexpr u32 kCVarTypeString = 4;
constexpr u32 kCVarTypeInt64 = 5;
// Added to an element's type id to give the type id of a list of it.
constexpr u32 kCVarListBit = 0x8000;

class CVar
{
public:
    // Registers the variable, then stores its name ("navdlg.zoomPos").
    explicit CVar(const CStr& name);
    virtual ~CVar();
    CVar(const CVar&) = delete;
    CVar& operator=(const CVar&) = delete;

    virtual u32 TypeId() const = 0;
    // Reads the value from its binary form at position and moves position
    // past it. False, with the value unchanged, when the bytes fall short.
    virtual bool LoadBinary(const CStrA& buffer, u32& position) = 0;
    // Sets the value from its text form; false when the text is refused.
    virtual bool FromString(const CStr& text) = 0;
    virtual void ToString(CStr& out) const = 0;
    // Replaces out's contents with the binary form of the value.
    virtual void SaveBinary(CStrA& out) = 0;
    // Emits m_onChanged, then notifies the parent; nothing while
    // notifications are off.
    virtual void NotifyChanged();

    const CStr& GetName() const { return m_name; }
    CVar* GetParent() const { return m_parent; }
    void SetParent(CVar* parent) { m_parent = parent; }
    // A transient variable is neither saved nor loaded.
    bool IsTransient() const { return m_transient != 0; }
    void SetTransient(bool transient) { m_transient = transient ? 1 : 0; }

    // The process-wide notification switch, on when the program starts.
    static void SetNotificationsEnabled(bool on);
    static bool NotificationsEnabled();

    // Emitted with the variable whenever its value changes.
    CSignalPtr<void(CVar&)> m_onChanged;

private:
    CStr m_name;
    CVar* m_parent = nullptr;
    u32 m_transient = 0;
};

class CBoolCVar : public CVar
{
public:
    using ValueType = bool;
    explicit CBoolCVar(const CStr& name, bool value = false) : CVar(name), m_value(value) {}

    bool Get() const { return m_value; }
    void Set(bool value);

    u32 TypeId() const override { return kCVarTypeBool; }
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    // The first t or T in the text gives true, the first f or F false
    // ("setting" is true); a text with neither is refused.
    bool FromString(const CStr& text) override;
    void ToString(CStr& out) const override;
    void SaveBinary(CStrA& out) override;

private:
    bool m_value;
};

class CIntCVar : public CVar
{
public:
    using ValueType = i32;
    explicit CIntCVar(const CStr& name, i32 value = 0) : CVar(name), m_value(value) {}

    i32 Get() const { return m_value; }
    void Set(i32 value);

    u32 TypeId() const override { return kCVarTypeInt; }
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    // Decimal after optional blanks and sign; a text without digits gives 0,
    // out-of-range values stop at the limits; the empty text is refused.
    bool FromString(const CStr& text) override;
    void ToString(CStr& out) const override;
    void SaveBinary(CStrA& out) override;

private:
    i32 m_value;
};

class CInt64CVar : public CVar
{
public:
    using ValueType = i64;
    explicit CInt64CVar(const CStr& name, i64 value = 0) : CVar(name), m_value(value) {}

    i64 Get() const { return m_value; }
    void Set(i64 value);

    u32 TypeId() const override { return kCVarTypeInt64; }
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    // As CIntCVar, over the whole 64-bit range.
    bool FromString(const CStr& text) override;
    void ToString(CStr& out) const override;
    void SaveBinary(CStrA& out) override;

private:
    i64 m_value;
};

class CStringCVar : public CVar
{
public:
    using ValueType = CStr;
    explicit CStringCVar(const CStr& name, const CStr& value = CStr()) : CVar(name), m_value(value) {}

    const CStr& Get() const { return m_value; }
    void Set(const CStr& value);

    u32 TypeId() const override { return kCVarTypeString; }
    // u32 length in units, then the units; any length that fits the buffer.
    bool LoadBinary(const CStrA& buffer, u32& position) override;
    bool FromString(const CStr& text) override;
    void ToString(CStr& out) const override { out = m_value; }
    void SaveBinary(CStrA& out) override;

private:
    CStr m_value;
};

// A list of values of an element variable class. It holds two inner
// variables without names: the element variable (transient) that writes and
// reads each element, and the count variable. Lists have no text form.
template <class TElement>
class CListCVar : public CVar
{
public:
    using ValueType = typename TElement::ValueType;

    explicit CListCVar(const CStr& name) : CVar(name), m_element(CStr()), m_count(CStr())
    {
        m_element.SetTransient(true);
    }

    const std::vector<ValueType>& Get() const { return m_values; }
    u32 GetSize() const { return static_cast<u32>(m_values.size()); }
    void Set(const std::vector<ValueType>& values)
    {
        if (values == m_values)
            return;
        m_values = values;
        NotifyChanged();
    }
    void Append(const ValueType& value)
    {
        m_values.push_back(value);
        NotifyChanged();
    }
    // A copy of the element; an index past the end gives the default value.
    ValueType GetAt(u32 index) const { return index < m_values.size() ? m_values[index] : ValueType(); }
    // Writes one element and notifies, also when the value is the same; an
    // index past the end does nothing.
    void SetAt(u32 index, const ValueType& value)
    {
        if (index >= m_values.size())
            return;
        m_values[index] = value;
        NotifyChanged();
    }
    // Erases the element and notifies; an index past the end does nothing.
    void RemoveAt(u32 index)
    {
        if (index >= m_values.size())
            return;
        m_values.erase(m_values.begin() + index);
        NotifyChanged();
    }
    void Clear() { Set({}); }

    u32 TypeId() const override { return m_element.TypeId() | kCVarListBit; }

    // The count in the count variable's form, then each element in the
    // element variable's form.
    void SaveBinary(CStrA& out) override
    {
        m_count.Set(static_cast<i32>(m_values.size()));
        m_count.SaveBinary(out);
        CStrA element;
        for (const ValueType& v : m_values)
        {
            m_element.Set(v);
            m_element.SaveBinary(element);
            out += element;
        }
    }

    // All or nothing: a short buffer leaves the list as it was. A count of 0
    // or below reads no elements. Success notifies once for the whole list.
    bool LoadBinary(const CStrA& buffer, u32& position) override
    {
        u32 pos = position;
        if (!m_count.LoadBinary(buffer, pos))
            return false;
        std::vector<ValueType> values;
        for (i32 i = 0; i < m_count.Get(); i++)
        {
            if (!m_element.LoadBinary(buffer, pos))
                return false;
            values.push_back(m_element.Get());
        }
        m_values = std::move(values);
        position = pos;
        NotifyChanged();
        return true;
    }

    bool FromString(const CStr&) override { return false; }
    void ToString(CStr&) const override {}

private:
    std::vector<ValueType> m_values;
    TElement m_element;
    CIntCVar m_count;
};

class CIntListCVar : public CListCVar<CIntCVar>
{
public:
    using CListCVar<CIntCVar>::CListCVar;
};

class CStringListCVar : public CListCVar<CStringCVar>
{
public:
    using CListCVar<CStringCVar>::CListCVar;
};

// A list of 64-bit values (type id 0x8005), stored like the other lists.
class CInt64ListCVar : public CListCVar<CInt64CVar>
{
public:
    using CListCVar<CInt64CVar>::CListCVar;
};

// The registry of every variable, in registration order (the order of their
// records in the file). Made on first use, deleted when the last variable
// unregisters, so it outlives every global variable whatever their order.
class CVarRegistry
{
public:
    static CVarRegistry& Instance();

    // Appends the variable unless that same object is registered already.
    void Register(CVar* var);
    // Removes it; the registry deletes itself when none remain.
    void Unregister(CVar* var);
    // The first variable of that name; null for the empty name or none.
    CVar* Find(const CStr& name) const;
    const std::vector<CVar*>& Variables() const { return m_vars; }

    // The variable file at a virtual path ("app/cvars.bin"), through the OS
    // path the virtual file system gives for it. False for a path that has none.
    bool Load(const CStr& virtualPath);
    bool Save(const CStr& virtualPath);
    // The variable file at an OS path. Load reads the file whole (a stale temporary
    // from an interrupted save is removed; the real file wins); Save writes
    // the temporary, flushes it and renames it over the real file.
    bool LoadFile(const std::string& osPath);
    bool SaveFile(const std::string& osPath);

    // The file image of every saved variable (header, records, checksum,
    // scrambled).
    CStrA BuildImage();
    // Reads a file image. False when its header or checksum is wrong (nothing
    // changed) or a record is bad (the records before it stay loaded).
    bool LoadImage(const CStrA& image);

    // Lets every variable announce its value once, in registry order.
    void NotifyAll();

    // Progress: LoadImage emits the running count of records whose variable
    // was found, NotifyAll the index of each variable (from 0).
    static CSignalPtr<void(u32)> s_loadProgress;
    static CSignalPtr<void(u32)> s_notifyProgress;

    // For tests: runs during SaveFile after the temporary file is on the disk
    // and before it replaces the real file.
    static void (*s_beforeReplace)();

private:
    CVarRegistry() = default;
    std::vector<CVar*> m_vars;
};
