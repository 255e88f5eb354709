/*
 * Cuts a label at the first '|', drops the second part from its '~' on, and then picks a spelling
 * within each part through MapLabelSpelling. The setting is read once per label, so both parts
 * follow the same choice.
 */
#include "mapdata/map_label.h"

CIntCVar g_mapLabelSpelling(u"langSel::dbLang", 1);

namespace
{
constexpr char16_t kSpellingSeparator = 0x0007;
}

CStr MapLabelSpelling(const CStr& part, i32 spelling)
{
    const u32 length = part.GetLength();
    const u32 j = part.Find(kSpellingSeparator);
    if (j >= length)
        return part;
    const CStr native = part.Left(j);
    // A separator with nothing after it has no Latin spelling to show: the
    // part is taken without it.
    if (j + 1 >= length)
        return native;
    const CStr latin = part.Mid(j + 1);
    if (spelling == 2)
        return latin;
    if (spelling == 3)
    {
        CStr both = native;
        both += u", ";
        both += latin;
        return both;
    }
    return native;
}

void SplitMapLabel(const CStr& label, CStr& first, CStr& second)
{
    first.Clear();
    second.Clear();
    const u32 length = label.GetLength();
    if (length == 0 || length > kMaxMapLabelLength)
        return;
    const i32 spelling = g_mapLabelSpelling.Get();
    const u32 bar = label.Find(u'|');
    CStr rawSecond;
    if (bar < length)
    {
        first = MapLabelSpelling(label.Left(bar), spelling);
        rawSecond = label.Mid(bar + 1);
    }
    else
    {
        rawSecond = label;
    }
    // The cut comes before the spelling is chosen, so a U+0007 after '~' has no effect on the
    // second part: "A|B~C" gives "A" and "B".
    const u32 tilde = rawSecond.Find(u'~');
    if (tilde < rawSecond.GetLength())
        rawSecond = rawSecond.Left(tilde);
    second = MapLabelSpelling(rawSecond, spelling);
}
