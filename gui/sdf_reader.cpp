/*
 * Turns the bytes of a skin file into settings, resources and child controls of a window. The load
 * functions fetch the bytes through the host and check the header, then an SdfReader pulls fields
 * from an SdfCursor in the exact order of the file and hands them to the target control.
 * ReadBinding finds or creates a control, reads its sections and calls ReadBindings again for its
 * children, so the call depth follows the control tree. Faults are kept in the cursor rather than
 * thrown: after one, reads give nothing, loops run out, and the caller gets the first result.
 */
#include "gui/sdf_reader.h"

#include "core/log.h"
#include "gui/control.h"
#include "gui/desktop.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/panel.h"
#include "gui/screen_flags.h"
#include "gui/sdf_format.h"
#include "gui/skin_files.h"
#include "gui/text_layout.h"
#include "gui/window.h"

#include <memory>

namespace
{
// Borrowed, not owned: SetSkinHost only stores the pointer, so an installed host must live until
// it is replaced or reset to null.
ISkinHost* g_skinHost = nullptr;
// Written by LoadSkinDialog before parsing and tested in ReadBinding for each control it binds.
bool g_universalKeyboard = false;

const char16_t kUniversalKeyboardSkin[] = u"keyb_uni";
// With right-to-left layout an image u"arrow" is looked for as u"arrow_r" first; see AddPiece.
const char16_t kMirroredSuffix[] = u"_r";
// The factory's name for the type the file calls "progressbar".
const char16_t kProgressTypeAlias[] = u"progress";

// A bounded reading position over the file's bytes. The first fault ends
// the reading: every later read then gives nothing.
class SdfCursor
{
public:
    SdfCursor(const u8* data, size_t size) : m_data(data), m_end(size) {}

    bool Failed() const { return m_result != SdfResult::Ok; }
    SdfResult Result() const { return m_result; }
    // Keeps the first result only, so a later failure caused by the first cannot hide it. Moving
    // to the end makes the remaining reads fail as well.
    void Fail(SdfResult result)
    {
        if (m_result == SdfResult::Ok)
            m_result = result;
        m_pos = m_end;
    }
    // Also true after a failure, which is what stops the section and record readers without a
    // check of their own.
    bool AtEnd() const { return Failed() || m_pos >= m_end; }
    size_t Position() const { return m_pos; }
    size_t Remaining() const { return m_pos < m_end ? m_end - m_pos : 0; }

    // Narrows reading to the next length bytes (one record); the previous
    // end comes back with EndRecord.
    size_t BeginRecord(size_t length)
    {
        const size_t outer = m_end;
        // Does not check length itself; BeginRecordLength must have compared it with Remaining
        // first. At position 10 with length 6 the end becomes 16.
        m_end = m_pos + length;
        return outer;
    }
    // Leaves the record at its declared end. A record whose fields ran past
    // that end has already failed.
    void EndRecord(size_t outer)
    {
        // After a fault the position goes to the outer end rather than the record's, so the
        // following records find nothing to read.
        if (Failed())
        {
            m_end = outer;
            m_pos = outer;
            return;
        }
        // Bytes of the record that no field used are passed over: if fields stopped at 14 in a
        // record ending at 16, reading goes on at 16.
        m_pos = m_end;
        m_end = outer;
    }

