// The house-number and junction lookups of the address dialog: the typing
// screen in list modes 5 (house numbers) and 6 (junctions), the keyboard
// narrowed to what can follow the typed text, the count label, OK, the rows,
// the chosen number or junction as the destination point, and back.
#include "addressdb/geocoder.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/dialog_stack.h"
#include "gui/keyboard_dialog.h"
#include "gui/wait_cursor.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace
{
// The countries whose house numbers may have two parts, "a/b".
constexpr const char16_t* kTwoPartHouseNumberCountries[] = {u"cze"};

constexpr u32 kAddressPickKind = 1;

// The code page of the open database's names; Latin when none is open.
u32 NameCodePage(CGeocoder* geocoder)
{
    // A code page of 0 or below counts as unknown, just like a missing geocoder, and gives 1250.
    const i32 codePage = geocoder ? geocoder->GetCodePage(0) : -1;
    return codePage > 0 ? static_cast<u32>(codePage) : 1250;
}

bool IsLetterOrMark(char c)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and fail
    // the test, so accented letters would not count.
    return static_cast<u8>(c) > '9';
}

// The decimal value a text begins with (blanks and a sign allowed); 0
// without digits.
i32 LeadingNumber(const CStr& text)
{
    u32 i = 0;
    const u32 n = text.GetLength();
    while (i < n && (text[i] == u' ' || text[i] == u'\t'))
        i++;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    i64 value = 0;
    // The value is held at 0x7fffffff while the remaining digits are still read, so a long run of
    // digits cannot overflow. "  -12a" gives -12.
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; i++)
        value = std::min<i64>(value * 10 + (text[i] - u'0'), 0x7fffffff);
    return static_cast<i32>(negative ? -value : value);
}

void SetEditLook(CEdit& edit, bool error)
{
    edit.SetImage(u"_edt_text", error ? u"_g_text_err" : u"_g_text");
    edit.SetImage(u"_edt_text_s", error ? u"_g_text_s_err" : u"_g_text_s");
}
} // namespace

bool UsesTwoPartHouseNumbers(const CStr& countryKey)
{
    for (const char16_t* key : kTwoPartHouseNumberCountries)
        if (countryKey == key)
            return true;
    return false;
}

// One state shared by the whole lookup: SearchHouseNumbers fills it at each search and
// OnHouseNumberOk reads the matches and the best index from it afterwards.
HouseNumberLookupState& HouseNumberLookup()
{
    static HouseNumberLookupState state;
    return state;
}

// Empties the parallel form lists, which makes SearchHouseNumbers build them again for a list that
// is not empty. The matches, the best index and hasText stay; RunHouseNumberAction resets hasText
// itself.
void HouseNumberLookupState::ClearForms()
{
    main8.clear();
    mainText.clear();
    second8.clear();
    secondText.clear();
    mainLength.clear();
}

// Compares byte by byte and returns the number of equal leading bytes together with the prefix and
// exact flags. split receives the place where the plain number ends, or -1 if no such place was
// met. Candidate "12a" with "12" typed gives count 2, the prefix flag and split 2; candidate "125"
// gives split -1.
u32 MatchHouseNumberText(const char* candidate, const char* typed, i32* split)
{
    i32 at = -1;
    u32 i = 0;
    // The last letter seen wins, while a sign below '0', such as a blank or a slash, is noted only
    // if nothing was noted before it.
    auto test = [&](char c, u32 position) {
        if (IsLetterOrMark(c))
            at = static_cast<i32>(position);
        else if (static_cast<u8>(c) < '0' && at == -1)
            at = static_cast<i32>(position);
    };
    while (candidate[i] && typed[i] && candidate[i] == typed[i])
    {
        test(candidate[i], i);
        i++;
    }
    // Capped so that a very long match cannot run into the flag bits of the same word.
    u32 word = std::min<u32>(i, kMatchCountMask);
    if (!typed[i])
    {
        word |= kMatchPrefix;
        // The candidate goes on after the typed text, so its next character is tested too: a
        // letter directly behind the typed digits must show up in split.
        if (!candidate[i])
            word |= kMatchExact;
        else
            test(candidate[i], i);
    }
    if (split)
        *split = at;
    return word;
}

// ---- The actions of the house-number question ----

