#include "core/address_words.h"

#include "core/text_convert.h"

#include <gtest/gtest.h>

TEST(AddressWords, AbbreviatesWholeWords)
{
    struct Case { const char16_t* in; const char16_t* out; };
    const Case cases[] = {
        {u"УЛИЦА ЛЕНИНА", u"УЛ. ЛЕНИНА"},
        {u"ЛЕНИНСКИЙ ПРОСПЕКТ", u"ЛЕНИНСКИЙ ПРОСП."},
        {u"БОЛЬШАЯ МОРСКАЯ УЛИЦА", u"БОЛ. МОРСКАЯ УЛ."},
        // Rows run in table order; "ВОСТОЧНАЯ" first occurs inside the
        // hyphenated word, so only the longer row takes it.
        {u"СЕВЕРО-ВОСТОЧНАЯ УЛИЦА", u"СЕВ.-ВОСТ. УЛ."},
        {u"ОСТРОВ ОСТРОВ ОСТРОВ", u"О. О. ОСТРОВ"},
        // The first occurrence is part of a longer word: the row does nothing,
        // even where the word stands alone later.
        {u"ПРОСПЕКТЫ ПРОСПЕКТ", u"ПРОСПЕКТЫ ПРОСПЕКТ"},
        {u"ШОССЕ\tЭНТУЗИАСТОВ", u"Ш.\tЭНТУЗИАСТОВ"},
        {u"A\u0007ШОССЕ\u0007B", u"A\u0007Ш.\u0007B"},
        {u"ПЛОЩАДЬ\nРЕВОЛЮЦИИ", u"ПЛ.\nРЕВОЛЮЦИИ"},
        {u"улица ленина", u"улица ленина"},          // exact, upper case only
        {u"УЛИЦА,ЛЕНИНА", u"УЛИЦА,ЛЕНИНА"},           // a comma is no word break
        {u"", u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AbbreviateAddressWords(CStr(c.in)), CStr(c.out)) << WideToUtf8String(c.in);
}