    // onShort names the fault for the caller: the default means the data ended, while record
    // fields pass RecordOverrun because their limit is the record's end.
    bool ReadU8(u8& out, SdfResult onShort = SdfResult::Truncated)
    {
        if (Failed() || m_pos >= m_end)
        {
            Fail(onShort);
            return false;
        }
        out = m_data[m_pos++];
        return true;
    }
    bool ReadU16(u16& out, SdfResult onShort = SdfResult::Truncated)
    {
        u8 hi = 0, lo = 0;
        if (!ReadU8(hi, onShort) || !ReadU8(lo, onShort))
            return false;
        // High byte first: 0x01 0x2C gives 300. On a short read out keeps its old value.
        out = static_cast<u16>((hi << 8) | lo);
        return true;
    }
    // Red, green and blue, as 0x00RRGGBB.
    bool ReadRgb(u32& out, SdfResult onShort)
    {
        u8 r = 0, g = 0, b = 0;
        if (!ReadU8(r, onShort) || !ReadU8(g, onShort) || !ReadU8(b, onShort))
            return false;
        // Bytes FF 80 00 give 0x00FF8000; the top byte stays free for the alpha that ReadFill and
        // ReadTextStyle add.
        out = (static_cast<u32>(r) << 16) | (static_cast<u32>(g) << 8) | b;
        return true;
    }
    // A zero-ended Latin-1 string.
    bool ReadString(CStr& out, SdfResult onShort = SdfResult::Truncated)
    {
        out.Clear();
        if (Failed())
            return false;
        // The ending zero is found before anything is copied, so out stays empty on failure.
        size_t zero = m_pos;
        while (zero < m_end && m_data[zero] != 0)
        {
            // Reached only on a nonzero byte, so 256 characters followed by a zero pass and a
            // 257th character fails.
            if (zero - m_pos >= sdf::kMaxStringLength)
            {
                Fail(SdfResult::StringTooLong);
                return false;
            }
            ++zero;
        }
        if (zero >= m_end)
        {
            Fail(onShort);
            return false;
        }
        const u32 length = static_cast<u32>(zero - m_pos);
        // Latin-1 codes equal the first 256 Unicode values, so each byte widens to one unit
        // without a table.
        char16_t* units = out.GetBuffer(length);
        for (u32 i = 0; i < length; ++i)
            units[i] = m_data[m_pos + i];
        out.ReleaseBuffer(length);
        m_pos = zero + 1;
        return true;
    }
    // An element name: an id of the table, or a literal string.
    bool ReadElementName(CStr& out, SdfResult onShort)
    {
        u8 id = 0;
        if (!ReadU8(id, onShort))
            return false;
        // An id from 86 to 254 takes no further bytes, so the fields after it are still read from
        // the right place.
        if (id < sdf::kElementNameCount)
            out = sdf::kElementNames[id];
        else if (id != sdf::kElementIdLiteral)
            out = sdf::kUnknownElementName;
        else
            return ReadString(out, onShort);
        return true;
    }

private:
    const u8* m_data;
    size_t m_pos = 0;
    size_t m_end;
    SdfResult m_result = SdfResult::Ok;
};

// The walk starts at of itself, so a control also counts as its own ancestor here. A null of gives
// false.
bool IsSelfOrAncestor(const CControl* candidate, const CControl* of)
{
    for (const CControl* c = of; c; c = c->GetParent())
        if (c == candidate)
            return true;
    return false;
}

// Reads sections in file order; the cursor and host are borrowed for the one load. Methods accept
// a null target, with which they consume and check the same bytes but change no control.
class SdfReader
{
public:
    SdfReader(SdfCursor& cursor, ISkinHost& host) : m_in(cursor), m_host(host) {}

    // Lies below every real depth, so the nesting test never stops an attribute section, which
    // does not nest.
    static constexpr int kNoDepthLimit = -1;

    // A section of a count byte and that many items, read by each (false
    // stops the section). Nothing at the end of the data is an empty
    // section; a section nested too deep, or cut short, fails the load.
    template <class Each>
    void ReadCountedSection(int depth, Each each)
    {
        if (m_in.AtEnd())
            return;
        // Sections at depths 0 to 63 are read; data at depth 64 fails before its count is read.
        // This bounds the recursion whatever the file holds.
        if (depth >= kSdfMaxDepth)
        {
            m_in.Fail(SdfResult::TooDeep);
            return;
        }
        u8 count = 0;
        m_in.ReadU8(count);
        for (u32 i = 0; i < count; ++i)
        {
            // Here a missing item is a fault, unlike a missing section above: a count of 3
            // followed by two items gives Truncated.
            if (m_in.AtEnd())
            {
                m_in.Fail(SdfResult::Truncated);
                return;
            }
            if (!each())
                return;
        }
    }

