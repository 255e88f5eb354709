// Typing into the address search as a user would: the main menu's address
// command, the municipality and street buttons, the on-screen keys one per
// frame, on the kit's Berlin and West Oakland databases.
#include "tests/dialogs/destination/destination_env.h"

#include <algorithm>

namespace
{
using AddressTyping = DestinationTest;

bool Contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

struct TypingCase
{
    const char* country;      // the country key whose index "addr.country" takes
    bool streets;             // the street button (else the municipality button)
    const char16_t* keys;     // typed through the keyboard
    i32 count;                // the count label's number; -1: not checked
    std::vector<std::string> names;    // among the matches
    std::vector<std::string> without;  // not among them
    std::string enabledLetters;        // exactly these letters enabled (A-Z and the accented ones); "" not checked
};
} // namespace

TEST_F(AddressTyping, KeysNarrowTheListOnTheKitDatabases)
{
    const TypingCase cases[] = {
        {"deu", false, u"ber", 1, {"Berlin [Berlin]"}, {}, ""},
        {"deu", true, u"abtstrasse", 1, {"Abtstraße"}, {}, ""},
        {"deu", true, u"dörp", -1, {"Dörpfeldstraße"}, {}, ""},
        {"deu", true, u"dorp", -1, {"Dörpfeldstraße"}, {}, ""},
        {"deu", true, u"kekules", 1, {"Kekuléstraße"}, {}, ""},
        {"deu", true, u"wagner-reg", 1, {"Wagner-Régeny-Straße"}, {}, ""},
        {"deu", true, u"damm gross", -1, {"Groß-Berliner Damm"}, {}, ""},
        {"deu", true, u"max-", 2, {"Max-Born-Straße", "Max-Planck-Straße"}, {}, "BP"},
        {"usa", true, u"7", -1, {"7th Street"}, {}, ""},
        {"usa", true, u"w", -1, {"Willow Street", "Wood Street"}, {}, ""},
        {"usa", false, u"oak", 1, {"Oakland [California]"}, {}, ""},
    };
    for (const TypingCase& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.keys)));
        NewApp();
        ResetAddressVars();
        SetMaxFrames(80);
        std::vector<std::string> names;
        std::string letters;
        RunSteps({
            [&] {
                const i32 country = app->GetGeocoder().SelectCountryByName(CStr(Utf8ToWide(c.country)));
                EXPECT_GE(country, 0);
                g_addrCountry.Set(country);
                ExecuteCommand(u"AddressBook CHOOSE");
                EXPECT_EQ(GetTopDialog(), &Address());
                EXPECT_TRUE(g_addrCityValid.Get());
                CSignal::EmitNoArgs((c.streets ? Address().m_streetSel : Address().m_citySel).m_onClicked);
                EXPECT_EQ(GetTopDialog(), &Lookup());
                app->OnTestKeys(c.keys);
                return true;
            },
            [&] {
                names = MatchNames();
                for (char16_t l : EnabledLetters())
                    if ((l >= u'A' && l <= u'Z') || l > 0x7F)
                        letters += static_cast<char>(l < 0x80 ? l : '?');
                return true;
            },
        });
        EXPECT_EQ(app->GetRefusedTestKeys(), 0);
        if (c.count >= 0)
            EXPECT_EQ(Lookup().m_resultCount, c.count);
        EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), std::to_string(Lookup().m_resultCount));
        for (const std::string& n : c.names)
            EXPECT_TRUE(Contains(names, n)) << n;
        if (!c.enabledLetters.empty())
            EXPECT_EQ(letters, c.enabledLetters);
    }
}