void CAddressDialog::OnHouseNumberDialogBack()
{
    // Coming from the street search, back leads to that search again. Otherwise a point that was
    // chosen automatically is taken back, and the saved coordinates and suffix return.
    if (m_streetLookupActive)
    {
        OnStreetButton();
        return;
    }
    AddressLookupState& state = AddressLookup();
    if (!state.pointAutoChosen)
        return;
    // Cleared along with the restore, so a second back does not write the saved point again.
    state.pointAutoChosen = 0;
    g_addrGeoLat.Set(state.savedGeoPoint.lat);
    g_addrGeoLon.Set(state.savedGeoPoint.lon);
    g_addrGeoSuffix.Set(state.savedGeoSuffix);
}

void CAddressDialog::RunHouseNumberAction(i32 action)
{
    // Sets up the shared lookup and list dialogs for house numbers or junctions, or takes the
    // street's own point at once. The handlers that later open or use these dialogs rely on this
    // check that both exist.
    if (!m_lookupDialog || !m_finalSelectDialog)
        return;
    CLookupDialog& lookup = *m_lookupDialog;
    CFinalSelectDialog& list = *m_finalSelectDialog;
    // The dialogs serve other lookups as well, so the nested and browse-all states are switched
    // off before any choice is looked at.
    lookup.SetNestedMode(false);
    list.m_browseAll = 0;
    const i32 street = g_addrStreet.Get();
    if (action == kHouseNumberChoiceNumber || action == kHouseNumberChoiceJunction)
    {
        const bool numbers = action == kHouseNumberChoiceNumber;
        if (!numbers)
            SetEditLook(lookup.GetEdit(), /*error=*/false);
        CSignal::EmitNoArgs(m_lookupReset);
        InstallLookupCallbacks();
        if (numbers)
            Reconnect(list.m_chosenConnection, list.m_itemChosen, MakeDelegate(this, &CAddressDialog::ChooseHouseNumber));
        else
            Reconnect(list.m_chosenConnection, list.m_itemChosen, MakeDelegate(this, &CAddressDialog::ChooseCrossing));
        list.m_mode = numbers ? kFinalSelectHouseNumber : kFinalSelectJunction;
        list.m_poiCategory = 0;
        Reconnect(m_lookupClosedConnection, lookup.m_closed,
                  MakeDelegate(this, &CAddressDialog::OnHouseNumberLookupClosed));
        lookup.SetTitle(numbers ? u"dlg_housenum_hn" : u"dlg_housenum_jc");
        if (numbers)
        {
            m_lookupListMode = kListHouseNumbers;
            HouseNumberLookupState& s = HouseNumberLookup();
            s.ClearForms();
            s.hasText = 0;
            // The list is kept per street: asking again for the same street skips the database
            // work. The elements are resolved before ListNumbers reads them from the set.
            if (g_addrStreetValid.Get() && m_houseNumberListStreet != street)
            {
                CWaitCursor wait;
                m_houseNumberList.clear();
                if (m_geocoder)
                    m_geocoder->ResolveHouseNumberElements(&m_houseNumberSet);
                m_houseNumberSet.ListNumbers(&m_houseNumberList, /*stopAfterFirst=*/false);
                m_houseNumberListStreet = street;
            }
            lookup.m_resultCount = static_cast<i32>(m_houseNumberList.size());
            CEdit& edit = lookup.GetEdit();
            edit.SetCursorPos(static_cast<i32>(edit.GetText().GetLength()), false);
            edit.SetCursorPos(0, true);
            ShowDialog(&lookup);
            // Numbers: the keyboard's second page (digits) and the number
            // input method.
            if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard(); keyboard && keyboard->GetShiftLevel() != 1)
            {
                keyboard->SetShiftLevel(1);
                keyboard->UpdateKeys();
            }
            edit.m_inputMode = 2;
        }
        else
        {
            m_lookupListMode = kListCrossings;
            // Junctions are kept per street in the same way, with their own street marker, so
            // loading one list does not make the other count as loaded.
            if (m_crossingListStreet != street)
            {
                CWaitCursor wait;
                m_crossingList.clear();
                m_houseNumberSet.ListCrossings(m_geocoder, &m_crossingList);
                m_crossingListStreet = street;
            }
            lookup.m_resultCount = static_cast<i32>(m_crossingList.size());
            ShowDialog(&lookup);
        }
        lookup.ClearInput(false);
        return;
    }
    if (action != kHouseNumberChoiceStreet)
        return;
    CSignal::EmitNoArgs(m_lookupReset);
    StreetRecord record;
    // The indices must be tested before the casts: a negative one, meaning nothing is chosen,
    // would turn into a huge unsigned index.
    if (!m_geocoder || g_addrCity.Get() < 0 || street < 0 ||
        !m_geocoder->GetMunicipalityStreet(static_cast<u32>(g_addrCity.Get()), static_cast<u32>(street), &record))
        return;
    // Cleared before SetGeoPoint and read after it: should that call set the flag, OnNextButton is
    // not run from here. The two Choose methods below follow the same pattern.
    m_confirmedFromHouseNumber = false;
    SetGeoPoint(CGeoPoint(record.latitude, record.longitude), nullptr);
    if (!m_confirmWaitsForPoint && m_destinationChooser && !m_confirmedFromHouseNumber)
        OnNextButton();
}