    // The attribute section. A null target reads without applying.
    void ReadAttributes(CPanel* target)
    {
        ReadCountedSection(kNoDepthLimit, [&]
        {
            u8 id = 0;
            CStr value;
            // Both fields must be complete before the attribute is applied, so a cut-off value
            // never reaches the target.
            if (!m_in.ReadU8(id) || !m_in.ReadString(value))
                return false;
            if (target)
                target->ApplySkinAttribute(id, value);
            return true;
        });
    }

    // The resource section. A null target reads without storing.
    void ReadResources(CControl* target)
    {
        if (m_in.AtEnd())
            return;
        u8 flags = 0;
        if (!m_in.ReadU8(flags))
            return;
        // All counts stand together before the first record, in the order of the flag bits. Flags
        // 0x05 mean a font count, a text style count, then the font records and the style records;
        // kinds without a flag keep 0.
        u8 counts[4] = {0, 0, 0, 0};
        for (int kind = 0; kind < 4; ++kind)
            if ((flags & (1u << kind)) && !m_in.ReadU8(counts[kind]))
                return;
        u16 entries = 0;
        if ((flags & sdf::kHasImageEntries) && !m_in.ReadU16(entries))
            return;

        // No result is checked in these loops: after a fault, BeginRecordLength turns back at once
        // and the remaining rounds do nothing.
        for (u32 i = 0; i < counts[0]; ++i)
            ReadShortRecord(target, &SdfReader::ReadFont);
        for (u32 i = 0; i < counts[1]; ++i)
            ReadShortRecord(target, &SdfReader::ReadFill);
        for (u32 i = 0; i < counts[2]; ++i)
            ReadShortRecord(target, &SdfReader::ReadTextStyle);
        for (u32 i = 0; i < counts[3]; ++i)
            ReadShortRecord(target, &SdfReader::ReadImageSlot);
        for (u32 i = 0; i < entries; ++i)
        {
            // Image entries hold several pieces, so their length takes 16 bits where the other
            // records have one byte.
            u16 length = 0;
            if (!BeginRecordLength(length, /*wide=*/true))
                return;
            const size_t outer = m_in.BeginRecord(length);
            ReadImageEntry(target);
            m_in.EndRecord(outer);
        }
    }

    // The binding section: controls bound below parent; names are looked up
    // in root, the window being loaded.
    void ReadBindings(CControl* parent, CWindow* root, int depth)
    {
        ReadCountedSection(depth, [&]
        {
            ReadBinding(parent, root, depth);
            // True even after a failed binding, because the AtEnd test before the next item then
            // ends the section and the first result stays.
            return true;
        });
    }

private:
    using RecordFn = void (SdfReader::*)(CControl*);

    // Reads a record's length; a length beyond the data left ends the file.
    bool BeginRecordLength(u16& length, bool wide)
    {
        if (m_in.AtEnd())
        {
            m_in.Fail(SdfResult::Truncated);
            return false;
        }
        if (wide)
        {
            if (!m_in.ReadU16(length))
                return false;
        }
        else
        {
            u8 narrow = 0;
            if (!m_in.ReadU8(narrow))
                return false;
            length = narrow;
        }
        // Compared after the length field is consumed, since the length counts only what follows
        // it. A length of 6 with 5 bytes left fails.
        if (length > m_in.Remaining())
        {
            m_in.Fail(SdfResult::RecordOverrun);
            return false;
        }
        return true;
    }

