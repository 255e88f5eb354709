// The point-of-interest lists: the labels of a record, the row texts with
// their distance labels, the filtering by the typed text, the keys that may
// follow it, the rows handed to the final selection dialog, and the cache of
// the records shown lately.
#include "addressdb/geocoder.h"
#include "addressdb/next_chars.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "shell/screen_metrics.h"

#include <cstring>

namespace
{
// Separates the local part of a stored text, in front, from the alternate part behind it.
constexpr char16_t kPartSeparator = 7;

// Find answers with a position at or past the length when the character is absent, so "found" is
// tested as less than the length.
bool HasBracket(const CStr& text)
{
    return text.Find(u'[') < text.GetLength() || text.Find(u'(') < text.GetLength();
}

// The distance label of a row: kilometres, and the route distance in metres
// when there is one.
void AppendDistanceLabel(CStr& text, CFixed metres, const CFixed* routeMetres)
{
    // Metres become kilometres with one decimal, so 12345 m reads "12.3 km"; the route distance
    // stays in whole metres.
    const double km = metres.ToDouble() * 0.001;
    // Asked before the label is appended, because the label brings a bracket of its own. A text
    // that already shows a bracketed address gets the form with the leading slash.
    const bool bracketed = HasBracket(text);
    CStr label;
    if (routeMetres)
        label.Format(bracketed ? u"\\[ / %0.1lf km ; %0.0lf m]" : u"\\[%0.1lf km ; %0.0lf m]", km,
                     routeMetres->ToDouble());
    else
        label.Format(bracketed ? u"\\[ / %0.1lf km]" : u"\\[%0.1lf km]", km);
    text += label;
}

// An empty text passes as well. GetRowText uses the answer on a group's place text to choose
// between the local and the alternate label.
bool IsAsciiText(const CStr& text)
{
    for (u32 i = 0; i < text.GetLength(); i++)
        if (text[i] > 0x7F)
            return false;
    return true;
}

// Joins the parts as "Name[:Brand:] [Address]" and leaves out the brackets of an empty part.
// minAddress is the shortest address worth showing: with 2 a one-character address is dropped, and
// with 0 an empty one is still left out.
CStr BuildLabel(const CStr& name, const CStr& brand, const CStr& address, u32 minAddress)
{
    CStr label = name;
    if (brand.IsNotEmpty())
        label += CStr(u"[:") + brand + u":]";
    if (address.GetLength() >= minAddress && address.IsNotEmpty())
        label += CStr(u" [") + address + u"]";
    return label;
}

// The code page of the selected country's names; 0 without a database.
u32 CodePageOf(CGeocoder* geocoder)
{
    // A negative code page also becomes 0, so the comparisons with 1251 and 1253 fail and no
    // conversion of the typed text takes place.
    const i32 cp = geocoder ? geocoder->GetCodePage(0) : 0;
    return cp < 0 ? 0u : static_cast<u32>(cp);
}
} // namespace

// ---- Texts ----

CStr PoiTextPart(const CStr& text, bool alternate)
{
    // For "A", the separator and "B", the local part is "A" and the alternate part "B". Without a
    // separator the whole text is local and the alternate part is empty, which is how callers see
    // that there is none.
    const u32 split = text.Find(kPartSeparator);
    if (split >= text.GetLength())
        return alternate ? CStr() : text;
    return alternate ? text.Mid(split + 1) : text.Left(split);
}

// Gives the first line of the chosen part. An address of "Road 1", line feed, "Town", separator,
// "Street 1" yields "Road 1" as the local line and "Street 1" as the alternate one.
CStr PoiAddressLine(const CStr& address, bool alternate)
{
    const u32 split = address.Find(kPartSeparator);
    if (!alternate)
    {
        // The nearer of separator and line feed ends the local line; a line feed behind the
        // separator belongs to the alternate part and must not count here.
        const u32 end = split < address.GetLength() ? split : address.GetLength();
        const u32 lineFeed = address.Find(u'\n');
        return address.Left(lineFeed < end ? lineFeed : end);
    }
    if (split >= address.GetLength())
        return CStr();
    // The separator is cut off first, so the search for the line feed cannot hit one of the local
    // part.
    const CStr rest = address.Mid(split + 1);
    const u32 lineFeed = rest.Find(u'\n');
    return lineFeed < rest.GetLength() ? rest.Left(lineFeed) : rest;
}