// ---- The searches ----

void CAddressDialog::SearchHouseNumbers(const CStr& typed)
{
    // One walk over the house numbers yields three things: the matches for OK, the best match for
    // the look of the edit field, and the characters that may come next for the keyboard. The
    // typed text and the list go through the same transliteration, so they can be compared byte by
    // byte.
    HouseNumberLookupState& s = HouseNumberLookup();
    s.matches.clear();
    u32 best = 0;
    i32 bestIndex = 0;
    std::set<char16_t> next;
    bool prefixRecorded = false;
    bool noMoreDigits = false;
    const u32 codePage = NameCodePage(m_geocoder);
    const CStrA typed8 = TransliterateByCodePage(typed, codePage, true);
    const bool twoPart = UsesTwoPartHouseNumbers(g_addrCountrySt.Get());
    const size_t n = m_houseNumberList.size();

    // The forms are built once per lookup, for the whole list.
    const bool building = s.main8.size() != n || s.mainText.size() != n ||
                          (twoPart && (s.second8.size() != n || s.secondText.size() != n));
    // On the pass that has just built the forms, an exact match does not end the walk below; later
    // passes may stop at it.
    if (building)
    {
        s.ClearForms();
        for (const HouseNumber& number : m_houseNumberList)
        {
            const CStr text = number.ToText();
            CStrA main8 = TransliterateByCodePage(text, codePage, true);
            CStrA second8;
            CStr secondText;
            u32 mainLength = text.GetLength();
            if (twoPart)
            {
                // "123/45" becomes main part "123" and second part "45", with main length 3. A
                // slash at either end leaves the text whole, since one part would be empty.
                const u32 p = text.Find(u'/');
                const u32 p8 = main8.Find('/');
                if (p > 0 && p + 1 < text.GetLength() && p8 > 0 && p8 + 1 < main8.GetLength())
                {
                    second8 = main8.Mid(p8 + 1);
                    main8 = main8.Mid(0, p8);
                    secondText = text.Mid(p + 1);
                    mainLength = p;
                }
            }
            else if (number.text.IsNotEmpty())
            {
                s.hasText = 1;
            }
            // The lists share one index with m_houseNumberList, so an entry goes into each of them
            // even when the second part is empty. mainText keeps the full text, slash included,
            // because the next characters are read from it.
            s.main8.push_back(main8);
            s.mainText.push_back(text);
            s.second8.push_back(second8);
            s.secondText.push_back(secondText);
            s.mainLength.push_back(mainLength);
        }
    }

    auto countOf = [](u32 word) { return word & kMatchCountMask; };
    for (size_t k = 0; k < n; k++)
    {
        const i32 i = static_cast<i32>(k);
        const bool prefixBefore = prefixRecorded;
        bool prefixHere = false;
        i32 split = -1;
        const u32 r = MatchHouseNumberText(s.main8[k].GetData(), typed8.GetData(), &split);
        const u32 count = countOf(r);
        // Both lengths are tested because transliteration may change the number of characters. The
        // key offered comes from the original text: "1" typed and "12a" in the list offers '2'.
        if ((r & kMatchPrefix) && typed8.GetLength() < s.main8[k].GetLength() &&
            typed.GetLength() < s.mainText[k].GetLength())
            next.insert(s.mainText[k][typed.GetLength()]);
        // A longer match wins. At equal length a later prefix match replaces the earlier one
        // unless that was exact: with "12" typed, "120" followed by "121" leaves "121".
        if (count > countOf(best) || (count == countOf(best) && !(best & kMatchExact) && (r & kMatchPrefix)))
        {
            best = r | kMatchMainPart;
            bestIndex = i;
        }
        if (r & kMatchExact)
        {
            s.matches[i] = r | kMatchMainPart;
            if (!twoPart)
            {
                // A split of -1 becomes the largest u32 in the cast and so fails this test. For an
                // exact "12a" the split is 2 and the count 3: the letter part is typed, and the
                // digit keys are no longer added.
                if (s.hasText && static_cast<u32>(split) <= count)
                    noMoreDigits = true;
                if (building)
                    continue;
                // Where numbers carry letters, the walk goes on to collect the forms behind the
                // plain number. With "12" typed, the list 12, 12a, 12b, 13 gives the first three,
                // and 13 ends the run.
                if (s.hasText)
                {
                    prefixRecorded = true;
                    continue;
                }
                break;
            }
            // With two-part numbers a single exact match is not the end, as the same text may fit
            // elsewhere: "45" matches both "45/3" and "123/45".
            if (!building && s.matches.size() >= 2)
                break;
        }
        else
        {
            // An empty text is a prefix of everything, so it must not record matches here.
            if (typed8.GetLength() > 0 && (r & kMatchPrefix) && static_cast<u32>(split) <= count)
            {
                // The whole numeric part is typed and a letter part follows.
                s.matches[i] = r | kMatchMainPart;
                prefixRecorded = true;
                prefixHere = true;
                // A split equal to the count means the letter comes next, and digits may still
                // follow what is typed. Below the count, the letter or sign already lies within
                // the typed text.
                if (static_cast<u32>(split) < count)
                    noMoreDigits = true;
            }
            // The list is ordered: the matches form one run.
            if (prefixBefore && !prefixHere)
                break;
        }
        if (!twoPart || s.second8[k].IsEmpty())
            continue;
        const u32 r2 = MatchHouseNumberText(s.second8[k].GetData(), typed8.GetData(), &split);
        const u32 count2 = countOf(r2);
        // Skips the main part, the slash and the typed characters: for "123/45" with "4" typed
        // this is 3 + 1 + 1 = 5, the position of the '5'.
        const u32 at = s.mainLength[k] + typed.GetLength() + 1;
        if ((r2 & kMatchPrefix) && typed8.GetLength() < s.second8[k].GetLength() && at < s.mainText[k].GetLength())
            next.insert(s.mainText[k][at]);
        // At equal length a second part replaces only another second part, so a match on the main
        // part keeps its precedence.
        if (count2 > countOf(best) ||
            (count2 == countOf(best) && !(best & kMatchExact) && (best & kMatchSecondPart) && (r2 & kMatchPrefix)))
        {
            best = r2 | kMatchSecondPart;
            bestIndex = i;
        }
        if (r2 & kMatchExact)
        {
            // Stored under the same index, this replaces a main-part match of the same number, so
            // "45/45" stays one entry.
            s.matches[i] = r2 | kMatchSecondPart;
            if (!building && s.matches.size() > 1)
                break;
        }
    }
    s.bestMatch = best;
    s.bestIndex = bestIndex;

    if (!m_lookupDialog)
        return;
    // An exact match is never shown as an error. A mere prefix is accepted only where the list has
    // numbers with letters; without them, "1" typed for a lone "12" gets the error look.
    const bool error = !(best & kMatchExact) && (!s.hasText || !(best & kMatchPrefix));
    SetEditLook(m_lookupDialog->GetEdit(), error);

    CStr label;
    if (n >= 2)
        label.Format(u"(%s - %s)", m_houseNumberList.front().ToText(), m_houseNumberList.back().ToText());
    else if (n == 1)
        label.Format(u"(%s)", m_houseNumberList.front().ToText());
    m_lookupDialog->GetCountLabel().SetText(label);

    if (!noMoreDigits)
    {
        // These digits are offered whether or not a number in the list continues with them, so a
        // number that is not listed can be typed; OK then goes to the nearest one.
        for (char16_t d = u'1'; d <= u'9'; d++)
            next.insert(d);
        // A leading zero is not offered from here; it can still come from a listed text that
        // starts with one.
        if (typed8.GetLength() > 0)
            next.insert(u'0');
    }
    if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
    {
        // Backspace is always allowed, or a text with no continuation could not be corrected. The
        // set has already removed duplicate characters.
        CStr allowed = u"\b";
        for (char16_t c : next)
            allowed += c;
        keyboard->SetAllowedChars(allowed.GetString());
    }
}

