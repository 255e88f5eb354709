/*
 * Builds the point-of-interest category lists from the text table and keeps which categories are
 * shown, with their ranges and sounds, for the normal and the tourism mode. The names, flags,
 * ranges and sounds are parallel lists: one index is one category, so a rebuild that reorders the
 * names must move the others along. Starting up, resetting and changing the mode store the mode
 * first and then rebuild; defaults, where wanted, come last. Separately, RecordIcons fills the
 * code-to-file map that ResolveIconName reads.
 */
#include "poi/poi_categories.h"

#include "core/str.h"
#include "gui/localize.h"
#include "poi/alert_sounds.h"
#include "scene/style_sheet.h"

#include <algorithm>
#include <utility>

CStringListCVar g_poiNames(u"poidlg.poiNames");
CIntListCVar g_poiFlags(u"poidlg.poiFlags");
CIntListCVar g_poiFlagsTourism(u"poidlg.poiFlagsTourism");
CIntListCVar g_poiAudibleRanges(u"poidlg.audibleRanges");
CIntListCVar g_poiAudibleRangesTourism(u"poidlg.audibleRangesTourism");
CIntListCVar g_poiVoices(u"poidlg.poiVoices");
CIntListCVar g_poiVoicesTourism(u"poidlg.poiVoicesTourism");