// Builds both labels of a record with the same address limit. A record without alternate parts
// leaves altLabel empty, and ResultText and GetRowText then fall back to the local label.
void MakePoiLabels(const SearchResultRecord& record, CStr& label, CStr& altLabel, u32 minAddress)
{
    label = BuildLabel(PoiTextPart(record.name, false), PoiTextPart(record.brand, false),
                       PoiAddressLine(record.address, false), minAddress);
    const CStr altName = PoiTextPart(record.name, true);
    const CStr altBrand = PoiTextPart(record.brand, true);
    const CStr altAddress = PoiAddressLine(record.address, true);
    altLabel = BuildLabel(altName, altBrand, altAddress, minAddress);
}

// Counts the equal leading characters regardless of case, taking null as empty. "Muse" against
// "museum" gives 4.
u32 CommonPrefixLength(const char16_t* a, const char16_t* b)
{
    CStr x(a ? a : u"");
    CStr y(b ? b : u"");
    x.MakeUpper();
    y.MakeUpper();
    // Equal texts, two empty ones included, give 65535 instead of their length. Callers should
    // therefore compare with "at least the typed length" and not use the result as an index.
    if (x == y)
        return 65535;
    u32 n = 0;
    while (n < x.GetLength() && n < y.GetLength() && x[n] == y[n])
        n++;
    return n;
}

// The counterpart of CommonPrefixLength for search forms, working on zero-terminated bytes without
// making copies.
u32 CommonPrefixLengthA(const char* a, const char* b)
{
    // Search forms are 8-bit; only their ASCII letters have a case.
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    const char* x = a ? a : "";
    const char* y = b ? b : "";
    u32 n = 0;
    while (x[n] && y[n] && upper(x[n]) == upper(y[n]))
        n++;
    // Both texts ended together, so they are equal: "BAR" and "bar" give 65535, while "BAR" and
    // "BARN" stop at 3.
    if (!x[n] && !y[n])
        return 65535;
    return n;
}

// Country entries are matched by code, and English has to be tied to one of them. Other language
// codes are compared unchanged, so they match where the country entry has the same code.
CStr CountryKeyOfLanguage(const CStr& languageCode)
{
    if (languageCode == u"eng")
        return CStr(u"gbr");
    return languageCode;
}

// ---- Record cache ----

void PoiRecordCache::Insert(u32 key, u32 value)
{
    // A known key loses its old node first, so that list and map keep one entry per key and the
    // new value moves to the front.
    auto found = m_map.find(key);
    if (found != m_map.end())
    {
        m_list.erase(found->second);
        m_map.erase(found);
    }
    m_list.emplace_front(key, value);
    // The map keeps list iterators. They stay valid while other nodes are added, moved or erased,
    // which is what std::list is needed for here.
    m_map[key] = m_list.begin();
    if (m_list.size() > kCapacity)
    {
        // The back is the entry unused for longest. Its key is read from the node, so the map
        // entry has to go before pop_back destroys it.
        m_map.erase(m_list.back().first);
        m_list.pop_back();
    }
}

// A hit counts as a use and moves the entry to the front. The value is optional; with null the
// call just tests and refreshes the key.
bool PoiRecordCache::Find(u32 key, u32* value)
{
    auto found = m_map.find(key);
    if (found == m_map.end())
        return false;
    // splice relinks the node without copying it, so the iterator stored in the map stays valid
    // and needs no update.
    m_list.splice(m_list.begin(), m_list, found->second);
    if (value)
        *value = m_list.front().second;
    return true;
}

// Both containers must be emptied together, or the map would keep iterators to destroyed nodes.
void PoiRecordCache::Clear()
{
    m_list.clear();
    m_map.clear();
}

// ---- Rows ----

bool CPoiSearchDialog::IsLocalResult(const PoiHit& hit)
{
    if (!m_geocoder)
        return false;
    // The language is read on each call, so a change of language takes effect without rebuilding
    // the results.
    const CStr key = CountryKeyOfLanguage(GetLanguageCode(g_langID.Get()));
    const u32 count = m_geocoder->GetCountryCount();
    for (u32 n = 0; n < count; n++)
    {
        const CountryEntry c = m_geocoder->GetCountryEntry(n);
        // The first country with the matching code decides. Its ids run from firstId up to, but
        // not including, endId: with 100 and 200, id 199 is local and id 200 is not.
        if (c.code == key)
            return hit.id >= c.firstId && hit.id < c.endId;
    }
    return false;
}