// Finds the junctions whose whole name, or a single word of it, begins with the typed text, and
// collects the characters that can follow. The matches are kept as indices into m_crossingList.
void CAddressDialog::SearchCrossings(const CStr& typed)
{
    const u32 codePage = NameCodePage(m_geocoder);
    const CStrA typed8 = TransliterateByCodePage(typed, codePage, true);
    CStr allowed = u"\b";
    char lastAppended = 0;
    m_matchingCrossings.clear();
    std::set<u32> counted;
    auto tryWord = [&](const CStr& word, u32 j) {
        const CStrA word8 = TransliterateByCodePage(word, codePage, true);
        u32 common = 0;
        while (common < word8.GetLength() && common < typed8.GetLength() && word8[common] == typed8[common])
            common++;
        if (word8 == typed8)
            common = 0xFFFF;
        // With nothing typed every word passes, so the full list is shown and the first characters
        // of its words are offered.
        if (typed8.GetLength() > 0 && common < typed8.GetLength())
            return;
        if (word8.GetLength() > typed8.GetLength())
        {
            // Only ASCII bytes can be used as characters directly; a higher byte has a meaning
            // only within its code page.
            const u8 b = word8.GetAt(typed8.GetLength());
            if (b < 128 && static_cast<char>(b) != lastAppended)
            {
                allowed += static_cast<char16_t>(b);
                lastAppended = static_cast<char>(b);
            }
        }
        // Characters beyond Latin-1 are taken from the original name instead, in upper case.
        if (word.GetLength() > typed.GetLength() && word[typed.GetLength()] > 255)
            allowed += static_cast<char16_t>(UnicodeToUpper(word[typed.GetLength()]));
        // Several words of one name may fit. Each still adds its next character above, but the
        // junction is listed once.
        if (counted.insert(j).second)
            m_matchingCrossings.push_back(j);
    };
    for (u32 j = 0; j < m_crossingList.size(); j++)
    {
        // The whole name, then every word after a blank.
        const CStr& name = m_crossingList[j].name;
        tryWord(name, j);
        // For a name of three words this tries the second and third on their own. Typed text that
        // runs across a blank can therefore fit only from the start of the whole name.
        for (u32 b = name.Find(u' '); b < name.GetLength(); b = name.Find(u' ', b + 1))
        {
            const u32 end = name.Find(u' ', b + 1);
            tryWord(name.Mid(b + 1, end - b - 1), j);
        }
    }
    // When nothing fits, the keyboard keeps the keys of the last search that found something.
    if (!m_matchingCrossings.empty())
    {
        if (codePage == 1251)
            allowed += TranslitNextChars(typed.GetString());
        // For other code pages the 1250 forms of the allowed characters are added to the
        // originals, not put in their place.
        if (codePage != 1250)
        {
            const CStrA bytes = TransliterateByCodePage(allowed, 1250, false);
            for (u32 i = 0; i < bytes.GetLength(); i++)
                if (bytes.GetAt(i) != 0)
                    allowed += static_cast<char16_t>(bytes.GetAt(i));
        }
        if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
            keyboard->SetAllowedChars(allowed.GetString());
    }
    if (m_finalSelectDialog)
        m_finalSelectDialog->m_searchText = typed;
    ShowMatchingCrossings(m_matchingCrossings);
}

