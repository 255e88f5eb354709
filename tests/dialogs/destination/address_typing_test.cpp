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
    std::string disabledLetters = "";  // these letters disabled
    i32 refused = 0;                   // keys that typed nothing
    const char* text = nullptr;        // the edit's text at the end, when not the keys
    bool everyStreet = false;          // the matches are every street whose name ends in " Street"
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
        {"deu", true, u"", 65, {"Abtstraße", "Max-Born-Straße"}, {}, "", "OQUXY?"},
        // A disabled key types nothing; backspace always works.
        {"deu", true, u"max-q\\b\\b", -1, {}, {}, "", "", 1, "ma"},
        {"usa", true, u"st", -1, {}, {}, "", "", 0, nullptr, true},
        {"usa", true, u"7", -1, {"7th Street"}, {}, ""},
        {"usa", true, u"w", 2, {"Willow Street", "Wood Street"}, {}, ""},
        {"usa", false, u"oak", 1, {"Oakland [California]"}, {}, ""},
    };
    for (const TypingCase& c : cases)
    {
        SCOPED_TRACE(Narrow(CStr(c.keys)));
        NewApp();
        ResetAddressVars();
        SetMaxFrames(120);
        std::vector<std::string> names;
        std::string letters;
        CStr keys(c.keys);
        std::string disabled;
        u32 typed = 0;
        bool backPressed = false;
        std::vector<std::function<bool()>> steps = {[&] {
            EXPECT_EQ(app->GetGeocoder().SelectCountryByName(CStr(Utf8ToWide(c.country))), 1);
            const i32 country = app->GetGeocoder().GetSelectedCountryIndex();
            g_addrCountry.Set(country);
            ExecuteCommand(u"AddressBook CHOOSE");
            EXPECT_EQ(GetTopDialog(), &Address());
            EXPECT_TRUE(g_addrCityValid.Get());
            CSignal::EmitNoArgs((c.streets ? Address().m_streetSel : Address().m_citySel).m_onClicked);
            return true;
        }};
        // A key per frame; when the list opens by itself, its back button
        // returns to the typing, as a user who goes on typing does.
        steps.push_back([&] {
            if (GetTopDialog() == &List())
            {
                if (!backPressed)
                    CSignal::EmitNoArgs(List().GetControlByName(u"backButton")->m_onClicked);
                backPressed = true;
                return false;
            }
            backPressed = false;
            EXPECT_EQ(GetTopDialog(), &Lookup());
            if (typed == keys.GetLength())
                return true;
            const u32 n = keys[typed] == u'\\' ? 2 : 1;
            ExecuteCommand((CStr(u"TestKeys ") + keys.Mid(typed, n)).GetString());
            typed += n;
            return false;
        });
        steps.push_back([&] {
            names = MatchNames();
            const std::set<char16_t> enabled = EnabledLetters();
            for (char16_t l : {u'O', u'Q', u'U', u'X', u'Y', u'Ä', u'Ö', u'Ü', u'É', u'È', u'À', u'Ç', u'Ñ'})
                if (!enabled.count(l))
                    disabled += static_cast<char>(l < 0x80 ? l : '?');
            if (c.everyStreet)
            {
                // Every street of the municipality whose name ends in " Street".
                CGeocoder& g = app->GetGeocoder();
                const u32 city = static_cast<u32>(g_addrCity.Get());
                std::set<std::string> expected;
                for (u32 k = 0; k < g.GetMunicipalityStreetCount(city); k++)
                {
                    StreetRecord street;
                    g.GetMunicipalityStreet(city, k, &street);
                    const std::string name = Narrow(street.name);
                    if (name.size() > 7 && name.compare(name.size() - 7, 7, " Street") == 0)
                        expected.insert(name);
                }
                EXPECT_FALSE(expected.empty());
                EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
            }
            for (char16_t l : EnabledLetters())
                if ((l >= u'A' && l <= u'Z') || l > 0x7F)
                    letters += static_cast<char>(l < 0x80 ? l : '?');
            return true;
        });
        RunSteps(steps);
        EXPECT_EQ(app->GetRefusedTestKeys(), c.refused);
        EXPECT_EQ(Narrow(Lookup().GetEdit().GetText()), c.text ? std::string(c.text) : Narrow(keys));
        if (!c.disabledLetters.empty())
        {
            // Each listed letter is disabled ("?" stands for each accented one).
            for (char l : c.disabledLetters)
                EXPECT_NE(disabled.find(l), std::string::npos) << l;
            EXPECT_EQ(std::count(disabled.begin(), disabled.end(), '?'), 8);
        }
        if (c.count >= 0)
        {
            EXPECT_EQ(Lookup().m_resultCount, c.count);
        }
        EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), std::to_string(Lookup().m_resultCount));
        for (const std::string& n : c.names)
            EXPECT_TRUE(Contains(names, n)) << n;
        if (!c.enabledLetters.empty())
        {
            EXPECT_EQ(letters, c.enabledLetters);
        }
    }
}