// Places in the country of the user's language show their local label, others the alternate one,
// unless that is empty.
CStr CPoiSearchDialog::ResultText(const PoiHit& hit)
{
    if (IsLocalResult(hit) || hit.altLabel.IsEmpty())
        return hit.label;
    return hit.altLabel;
}

// What row means depends on m_listKind: the index of a group for 0, the place inside the open
// group for 1, and an index into m_results for the rest.
void CPoiSearchDialog::GetRowText(u32 row, CStr* text)
{
    if (!text)
        return;
    CGeoPoint reference;
    bool haveReference = false;
    // A valid m_refPoint takes precedence over the last GPS position. With neither, rows get no
    // distance.
    if (m_refPointValid)
    {
        reference = m_refPoint;
        haveReference = true;
    }
    else if (m_addressDialog && m_addressDialog->m_lastGpsPositionValid)
    {
        reference = m_addressDialog->m_lastGpsPosition;
        haveReference = true;
    }
    if (m_listKind == 0)
    {
        if (!m_geocoder)
            return;
        m_geocoder->GetPoiGroupPlaceText(text, m_category, row);
        SearchResultRecord first;
        // A group has no position of its own here, so the distance is taken to its first point of
        // interest.
        if (haveReference && m_geocoder->GetPoiInGroup(0, m_category, row, &first))
            AppendDistanceLabel(*text, GeoPointDistance(CGeoPoint(first.latitude, first.longitude), reference),
                                nullptr);
        return;
    }
    if (m_listKind == 1)
    {
        // m_groupIndex is -1 while no group is chosen and must be checked before the casts to
        // unsigned below.
        if (!m_geocoder || m_groupIndex < 0)
            return;
        SearchResultRecord record;
        if (!m_geocoder->GetPoiInGroup(row, m_category, static_cast<u32>(m_groupIndex), &record))
            return;
        CStr place;
        m_geocoder->GetPoiGroupPlaceText(&place, m_category, static_cast<u32>(m_groupIndex));
        // ShowPoiInfo later looks up the record index by row, so a row becomes available to it by
        // having its text requested here.
        m_recordCache.Insert(row, static_cast<u32>(record.index));
        CStr local;
        CStr alternate;
        // The limit of 2 drops one-character addresses. The alternate label is then taken when the
        // place text is pure ASCII and such a label exists.
        MakePoiLabels(record, local, alternate, 2);
        *text = IsAsciiText(place) && alternate.IsNotEmpty() ? alternate : local;
        if (haveReference)
            AppendDistanceLabel(*text, GeoPointDistance(CGeoPoint(record.latitude, record.longitude), reference),
                                nullptr);
        return;
    }
    if (row >= m_results.size())
    {
        *text = CStr();
        return;
    }
    const PoiHit& hit = m_results[row];
    *text = ResultText(hit);
    if (!haveReference)
        return;
    // A negative raw value marks a hit without a route distance. Otherwise the label shows both
    // the straight distance and the metres along the route.
    if (hit.routeDistance.raw >= 0)
    {
        AppendDistanceLabel(*text, GeoPointDistance(hit.position, reference), &hit.routeDistance);
        return;
    }
    // Hits around a chosen point are measured from that point, not from the user's position.
    const CGeoPoint from = m_listKind == 4 && m_searchPoint.IsSet() ? m_searchPoint : reference;
    AppendDistanceLabel(*text, GeoPointDistance(hit.position, from), nullptr);
}