    void ReadShortRecord(CControl* target, RecordFn read)
    {
        u16 length = 0;
        // Returning without EndRecord is right here, as BeginRecord has not yet narrowed the end.
        if (!BeginRecordLength(length, /*wide=*/false))
            return;
        const size_t outer = m_in.BeginRecord(length);
        (this->*read)(target);
        m_in.EndRecord(outer);
    }

    void ReadFont(CControl* target)
    {
        // The record was already found to fit in the data, so a field that runs short can only
        // have passed its record's end.
        const SdfResult overrun = SdfResult::RecordOverrun;
        CStr name, face;
        u8 flags = 0, size = 0;
        if (!m_in.ReadString(name, overrun) || !m_in.ReadU8(flags, overrun))
            return;
        if ((flags & sdf::kFontHasFace) && !m_in.ReadString(face, overrun))
            return;
        if ((flags & sdf::kFontHasSize) && !m_in.ReadU8(size, overrun))
            return;
        // Tested after all fields are read, so a malformed record fails the load even when nothing
        // is to be stored.
        if (!target || name.IsEmpty() || !m_host.GetGraphics())
            return;
        // Without their flags, face is empty and size is 0. Flags 0x3C mean face, size, bold and
        // italic, passed as 1, 1, 0, 0.
        CFontHandle* font = m_host.GetGraphics()->GetFont(
            face, size, (flags & sdf::kFontBold) ? 1 : 0, (flags & sdf::kFontItalic) ? 1 : 0,
            (flags & sdf::kFontFlag3) ? 1 : 0, (flags & sdf::kFontFlag4) ? 1 : 0);
        if (font)
            target->AddFont(name, font);
    }

    void ReadFill(CControl* target)
    {
        const SdfResult overrun = SdfResult::RecordOverrun;
        CStr name;
        // An absent alpha means opaque, and an absent colour black.
        u8 flags = 0, alpha = 255;
        u32 rgb = 0;
        u16 width = 0, height = 0;
        if (!m_in.ReadString(name, overrun) || !m_in.ReadU8(flags, overrun))
            return;
        if ((flags & sdf::kFillHasColour) && !m_in.ReadRgb(rgb, overrun))
            return;
        if ((flags & sdf::kFillHasAlpha) && !m_in.ReadU8(alpha, overrun))
            return;
        if ((flags & sdf::kFillHasWidth) && !m_in.ReadU16(width, overrun))
            return;
        if ((flags & sdf::kFillHasHeight) && !m_in.ReadU16(height, overrun))
            return;
        if (!target || name.IsEmpty() || !m_host.GetGraphics())
            return;
        // Alpha 0x80 with red FF 00 00 gives 0x80FF0000.
        const u32 colour = (static_cast<u32>(alpha) << 24) | rgb;
        CBrush* brush = m_host.GetGraphics()->CreateBrush(colour);
        if (!brush)
            return;
        // The brush is wrapped as the single piece of an image entry, so a fill is stored and
        // found by name just like an image.
        auto entry = std::make_unique<CImageEntry>();
        entry->AddPiece(brush, 0, CRect{0, 0, width, height});
        target->AddImage(name, std::move(entry));
    }

    void ReadTextStyle(CControl* target)
    {
        const SdfResult overrun = SdfResult::RecordOverrun;
        CStr slot, fontName;
        u8 flags = 0, alpha = 255;
        u32 rgb = 0;
        if (!m_in.ReadElementName(slot, overrun) || !m_in.ReadU8(flags, overrun))
            return;
        if ((flags & sdf::kStyleHasFont) && !m_in.ReadString(fontName, overrun))
            return;
        if ((flags & sdf::kStyleHasColour) && !m_in.ReadRgb(rgb, overrun))
            return;
        if ((flags & sdf::kStyleHasAlpha) && !m_in.ReadU8(alpha, overrun))
            return;
        if (!target || slot.IsEmpty())
            return;
        auto style = std::make_unique<CTextStyle>();
        // Only the font's name is recorded; this reader does not look the font up, so the named
        // font need not have been read yet.
        style->font = nullptr;
        style->fontName = fontName;
        style->colour = (static_cast<u32>(alpha) << 24) | rgb;
        style->scale = kScaleNatural;
        style->oneShot = 0;
        target->AddTextStyle(slot, std::move(style));
    }