void CAddressDialog::ShowMatchingCrossings(const std::vector<u32>& indices)
{
    if (!m_finalSelectDialog || !m_lookupDialog)
        return;
    // A copy is handed over, since SetItemIds takes its vector by moving and OnCrossingOk needs
    // m_matchingCrossings again.
    m_finalSelectDialog->SetItemIds(std::vector<u32>(indices));
    ShowResultCount(static_cast<i32>(indices.size()), 0, true);
}

// ---- OK ----

void CAddressDialog::OnHouseNumberOk()
{
    // No match opens the whole list, one match is chosen at once, and several open a list of just
    // those. Both dialogs must exist, which RunHouseNumberAction has checked before opening the
    // lookup.
    HouseNumberLookupState& s = HouseNumberLookup();
    CLookupDialog& lookup = *m_lookupDialog;
    CFinalSelectDialog& list = *m_finalSelectDialog;
    const u32 n = static_cast<u32>(m_houseNumberList.size());
    if (s.matches.empty())
    {
        // Nothing fits: the whole list, at the page of the nearest number.
        lookup.m_resultCount = static_cast<i32>(n);
        list.m_itemCount = n;
        lookup.m_firstResult = 0;
        list.m_firstItem = 0;
        // Without ids the list reports the plain item index, which here is already the index
        // ChooseHouseNumber expects.
        list.SetItemIds({});
        list.m_contextStreet = m_streetEdit.GetText();
        if (GetTopDialog() != &list)
            ShowDialog(&list);
        // Text that does not begin with a positive number gives nothing to search for, so the list
        // stays as it was opened.
        const i32 v = LeadingNumber(lookup.GetEdit().GetText());
        if (v <= 0 || n == 0)
            return;
        const bool twoPart = UsesTwoPartHouseNumbers(g_addrCountrySt.Get());
        i64 best = 1000000;
        i32 k = -1;
        // True stops the search: a number closer than 2.
        auto consider = [&](i32 value, u32 i) {
            // The strict comparison keeps the first of two equally near numbers: for 50 typed, 48
            // stays when 52 follows.
            if (std::llabs(static_cast<i64>(v) - value) < std::llabs(best - v))
            {
                best = value;
                k = static_cast<i32>(i);
            }
            // A neighbour is near enough, as the result only selects a page: for 13 typed, a 12
            // met first ends the search.
            return std::llabs(static_cast<i64>(value) - v) < 2;
        };
        for (u32 i = 0; i < n; i++)
        {
            const HouseNumber& number = m_houseNumberList[i];
            // A stored number value is used directly. Only entries without one are read from their
            // text, and there the part behind the slash is considered too.
            if (number.number >= 1)
            {
                if (consider(number.number, i))
                    break;
                continue;
            }
            const CStr text = number.ToText();
            const i32 t = LeadingNumber(text);
            if (t > 0 && consider(t, i))
                break;
            if (twoPart)
            {
                const u32 slash = text.Find(u'/');
                const i32 t2 = slash < text.GetLength() ? LeadingNumber(text.Mid(slash + 1)) : 0;
                if (t2 > 0 && consider(t2, i))
                    break;
            }
        }
        if (k >= 0 && static_cast<u32>(k) < list.m_itemCount && list.m_rowsPerPage > 0)
        {
            // Pages count from 1: index 12 with 5 rows per page gives 12 / 5 + 1 = page 3. The
            // test above also rules out a division by zero.
            list.m_currentPage = static_cast<u32>(k) / list.m_rowsPerPage + 1;
            list.StartPage(list.m_currentPage);
            list.UpdatePageLabel(list.m_currentPage, list.m_pageCount);
        }
        return;
    }
    if (s.matches.size() == 1)
    {
        if (CKeyboardDialog* keyboard = CLookupDialog::Keyboard())
            keyboard->SetAllowedChars(nullptr);
        // The lookup closes before the number is chosen. ClearForms, which
        // OnHouseNumberLookupClosed calls, does not touch bestIndex, so it can still be read on
        // the next line.
        RunCommand(u"CloseDialog");
        ChooseHouseNumber(static_cast<u32>(s.bestIndex));
        return;
    }
    std::vector<u32> ids;
    for (const auto& [index, word] : s.matches)
        ids.push_back(static_cast<u32>(index));
    // The ids are indices into m_houseNumberList, so a pick from this shortened list reaches
    // ChooseHouseNumber with the same meaning as one from the full list.
    list.SetItemIds(std::move(ids));
    list.m_contextStreet = m_streetEdit.GetText();
    list.m_itemCount = static_cast<u32>(s.matches.size());
    list.m_firstItem = 0;
    lookup.m_firstResult = 0;
    if (GetTopDialog() != &list)
        ShowDialog(&list);
}

