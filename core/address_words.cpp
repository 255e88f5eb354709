/*
 * Shortens common Russian address words, such as those for street, square or district, to their
 * usual abbreviations. A fixed table pairs each full word with its short form, and one pass over
 * the table edits a working copy of the text, so later rows see what earlier rows changed. A word
 * is replaced only when it stands alone between breaks or at the ends of the text.
 */
#include "core/address_words.h"

#include <string_view>

namespace
{
// One table row. The search is an exact comparison, so only upper-case text spelled as in the
// table matches.
struct Abbreviation
{
    const char16_t* word;
    const char16_t* shortForm;
};

// Tried in this order. "ОСТРОВ" stands twice, so two whole-word occurrences
// are shortened.
constexpr Abbreviation kAbbreviations[] = {
    {u"РАЙОН", u"Р-Н"},
    {u"ОБЛАСТЬ", u"ОБЛ"},
    {u"УЛИЦА", u"УЛ."},
    {u"ШОССЕ", u"Ш."},
    {u"ТУПИК", u"ТУП."},
    {u"АДМИРАЛА", u"АДМ."},
    {u"АКАДЕМИКА", u"АКАД."},
    {u"АЛЛЕЯ", u"АЛЛ."},
    {u"АРХИТЕКТОРА", u"АРХ."},
    {u"БОЛЬШАЯ", u"БОЛ."},
    {u"БОЛЬШОЕ", u"БОЛ."},
    {u"БОЛЬШОЙ", u"БОЛ."},
    {u"БУЛЬВАР", u"БУЛ."},
    {u"ВЕРХНИЙ", u"ВЕРХ."},
    {u"ВЕРХНЯЯ", u"ВЕРХ."},
    {u"ВОСТОЧНАЯ", u"ВОСТ."},
    {u"ВОСТОЧНОЕ", u"ВОСТ."},
    {u"ВОСТОЧНЫЙ", u"ВОСТ."},
    {u"ГЕНЕРАЛА", u"ГЕН."},
    {u"ГОДА", u"Г."},
    {u"ЗАПАДНАЯ", u"ЗАП."},
    {u"ЗАПАДНОЕ", u"ЗАП."},
    {u"ЗАПАДНЫЙ", u"ЗАП."},
    {u"КВАРТАЛ", u"КВ."},
    {u"КВАРТАЛА", u"КВ."},
    {u"МАЛАЯ", u"МАЛ."},
    {u"МАЛОЕ", u"МАЛ."},
    {u"МАЛЫЙ", u"МАЛ."},
    {u"МАРШАЛА", u"МАРШ."},
    {u"МИКРОРАЙОН", u"МКРН."},
    {u"МИКРОРАЙОНА", u"МКРН."},
    {u"НАБЕРЕЖНАЯ", u"НАБ."},
    {u"НИЖНЕЕ", u"НИЖ."},
    {u"НИЖНИЕ", u"НИЖ."},
    {u"НИЖНИЙ", u"НИЖ."},
    {u"НИЖНЯЯ", u"НИЖ."},
    {u"НОВАЯ", u"НОВ."},
    {u"НОВОЕ", u"НОВ."},
    {u"НОВЫЙ", u"НОВ."},
    {u"ОСТРОВ", u"О."},
    {u"ОСТРОВ", u"О."},
    {u"ПЕРЕУЛОК", u"ПЕР."},
    {u"ПЛОЩАДЬ", u"ПЛ."},
    {u"ПРОЕЗД", u"ПР."},
    {u"ПРОЕКТИРУЕМАЯ", u"ПРОЕКТ."},
    {u"ПРОЕКТИРУЕМОЕ", u"ПРОЕКТ."},
    {u"ПРОЕКТИРУЕМЫЙ", u"ПРОЕКТ."},
    {u"ПРОСПЕКТ", u"ПРОСП."},
    {u"ПРОФЕССОРА", u"ПРОФ."},
    {u"СВЯТОГО", u"СВ."},
    {u"СВЯТОЙ", u"СВ."},
    {u"СЕВЕРНАЯ", u"СЕВ."},
    {u"СЕВЕРНОЕ", u"СЕВ."},
    {u"СЕВЕРНЫЙ", u"СЕВ."},
    {u"СЕВЕРО-ВОСТОЧНАЯ", u"СЕВ.-ВОСТ."},
    {u"СЕВЕРО-ВОСТОЧНОЕ", u"СЕВ.-ВОСТ."},
    {u"СЕВЕРО-ВОСТОЧНЫЙ", u"СЕВ.-ВОСТ."},
    {u"СЕВЕРО-ЗАПАДНАЯ", u"СЕВ.-ЗАП."},
    {u"СЕВЕРО-ЗАПАДНОЕ", u"СЕВ.-ЗАП."},
    {u"СЕВЕРО-ЗАПАДНЫЙ", u"СЕВ.-ЗАП."},
    {u"СРЕДНЕЕ", u"СРЕД."},
    {u"СРЕДНИЙ", u"СРЕД."},
    {u"СРЕДНЯЯ", u"СРЕД."},
    {u"СТАРАЯ", u"СТАР."},
    {u"СТАРОЕ", u"СТАР."},
    {u"СТАРЫЙ", u"СТАР."},
    {u"ТРАНСПОРТНАЯ", u"ТРАНСП."},
    {u"ТРАНСПОРТНОЕ", u"ТРАНСП."},
    {u"ТРАНСПОРТНЫЙ", u"ТРАНСП."},
    {u"ЮГО-ВОСТОЧНАЯ", u"ЮГО-ВОСТ."},
    {u"ЮГО-ВОСТОЧНОЕ", u"ЮГО-ВОСТ."},
    {u"ЮГО-ВОСТОЧНЫЙ", u"ЮГО-ВОСТ."},
    {u"ЮГО-ЗАПАДНАЯ", u"ЮГО-ЗАП."},
    {u"ЮГО-ЗАПАДНОЕ", u"ЮГО-ЗАП."},
    {u"ЮГО-ЗАПАДНЫЙ", u"ЮГО-ЗАП."},
    {u"ЮЖНАЯ", u"ЮЖ."},
    {u"ЮЖНОЕ", u"ЮЖ."},
    {u"ЮЖНЫЙ", u"ЮЖ."},
};
// Adding or removing a row stops the build until this count is changed too.
static_assert(std::size(kAbbreviations) == 78);

// Hyphens and punctuation are not breaks. That keeps the ЗАПАДНАЯ row from touching
// СЕВЕРО-ЗАПАДНАЯ, which has its own row further down.
bool IsWordBreak(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == 7;
}
}

// For example, "УЛИЦА НОВАЯ" becomes "УЛ. НОВАЯ" at the УЛИЦА row and "УЛ. НОВ." at the НОВАЯ row.
CStr AbbreviateAddressWords(const CStr& text)
{
    std::u16string result(text.GetString(), text.GetLength());
    for (const Abbreviation& row : kAbbreviations)
    {
        const std::u16string_view word(row.word);
        // Each row looks at the first occurrence only and replaces at most one.
        const size_t at = result.find(word);
        if (at == std::u16string::npos)
            continue;
        const size_t end = at + word.size();
        // The test for position 0 must come first, since it keeps at - 1 from wrapping around.
        const bool startsWord = at == 0 || IsWordBreak(result[at - 1]);
        // КВАРТАЛ is found in "КВАРТАЛА" at 0, but the next character is А, so that row leaves it
        // for the КВАРТАЛА row.
        const bool endsWord = end == result.size() || IsWordBreak(result[end]);
        if (startsWord && endsWord)
            result.replace(at, word.size(), row.shortForm);
    }
    return CStr(result.data(), static_cast<u32>(result.size()));
}