    void ReadImageSlot(CControl* target)
    {
        const SdfResult overrun = SdfResult::RecordOverrun;
        CStr slot, image;
        if (!m_in.ReadElementName(slot, overrun) || !m_in.ReadString(image, overrun))
            return;
        // Stores the link between slot and image name without fetching the image. An empty name on
        // either side is ignored.
        if (target && slot.IsNotEmpty() && image.IsNotEmpty())
            target->SetImage(slot, image);
    }

    void ReadImageEntry(CControl* target)
    {
        const SdfResult overrun = SdfResult::RecordOverrun;
        CStr name;
        u8 count = 0;
        if (!m_in.ReadElementName(name, overrun) || !m_in.ReadU8(count, overrun) || count == 0)
            return;
        // Held locally until every piece is read; a fault partway returns early and drops the
        // entry instead of storing half of it.
        auto entry = std::make_unique<CImageEntry>();
        for (u32 i = 0; i < count; ++i)
        {
            CStr image, rectText;
            u8 flags = 0, mode = 0;
            if (!m_in.ReadString(image, overrun) || !m_in.ReadU8(flags, overrun))
                return;
            if ((flags & sdf::kPieceHasMode) && !m_in.ReadU8(mode, overrun))
                return;
            if ((flags & sdf::kPieceHasRect) && !m_in.ReadString(rectText, overrun))
                return;
            if (target)
                AddPiece(*target, *entry, image, mode, ParseSkinRect(rectText));
        }
        // Stored even if some images were not found, since AddPiece merely leaves those pieces
        // out.
        if (target)
            target->AddImage(name, std::move(entry));
    }

    void AddPiece(CControl& target, CImageEntry& entry, const CStr& name, u8 mode, CRect source)
    {
        CDrawable* image = nullptr;
        // Needs both the global direction and the control's own flag; if no mirrored image exists,
        // the plain one is used.
        if (g_bRightToLeft && (target.GetFlags() & CControl::kFlagMirrorable))
            image = m_host.GetImage(name + kMirroredSuffix);
        if (!image && name.IsNotEmpty())
            image = m_host.GetImage(name);
        if (!image)
        {
            // The log takes narrow text, so each character from 0x80 up becomes a question mark:
            // "café" is logged as "caf?".
            CStrA utf8;
            for (u32 i = 0; i < name.GetLength(); ++i)
                utf8.AppendChar(name[i] < 0x80 ? static_cast<char>(name[i]) : '?');
            LogPrintf("Failed to create image: %s", utf8.GetData());
            return;
        }
        // An empty rectangle selects the image's full extent. Only right and bottom are set;
        // source is a copy, so the caller's value is untouched.
        if (source.IsEmpty())
        {
            source.right = image->GetWidth();
            source.bottom = image->GetHeight();
        }
        entry.AddPiece(image, mode, source);
    }

    // Reads a whole window description without building anything, so an
    // element that cannot be bound is passed over.
    void SkipDescription(int depth)
    {
        // Must consume the same sections in the same order as ReadBinding, or the next sibling
        // would be read from the wrong byte.
        ReadAttributes(nullptr);
        ReadResources(nullptr);
        ReadCountedSection(depth, [&]
        {
            u8 type = 0;
            CStr name;
            if (!m_in.ReadU8(type) || !m_in.ReadString(name))
                return false;
            SkipDescription(depth + 1);
            return true;
        });
    }