// Opens the list on the matching junctions if the search left any, otherwise from the lookup's
// first result. Negative values count as 0, as they would become huge in the unsigned fields.
void CAddressDialog::OnCrossingOk()
{
    CLookupDialog& lookup = *m_lookupDialog;
    CFinalSelectDialog& list = *m_finalSelectDialog;
    list.m_itemCount = static_cast<u32>(std::max(lookup.m_resultCount, 0));
    if (!m_matchingCrossings.empty())
    {
        list.m_firstItem = 0;
        list.SetItemIds(std::vector<u32>(m_matchingCrossings));
    }
    else
    {
        list.m_firstItem = static_cast<u32>(std::max(lookup.m_firstResult, 0));
    }
    if (GetTopDialog() != &list)
        ShowDialog(&list);
}

// ---- The choice ----

void CAddressDialog::ChooseHouseNumber(u32 k)
{
    m_finalSelectionShown = false;
    // An index past the list changes no point, but the final-selection flag is already reset by
    // then.
    if (k >= m_houseNumberList.size())
        return;
    const HouseNumber& number = m_houseNumberList[k];
    // "12a" is passed on as " 12a", with the blank in front; a junction or a whole street passes
    // no text at all.
    const CStr text = CStr(u" ") + number.ToText();
    m_confirmedFromHouseNumber = false;
    SetGeoPoint(CGeoPoint(number.latitude, number.longitude), &text);
    if (!m_confirmWaitsForPoint && m_destinationChooser && !m_confirmedFromHouseNumber)
        OnNextButton();
}