// Collects the indices of the results whose search form begins with the typed text. matchCount
// works both ways: -1 on entry asks for the first match alone, other values are replaced by the
// number of matches.
u32 CPoiSearchDialog::FilterResults(const CStr& typed, i32* matchCount, std::vector<u32>* rows)
{
    rows->clear();
    // An empty text counts all results but leaves rows empty. Callers read empty rows with a
    // positive count as an unfiltered list.
    if (typed.IsEmpty())
    {
        *matchCount = static_cast<i32>(m_results.size());
        return 0;
    }
    // The typed text is brought into the 8-bit form used for comparing with labelKey and
    // altLabelKey, so the comparison is one of plain bytes.
    const CStrA key = TransliterateByCodePage(typed, CodePageOf(m_geocoder), true);
    // Must be read before the count is reset, since both use the same variable.
    const bool firstOnly = *matchCount == -1;
    if (!firstOnly)
        *matchCount = 0;
    const auto prefixOf = [&key](const CStrA& form) {
        // The length test comes first and keeps memcmp inside a form that is shorter than the key.
        return form.GetLength() >= key.GetLength() &&
               std::memcmp(form.GetData(), key.GetData(), key.GetLength()) == 0;
    };
    bool any = false;
    u32 smallest = 0;
    for (u32 i = 0; i < m_results.size(); i++)
    {
        const PoiHit& hit = m_results[i];
        if (hit.label.IsEmpty() || !prefixOf(hit.labelKey))
            continue;
        if (firstOnly)
        {
            *matchCount = 1;
            rows->push_back(i);
            return i;
        }
        (*matchCount)++;
        rows->push_back(i);
        // Indices rise, so the first match of this loop is also the smallest.
        if (!any)
            smallest = i;
        any = true;
    }
    // Alternate labels get a pass of their own, which places their matches behind those of the
    // local labels.
    for (u32 i = 0; i < m_results.size(); i++)
    {
        const PoiHit& hit = m_results[i];
        if (hit.altLabel.IsEmpty() || !prefixOf(hit.altLabelKey))
            continue;
        if (firstOnly)
        {
            *matchCount = 1;
            rows->push_back(i);
            return i;
        }
        (*matchCount)++;
        rows->push_back(i);
    }
    return any ? smallest : 0;
}

// Limits the keyboard to the characters that can follow the typed text, as reported by the
// geocoder's search. Used for the group list and the list inside a group.
void CPoiSearchDialog::ApplyNextChars(const std::set<char16_t>& next, const CStr& typed)
{
    CKeyboardDialog* keyboard = CLookupDialog::Keyboard();
    if (!keyboard)
        return;
    CStr allowed = NextCharsToText(next);
    // With Cyrillic names the user may type in Latin letters, so the keys continuing a
    // transliteration are allowed too.
    if (CodePageOf(m_geocoder) == 1251)
        allowed += TranslitNextChars(typed.GetString());
    allowed.MakeUpper();
    // When nothing can follow a typed text, backspace stays available so that the user can correct
    // it. With no text and no characters the keyboard is left as it is.
    if (allowed.IsNotEmpty())
        keyboard->SetAllowedChars(allowed.GetString());
    else if (typed.IsNotEmpty())
        keyboard->SetAllowedChars(u"\b");
}