namespace
{
// A copy of the object's mode for GetPoiCategoryMode, which has no object to ask; StoreMode writes
// both.
u32 g_categoryMode = 0;

// The bits a rebuild takes over from a category's old flag word; the code is added separately.
constexpr u32 kTopBits = kPoiFlagCategory | kPoiFlagAudible | kPoiFlagShown;

// Shown at a first start, in both modes.
constexpr u32 kFirstStartShown[] = {7311, 7313, 7314, 7326, 7337, 7366, 7369, 7376, 7383, 7385, 7395, 7397};
// Shown after "reset to defaults".
constexpr u32 kDefaultShownNormal[] = {7311, 7381};
constexpr u32 kDefaultShownTourism[] = {7381};

constexpr i32 kMaxCode = 9999;

// The code of a text id's tail, read as a decimal number the way the C
// library's integer conversion reads it (leading blanks, a sign, digits up to
// the first other character; no digits give 0). False for a number outside
// 0 to 9999.
bool ParseCategoryCode(const CStr& tail, u32& code)
{
    u32 i = 0;
    const u32 n = tail.GetLength();
    while (i < n && (tail[i] == u' ' || (tail[i] >= u'\t' && tail[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < n && (tail[i] == u'+' || tail[i] == u'-'))
        negative = tail[i++] == u'-';
    i64 value = 0;
    for (; i < n && tail[i] >= u'0' && tail[i] <= u'9'; ++i)
    {
        value = value * 10 + (tail[i] - u'0');
        // Tested after every digit, so value cannot get past 99999 or overflow on a long number.
        // "0042" gives 42; "12345" fails at its fifth digit.
        if (value > kMaxCode)
            return false;
    }
    // "-0" passes as 0, "-5" is refused.
    if (negative && value != 0)
        return false;
    code = static_cast<u32>(value);
    return true;
}

bool Contains(const u32* codes, size_t count, u32 code)
{
    return std::find(codes, codes + count, code) != codes + count;
}

// The position of the first category entry of a code in a flag list; -1.
i32 FindCode(const std::vector<i32>& flags, u32 code)
{
    for (size_t i = 0; i < flags.size(); ++i)
    {
        const u32 flag = static_cast<u32>(flags[i]);
        if ((flag & kPoiFlagCategory) && (flag & kPoiFlagCodeMask) == code)
            return static_cast<i32>(i);
    }
    return -1;
}

// A range or sound list rewritten for the new order of the names: each
// category takes the value it had at its old place, a new one the default.
void CarryByCode(CIntListCVar& list, const std::vector<i32>& oldCodes, const std::vector<i32>& newFlags,
                 i32 fallback)
{
    const std::vector<i32> old = list.Get();
    std::vector<i32> carried;
    carried.reserve(newFlags.size());
    for (i32 flag : newFlags)
    {
        const i32 at = FindCode(oldCodes, static_cast<u32>(flag) & kPoiFlagCodeMask);
        // Old codes 7311, 7381 with values 300, 500 and new order 7381, 7397, 7311 give 500,
        // fallback, 300. An old list too short for the position gives the fallback too.
        carried.push_back(at >= 0 && static_cast<size_t>(at) < old.size() ? old[at] : fallback);
    }
    list.Set(carried);
}
} // namespace

u32 GetPoiCategoryMode()
{
    return g_categoryMode;
}

void CPoiCategories::StoreMode(i32 mode)
{
    if (mode != 0 && mode != 1)
        return;
    m_mode = static_cast<u32>(mode);
    g_categoryMode = m_mode;
}

void CPoiCategories::RebuildCategories()
{
    CIntListCVar& flags = Flags();
    // A copy: the list is emptied below, and the old words are still needed to carry the flags
    // over.
    const std::vector<i32> oldFlags = flags.Get();

    // The flag list the names followed until now gives each old range and
    // sound its category. Within this run that is the list last rebuilt; at
    // the first rebuild of a run the current mode's list when it has the
    // names' length, else the other mode's.
    const u32 other = m_mode == 1 ? 0 : 1;
    const u32 nameCount = g_poiNames.GetSize();
    std::vector<i32> namesCodes;
    bool aligned = false;
    if (m_namesMode >= 0)
    {
        // After a switch from 0 to 1, m_namesMode is still 0, so the normal mode's list describes
        // the present order of the names.
        namesCodes = static_cast<u32>(m_namesMode) == m_mode ? oldFlags : FlagsOf(other).Get();
        aligned = namesCodes.size() == nameCount;
    }
    else if (oldFlags.size() == nameCount)
    {
        namesCodes = oldFlags;
        aligned = true;
    }
    else if (FlagsOf(other).GetSize() == nameCount)
    {
        namesCodes = FlagsOf(other).Get();
        aligned = true;
    }

    g_poiNames.Set({});
    flags.Set({});

    CTextTable texts;
    FindTextIdsContaining(CStr(u"$poi_"), texts);
    const u32 prefixLength = 5;
    std::vector<std::pair<CStr, u32>> pairs;
    for (const auto& [id, text] : texts)
    {
        u32 code = 0;
        if (!ParseCategoryCode(id.Mid(prefixLength), code))
            continue;
        u32 top = kPoiFlagCategory;
        // The flag bits come from this mode's own old list. A category new to it starts with the
        // category bit alone, neither shown nor audible.
        for (i32 old : oldFlags)
        {
            const u32 word = static_cast<u32>(old);
            if ((word & kPoiFlagCategory) && (word & kPoiFlagCodeMask) == code)
                top = word & kTopBits;
        }
        pairs.emplace_back(text, top | code);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        const int order = a.first.Compare(b.first);
        if (order != 0)
            return order < 0;
        return static_cast<i32>(a.second) < static_cast<i32>(b.second);
    });
    for (const auto& [text, word] : pairs)
    {
        g_poiNames.Append(text);
        flags.Append(static_cast<i32>(word));
    }
    m_namesMode = static_cast<i32>(m_mode);

    g_poiVoicesNames.Set({});
    FillAlertSoundNames();

    // With no texts found, the stored ranges and sounds are left alone; carrying on could replace
    // them with empty lists.
    if (g_poiNames.GetSize() == 0)
        return;
    if (g_poiAudibleRanges.GetSize() == 0)
    {
        for (u32 i = 0; i < g_poiNames.GetSize(); ++i)
        {
            g_poiAudibleRanges.Append(kPoiDefaultRange);
            g_poiAudibleRangesTourism.Append(kPoiDefaultRange);
            g_poiVoices.Append(kPoiDefaultSound);
            g_poiVoicesTourism.Append(kPoiDefaultSound);
        }
        return;
    }
    // Without a flag list of the names' length no old value can be tied to a category, so the
    // lists stay as they are.
    if (!aligned)
        return;
    const std::vector<i32>& newFlags = flags.Get();
    // Both modes are carried although one flag list was rebuilt: both follow the order of the
    // shared names.
    for (u32 mode : {0u, 1u})
    {
        CarryByCode(RangesOf(mode), namesCodes, newFlags, kPoiDefaultRange);
        CarryByCode(VoicesOf(mode), namesCodes, newFlags, kPoiDefaultSound);
    }
}

void CPoiCategories::ApplyDefaults(const u32* shown, size_t count)
{
    CIntListCVar& flags = Flags();
    for (u32 i = 0; i < flags.GetSize(); ++i)
    {
        const u32 word = static_cast<u32>(flags.GetAt(i));
        if (!(word & kPoiFlagCategory))
            continue;
        const u32 code = word & kPoiFlagCodeMask;
        // Built anew from the code, so the audible bit is cleared along with the shown one.
        u32 rewritten = kPoiFlagCategory | code;
        if (Contains(shown, count, code))
            rewritten |= kPoiFlagShown;
        flags.SetAt(i, static_cast<i32>(rewritten));
    }
}

void CPoiCategories::InitCategories(i32 mode)
{
    StoreMode(mode);
    // Names already present mean settings to keep, so only a start without them gets the
    // first-start selection.
    if (g_poiNames.GetSize() != 0)
    {
        RebuildCategories();
        return;
    }
    RebuildCategories();
    ApplyDefaults(kFirstStartShown, std::size(kFirstStartShown));
}

void CPoiCategories::ResetToDefaults(i32 mode)
{
    StoreMode(mode);
    // Ranges and sounds go through the rebuild with their values; the defaults afterwards rewrite
    // only the flags.
    RebuildCategories();
    if (m_mode == 1)
        ApplyDefaults(kDefaultShownTourism, std::size(kDefaultShownTourism));
    else
        ApplyDefaults(kDefaultShownNormal, std::size(kDefaultShownNormal));
}

bool CPoiCategories::SetTourismMode(i32 mode)
{
    if ((mode != 0 && mode != 1) || static_cast<u32>(mode) == m_mode)
        return false;
    StoreMode(mode);
    RebuildCategories();
    return true;
}

void CPoiCategories::GetVisibleCategories(std::vector<u32>& codes) const
{
    codes.clear();
    for (i32 flag : Flags().Get())
    {
        const u32 word = static_cast<u32>(flag);
        if ((word & (kPoiFlagCategory | kPoiFlagShown)) == (kPoiFlagCategory | kPoiFlagShown))
            codes.push_back(word & kPoiFlagCodeMask);
    }
}

void CPoiCategories::RecordIcons(const CStyleSheet& sheet)
{
    m_iconFiles.clear();
    for (i32 flag : g_poiFlags.Get())
    {
        const u32 word = static_cast<u32>(flag);
        if (!(word & kPoiFlagCategory))
            continue;
        const u32 code = word & kPoiFlagCodeMask;
        // Categories without an icon style get no entry, and ResolveIconName then returns false
        // for their codes.
        if (const IconStyleRecord* record = sheet.FindIconStyle(code))
            m_iconFiles[code] = record->fileName;
    }
}

bool CPoiCategories::ResolveIconName(CStr& name) const
{
    const u32 n = name.GetLength();
    // Up to four digits after "$", so the code cannot overflow: "$7311" is read as 7311, while "$"
    // and "$12345" are refused. The name is changed only on success.
    if (n < 2 || n > 5 || name[0] != u'$')
        return false;
    u32 code = 0;
    for (u32 i = 1; i < n; ++i)
    {
        if (name[i] < u'0' || name[i] > u'9')
            return false;
        code = code * 10 + (name[i] - u'0');
    }
    const auto found = m_iconFiles.find(code);
    if (found == m_iconFiles.end())
        return false;
    name = CStr(u"/") + found->second;
    return true;
}