    void ReadBinding(CControl* parent, CWindow* root, int depth)
    {
        u8 typeId = 0;
        CStr name;
        if (!m_in.ReadU8(typeId) || !m_in.ReadString(name))
            return;
        // A type id of 13 or more gives an empty type: the control can still be bound by name but
        // not created.
        const CStr type = typeId < sdf::kTypeNameCount ? CStr(sdf::kTypeNames[typeId]) : CStr();

        CControl* control = nullptr;
        // The name is tried first; the factory is asked only if the window has no such control.
        if (name.IsNotEmpty() && root)
            control = root->GetControlByName(name);
        if (control)
        {
            // A member can be bound once per tree position; one that would
            // become its own ancestor cannot be bound at all.
            if (IsSelfOrAncestor(control, parent))
                control = nullptr;
            else
            {
                control->SetMember(true);
                // A member already placed elsewhere is taken out first, so if a file binds it
                // twice the later place wins.
                if (control->GetParent())
                    control->SetParent(nullptr);
            }
        }
        else if (type.IsNotEmpty())
        {
            control = m_host.CreateControl(type);
            // Type id 3 reads as "progressbar"; a factory that gives null for it is asked again
            // for "progress".
            if (!control && typeId == sdf::kTypeProgressBar)
                control = m_host.CreateControl(kProgressTypeAlias);
            if (control)
                control->SetMember(false);
        }
        if (!control)
        {
            // Uses the same depth as the ReadBindings call below, so skipped elements count
            // towards the nesting limit too.
            SkipDescription(depth + 1);
            return;
        }
        // Cleared before the sections are read, because AddPiece tests this flag while choosing
        // images.
        if (g_universalKeyboard)
            control->SetFlag(CControl::kFlagMirrorable, false);

        // The parent link alone, without attaching: lookups by name reach the
        // parent, the window and the desktop while the control's own sections
        // are read.
        control->SetParentLink(parent);
        // A control that is not a CPanel gives null here: its attributes are consumed without
        // being applied, which keeps the position right for the resources.
        ReadAttributes(dynamic_cast<CPanel*>(control));
        ReadResources(control);
        // The bare link is removed first so that SetParent starts from a control without a parent
        // and makes the real attachment.
        control->SetParentLink(nullptr);
        control->SetParent(parent);
        // Children come after the attachment, so they join a control already in the tree. After a
        // fault this reads nothing, but the control stays attached.
        ReadBindings(control, root, depth + 1);
    }

    SdfCursor& m_in;
    ISkinHost& m_host;
};

// The null and size tests come first, so the four bytes are looked at only if they exist. A dialog
// begins "SDF" and 0, a screen skin "SDF" and 1.
bool HasHeader(const u8* data, size_t size, u8 version)
{
    return data && size >= sdf::kHeaderSize && data[0] == sdf::kMagic[0] && data[1] == sdf::kMagic[1] &&
           data[2] == sdf::kMagic[2] && data[3] == version;
}
} // namespace

void SetSkinHost(ISkinHost* host)
{
    // Null brings back the desktop's host.
    g_skinHost = host;
}

ISkinHost* GetSkinHost()
{
    if (g_skinHost)
        return g_skinHost;
    // Built on the first call that finds no installed host, so the desktop instance is not asked
    // for before then; it lasts until the process ends.
    static CDesktopSkinHost desktopHost(CDesktop::Instance());
    return &desktopHost;
}

CControl* CDesktopSkinHost::GetDesktopControl()
{
    return &m_desktop;
}

SkinFiles* CDesktopSkinHost::GetSkinFiles()
{
    return m_desktop.GetSkinFiles();
}

CGraphics* CDesktopSkinHost::GetGraphics()
{
    return m_desktop.GetGraphics();
}

CDrawable* CDesktopSkinHost::GetImage(const CStr& name)
{
    return m_desktop.GetImage(name);
}

// Like the other members of this host, passes straight on to the desktop, so the reader needs no
// knowledge of CDesktop.
CControl* CDesktopSkinHost::CreateControl(const CStr& type)
{
    return m_desktop.CreateControl(type);
}