// Handles each change of the input. Kinds 2 and 4 filter the results held in memory, while kinds 0
// and 1 ask the geocoder; each path publishes rows and may narrow the keyboard.
void CPoiSearchDialog::OnTextChanged(const CStr& typed)
{
    CKeyboardDialog* keyboard = CLookupDialog::Keyboard();
    if (keyboard)
        keyboard->SetAllowedChars(nullptr);
    // Cleared before the early returns, because OnOkPressed hands these rows on and must not pass
    // on those of an earlier text.
    m_filteredRows.clear();
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    const u32 codePage = CodePageOf(m_geocoder);
    const bool cacheAllowed = m_geocoder && m_geocoder->IsSearchCacheAllowed();
    if (m_listKind == 2 || m_listKind == 4)
    {
        CStr t = typed;
        if (codePage == 1251)
            t = LatinToCyrillic(typed);
        else if (codePage == 1253)
            t = LatinToGreek(typed);
        // Starting from 0 and not -1 makes FilterResults collect all matches.
        i32 n = 0;
        const u32 first = FilterResults(t, &n, &m_filteredRows);
        m_finalSelectDialog->m_searchText = t;
        // PublishRows writes the count label for positive counts, so the "0" is set here.
        if (n == 0)
        {
            m_lookupDialog->m_resultCount = 0;
            m_lookupDialog->m_firstResult = static_cast<i32>(first);
            m_lookupDialog->GetCountLabel().SetText(u"0");
            if (keyboard)
            {
                // Backspace has to remain, or the user could not leave a text without matches.
                CStr allowed(u"\b");
                if (codePage == 1251)
                    allowed += TranslitNextChars(typed.GetString());
                keyboard->SetAllowedChars(allowed.GetString());
            }
            return;
        }
        // Rows are empty here when the text is empty, and the whole list is published. Otherwise
        // the ids go to the dialog and the first position is 0, since it counts within those ids.
        if (m_filteredRows.empty())
            PublishRows(n, static_cast<i32>(first));
        else
        {
            m_finalSelectDialog->SetItemIds(std::vector<u32>(m_filteredRows));
            PublishRows(static_cast<i32>(m_filteredRows.size()), 0);
        }

        // The keys that continue a label, first over the texts, then over
        // their search forms; a scan ends early once both kinds were seen
        // and an entry matches neither.
        const CStrA key = TransliterateByCodePage(t, codePage, true);
        NextCharSet set;
        set.insert(u'\b');
        char16_t last = 0;
        bool seenText = false;
        bool seenKey = false;
        u32 keyMatches = 0;
        const auto addChar = [&](char16_t c) {
            // Skips a run of the same character, common in neighbouring labels; the set takes care
            // of other repeats.
            if (c != last)
            {
                set.insert(c);
                last = c;
            }
        };
        const auto scan = [&](bool alternate) {
            const auto visit = [&](const PoiHit& hit) {
                CStr label = alternate ? hit.altLabel : hit.label;
                const CStrA& labelKey = alternate ? hit.altLabelKey : hit.labelKey;
                u32 w = CommonPrefixLength(label.GetString(), t.GetString());
                // A label in Latin letters cannot match the converted text directly, so it is
                // converted as well and compared again. On success the converted label replaces
                // it, so that the next character comes from the same alphabet as the text.
                if (t.IsNotEmpty() && w < t.GetLength() && (codePage == 1251 || codePage == 1253))
                {
                    const CStr converted = codePage == 1251 ? LatinToCyrillic(label) : LatinToGreek(label);
                    const u32 w2 = CommonPrefixLength(converted.GetString(), t.GetString());
                    if (converted.IsNotEmpty() && w2 >= t.GetLength())
                    {
                        label = converted;
                        w = w2;
                    }
                }
                // For the text "mu" and the label "Museum" the prefix is 2 and the key offered is
                // "s". A label equal to the text gives 65535 but has no further character, so it
                // adds none.
                if (t.IsEmpty() || w >= t.GetLength())
                {
                    if (label.GetLength() > t.GetLength())
                        addChar(label[t.GetLength()]);
                    seenText = true;
                }
                else if (seenText && seenKey)
                {
                    return false;
                }
                // The same test over the search forms, which can match where the spelled label
                // does not. An empty key matches each form.
                const u32 k = CommonPrefixLengthA(labelKey.GetData(), key.GetData());
                if (k >= key.GetLength())
                {
                    if (labelKey.GetLength() > key.GetLength())
                        addChar(static_cast<char16_t>(static_cast<i16>(labelKey[key.GetLength()])));
                    seenKey = true;
                    keyMatches++;
                }
                else if (seenText && seenKey)
                {
                    return false;
                }
                return true;
            };
            if (m_filteredRows.empty())
            {
                for (const PoiHit& hit : m_results)
                    if (!visit(hit))
                        return false;
            }
            else
            {
                for (u32 i : m_filteredRows)
                    if (i < m_results.size() && !visit(m_results[i]))
                        return false;
            }
            return true;
        };
        // A scan that ended early also skips the alternate labels.
        if (scan(false))
            scan(true);
        if (keyMatches > 0 && cacheAllowed)
        {
            ExpandNextCharSet(set);
            // Backspace is taken out of the set and put at the front of the text instead, so it
            // appears once.
            set.erase(u'\b');
            CStr allowed(u"\b");
            allowed += NextCharsToText(set);
            if (codePage == 1251)
                allowed += TranslitNextChars(t.GetString());
            allowed.MakeUpper();
            if (keyboard)
                keyboard->SetAllowedChars(allowed.GetString());
        }
        return;
    }
    if (!m_geocoder)
        return;
    if (m_listKind == 0)
    {
        std::vector<u32> groups;
        NextCharSet next;
        u32 count = 0;
        m_geocoder->SearchPoiMunicipalities(static_cast<u16>(m_category & 0xFFFF), typed, groups, next, &count, 0, 1,
                                            nullptr);
        m_finalSelectDialog->m_searchText = typed;
        if (cacheAllowed)
            ApplyNextChars(next, typed);
        // -1 marks that no group matches. The previous rows then stay published, and later calls
        // test for the negative value.
        m_groupIndex = groups.empty() ? -1 : static_cast<i32>(groups.front());
        if (m_groupIndex >= 0)
            PublishRows(static_cast<i32>(count), m_groupIndex);
        return;
    }
    if (m_listKind == 1)
    {
        if (m_groupIndex < 0)
            return;
        const CStr t = codePage == 1251 ? LatinToCyrillic(typed) : typed;
        std::vector<SearchResultRecord> found;
        NextCharSet next;
        u32 count = 0;
        m_geocoder->SearchPois(static_cast<u16>(m_category & 0xFFFF), static_cast<u32>(m_groupIndex), t, found, next,
                               &count, typed.IsEmpty() ? 0 : 0xFFFF);
        if (cacheAllowed)
            ApplyNextChars(next, t);
        if (found.empty())
        {
            // For an empty text, an empty record list stands for the whole group, so the count is
            // published without row ids.
            if (typed.IsEmpty())
            {
                m_finalSelectDialog->m_searchText = CStr();
                PublishRows(static_cast<i32>(count), 0);
            }
            return;
        }
        m_finalSelectDialog->m_searchText = typed;
        ShowFoundPois(found);
    }
}