void CAddressDialog::ChooseCrossing(u32 k)
{
    m_finalSelectionShown = false;
    if (k >= m_crossingList.size())
        return;
    const CrossingName& crossing = m_crossingList[k];
    m_confirmedFromHouseNumber = false;
    SetGeoPoint(CGeoPoint(crossing.latitude, crossing.longitude), nullptr);
    if (!m_confirmWaitsForPoint && m_destinationChooser && !m_confirmedFromHouseNumber)
        OnNextButton();
}

// Decides what follows once the lookup is gone: deliver the city in city-only mode, deliver the
// point if one is set, or ask the house-number question again.
void CAddressDialog::OnHouseNumberLookupClosed()
{
    m_finalSelectionShown = false;
    ReleaseLookupConnections();
    // Remembered because the flag is off while the point is delivered or the question reopened. It
    // is put back afterwards, since OnHouseNumberDialogBack uses it to return to the street
    // search.
    const bool streetLookupActive = m_streetLookupActive;
    HouseNumberLookup().ClearForms();
    if (m_cityOnlyMode)
    {
        DeliverChosenCity();
        return;
    }
    m_confirmWaitsForPoint = false;
    m_streetLookupActive = false;
    // Both coordinates must be set; a single one does not count as a point.
    if (g_addrGeoLat.Get() != CGeoPoint::kUnset && g_addrGeoLon.Get() != CGeoPoint::kUnset)
    {
        const CGeoPoint point(g_addrGeoLat.Get(), g_addrGeoLon.Get());
        const CStr text = m_cityEdit.GetText() + u", " + m_streetEdit.GetText();
        // Longitude comes first here, the reverse of the CGeoPoint constructor above.
        CRecentDestinations::Instance().Add(text, u"icon_addr", point.lon, point.lat);
        // If the point is accepted as a pick, the flow ends here: DeliverPoint is not called and
        // the street-lookup flag stays off.
        if (SubmitPickedLocation(kAddressPickKind, point, u"icon_addr", text, /*closeDialog=*/true))
        {
            ReleaseLookupConnections();
            return;
        }
        const CStr suffix = g_addrGeoSuffix.Get();
        DeliverPoint(point, &suffix);
        m_streetLookupActive = streetLookupActive;
        return;
    }
    OpenHouseNumberChoice(true);
    m_streetLookupActive = streetLookupActive;
}