bool IsUniversalKeyboardSkin()
{
    return g_universalKeyboard;
}

const char* SdfResultText(SdfResult result)
{
    // Each value returns from its own case, and the "?" after the switch covers a number outside
    // the enum. The 256 in the text must follow kMaxStringLength.
    switch (result)
    {
    case SdfResult::Ok:
        return "ok";
    case SdfResult::NotFound:
        return "no such skin file";
    case SdfResult::BadHeader:
        return "not a skin file of this kind";
    case SdfResult::Truncated:
        return "the file ends early";
    case SdfResult::StringTooLong:
        return "a string longer than 256 characters";
    case SdfResult::RecordOverrun:
        return "a record runs past its end";
    case SdfResult::TooDeep:
        return "controls nested too deep";
    }
    return "?";
}

SdfResult ReadSkinDialogBytes(const u8* data, size_t size, CWindow& window, ISkinHost& host)
{
    if (!HasHeader(data, size, sdf::kVersionDialog))
        return SdfResult::BadHeader;
    // Positions count from after the header. The cursor does not copy data, which must stay valid
    // until this function returns.
    SdfCursor cursor(data + sdf::kHeaderSize, size - sdf::kHeaderSize);
    SdfReader reader(cursor, host);
    reader.ReadAttributes(&window);
    reader.ReadResources(&window);
    // The window starts as both parent and root; parent changes with each level while root stays,
    // so names at any depth are looked up in this window.
    reader.ReadBindings(&window, &window, /*depth=*/0);
    // Bytes left after the last section are not looked at and do not change the result.
    return cursor.Result();
}

SdfResult ReadScreenSkinBytes(const u8* data, size_t size, CControl& window, ISkinHost& host)
{
    if (!HasHeader(data, size, sdf::kVersionScreen))
        return SdfResult::BadHeader;
    SdfCursor cursor(data + sdf::kHeaderSize, size - sdf::kHeaderSize);
    SdfReader reader(cursor, host);
    // A screen skin has neither attributes nor bindings, so any CControl will do as the target.
    reader.ReadResources(&window);
    return cursor.Result();
}

SdfResult LoadSkinDialog(const CStr& name, CWindow& window, ISkinHost& host)
{
    CStrA bytes;
    SkinFiles* files = host.GetSkinFiles();
    if (!files || !files->LoadDialogFile(name, bytes))
        return SdfResult::NotFound;
    // Set only once the file is found, so a failed lookup leaves the old value, and before
    // parsing, because ReadBinding depends on it.
    g_universalKeyboard = name == kUniversalKeyboardSkin;
    // ReadBinding clears the flag on bound controls only; the window itself is handled here.
    if (g_universalKeyboard)
        window.SetFlag(CControl::kFlagMirrorable, false);
    return ReadSkinDialogBytes(bytes.GetBytes(), bytes.GetLength(), window, host);
}

SdfResult LoadScreenSkin(const CStr& name, CControl& window, ISkinHost& host)
{
    CStrA bytes;
    SkinFiles* files = host.GetSkinFiles();
    if (!files || !files->LoadDialogFile(name, bytes))
        return SdfResult::NotFound;
    // The bytes live in the local buffer above, which outlasts the reading. The universal keyboard
    // flag is left as it was.
    return ReadScreenSkinBytes(bytes.GetBytes(), bytes.GetLength(), window, host);
}

SdfResult LoadSkinDialog(const CStr& name, CWindow& window, CDesktop& desktop)
{
    // A host on the stack is enough, as the reader refers to it only during the call.
    CDesktopSkinHost host(desktop);
    return LoadSkinDialog(name, window, host);
}

SdfResult LoadScreenSkin(const CStr& name, CControl& window, CDesktop& desktop)
{
    CDesktopSkinHost host(desktop);
    return LoadScreenSkin(name, window, host);
}