// Turns found records into rows of the open group, which is the numbering GetRowText expects. With
// a group starting at index 1200, the record with index 1205 becomes row 5.
void CPoiSearchDialog::ShowFoundPois(const std::vector<SearchResultRecord>& found)
{
    const i32 first = m_geocoder ? m_geocoder->GetPoiGroupFirstIndex(m_category, static_cast<u32>(m_groupIndex)) : 0;
    m_filteredRows.clear();
    for (const SearchResultRecord& record : found)
        m_filteredRows.push_back(static_cast<u32>(record.index - first));
    if (m_finalSelectDialog)
        m_finalSelectDialog->SetItemIds(std::vector<u32>(m_filteredRows));
    PublishRows(static_cast<i32>(found.size()), 0);
}

// Stores the range in the lookup dialog and, for a short list, goes straight on to the final
// selection.
void CPoiSearchDialog::PublishRows(i32 count, i32 first)
{
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    m_lookupDialog->m_firstResult = first;
    m_lookupDialog->m_resultCount = count;
    if (count > 0)
    {
        CStr label;
        label.Format(u"%d", count);
        m_lookupDialog->GetCountLabel().SetText(label);
        m_lookupDialog->GetOkButton().Enable(true);
    }
    const i32 limit = static_cast<i32>(CFinalSelectDialog::RowsPerPageForClass(GetScreenClass()));
    // The list opens by itself when it fits one page and has at most six rows: with four rows per
    // page, 3 matches open it and 5 wait for the OK button.
    if (count >= 1 && count <= 6 && count <= limit)
    {
        m_finalSelectDialog->m_itemCount = static_cast<u32>(count);
        m_finalSelectDialog->m_firstItem = static_cast<u32>(first);
        m_finalSelectDialog->ShowRows(count);
        // While the user types with the list already on top, it is refreshed and not shown a
        // second time.
        if (GetTopDialog() != m_finalSelectDialog)
            ShowDialog(m_finalSelectDialog);
    }
}

// Opens the final selection with the range last published. Besides the button, OnIdle calls this
// to open a finished list without further input.
void CPoiSearchDialog::OnOkPressed()
{
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    m_finalSelectDialog->m_itemCount = static_cast<u32>(m_lookupDialog->m_resultCount);
    m_finalSelectDialog->m_firstItem = static_cast<u32>(m_lookupDialog->m_firstResult);
    // Passed even when empty, so that ids from an earlier filter are replaced.
    m_finalSelectDialog->SetItemIds(std::vector<u32>(m_filteredRows));
    if (GetTopDialog() != m_finalSelectDialog)
        ShowDialog(m_finalSelectDialog);
}
