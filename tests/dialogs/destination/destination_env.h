// The destination search as the program runs it: the application object
// in-process on the headless display, with the kit's default maps (Berlin
// as "deu", West Oakland as "usa") in its data folder, compiled once per
// test process. Tests drive it from the frames' script; keys are typed
// through the on-screen keyboard ("TestKeys"), one per frame.
#pragma once

#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_result.h"
#include "gui/keyboard_dialog.h"
#include "gui/keyboard_layout.h"
#include "shell/command.h"
#include "tests/scene/kit_maps.h"
#include "tests/shell/app/app_test_env.h"

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

inline KitMaps& DestinationKitMaps()
{
    static KitMaps maps;
    return maps;
}

// The "addr." selection back at its defaults (the variables live for the
// test process; a fresh device has no saved configuration).
inline void ResetAddressVars()
{
    CVar::SetNotificationsEnabled(false);
    g_addrCountryValid.Set(false);
    g_addrCountry.Set(0);
    g_addrCountrySt.Set(CStr());
    g_addrCityValid.Set(false);
    g_addrStreetValid.Set(false);
    g_addrCity.Set(0);
    g_addrStreet.Set(0);
    g_addrGeoLat.Set(CGeoPoint::kUnset);
    g_addrGeoLon.Set(CGeoPoint::kUnset);
    g_addrGeoSuffix.Set(CStr());
    CVar::SetNotificationsEnabled(true);
    g_charsetID.Set(1);
    AddressLookup() = AddressLookupState();
}

class DestinationTest : public AppTest
{
protected:
    void SetUp() override
    {
        if (DestinationKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are missing (scripts/bootstrap installs them)";
        ResetAddressVars();
        std::filesystem::remove_all(RootPath("vqdb_data"));
        std::filesystem::create_directory_symlink(DestinationKitMaps().folder, RootPath("vqdb_data"));
        AppTest::SetUp();
        SetMaxFrames(60);
    }
    void TearDown() override
    {
        AppTest::TearDown();
        std::filesystem::remove(RootPath("vqdb_data"));
        ResetAddressVars();
    }

    CAddressDialog& Address() { return app->GetAddressDialog(); }
    CLookupDialog& Lookup() { return app->GetLookupDialog(); }
    CFinalSelectDialog& List() { return app->GetFinalSelectDialog(); }
    CKeyboardDialog& Keyboard() { return *app->GetKeyboardDialog(); }

    // Runs steps one after the other: a step returns true when it is done,
    // and the next one starts in the next frame. Fails when frames run out.
    void RunSteps(std::vector<std::function<bool()>> steps)
    {
        size_t next = 0;
        app->script = [&, steps](int) {
            if (next < steps.size() && app->GetPendingTestKeys().IsEmpty() && steps[next]())
                next++;
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(next, steps.size()) << "the frames ran out at step " << next;
    }

    // The enabled keys of the shown layout, as upper-case characters.
    std::set<char16_t> EnabledLetters()
    {
        std::set<char16_t> out;
        CKeyboardDialog& k = Keyboard();
        for (i32 key = 0; key < CKeyboardDialog::kKeyCount; key++)
        {
            const char16_t c = k.GetKeyChar(key);
            if (c == 0 || !k.GetKey(k.GetLayoutIndex(), key).IsEnabled())
                continue;
            CStr one;
            one += c;
            one.MakeUpper();
            out.insert(one[0]);
        }
        return out;
    }
    bool KeyEnabled(char16_t c) { return EnabledLetters().count(c) != 0; }

    // The names the list would show for the lookup's matches.
    std::vector<std::string> MatchNames()
    {
        std::vector<std::string> names;
        const i32 count = Lookup().m_resultCount;
        const bool streets = Address().m_lookupListMode == kListStreets;
        if (streets && AddressLookup().lastLookupText.IsNotEmpty())
            Address().FillStreetNameCache();
        for (i32 row = 0; row < count && row < 600; row++)
        {
            CStr text;
            Address().GetLookupItemText(static_cast<u32>(streets ? row : Lookup().m_firstResult + row), &text);
            names.push_back(Narrow(text));
        }
        return names;
    }
    static std::string Narrow(const CStr& text) { return WideToUtf8(text).GetData(); }
};
