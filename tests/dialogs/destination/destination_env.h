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
#include "shell/want_destination.h"
#include "tests/scene/kit_maps.h"
#include "tests/shell/app/app_test_env.h"
#include "tools/addresswrite/address_db_writer.h"

#include <filesystem>
#include <functional>
#include <memory>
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

// Records the commands run under some names, in order, as "Name argument".
// Names without a command get one that only records.
class CommandRecorder
{
public:
    void Watch(std::initializer_list<const char16_t*> names)
    {
        for (const char16_t* name : names)
        {
            auto record = std::make_unique<Record>();
            record->log = &log;
            record->name = WideToUtf8(CStr(name)).GetData();
            const auto delegate = MakeDelegate(record.get(), &Record::On);
            if (CCommand* command = FindCommand(name))
                CSignal::Connect(command->m_handler, delegate);
            else
                RegisterCommand(name, delegate);
            m_records.push_back(std::move(record));
        }
    }
    std::vector<std::string> log;

private:
    struct Record : public CTrackable
    {
        std::vector<std::string>* log = nullptr;
        std::string name;
        void On(CStr argument)
        {
            log->push_back(argument.IsEmpty() ? name : name + " " + WideToUtf8(argument).GetData());
        }
    };
    std::vector<std::unique_ptr<Record>> m_records;
};

// The routing dialog's destination line, recorded.
class RecordingDestinationLine : public IDestinationLine
{
public:
    void SetDestinationInfo(const CStr& icon, const CStr& line1, const CStr& line2) override
    {
        this->icon = icon;
        this->line1 = line1;
        this->line2 = line2;
        calls++;
    }
    CStr icon, line1, line2;
    int calls = 0;
};

// An address file of made-up places for the cases the kit's maps lack.
struct MadeStreet
{
    const char16_t* name;
    std::vector<HouseNumber> numbers; // explicit numbers of one range
};
struct MadePlace
{
    const char16_t* name;
    i32 region; // a region's index or -1
    std::vector<MadeStreet> streets;
};
inline bool WriteMadeAddresses(const std::string& path, const std::vector<MadePlace>& places, u32 codePage = 1250)
{
    AddressDbOptions options;
    options.codePage = codePage;
    AddressDbWriter w(options);
    w.AddRegion(RegionRecord{-1, 1, u"Hlavní město"});
    i32 lat = 50 * 3600000;
    for (const MadePlace& place : places)
    {
        MunicipalityRecord m;
        m.name = place.name;
        m.regionIndex = place.region;
        m.latitude = lat += 3600;
        m.longitude = 14 * 3600000;
        const u32 handle = w.AddMunicipality(m);
        for (const MadeStreet& street : place.streets)
        {
            StreetRecord s;
            s.name = street.name;
            s.municipality = static_cast<i32>(handle);
            s.latitude = lat += 320;
            s.longitude = 14 * 3600000 + 320;
            if (!street.numbers.empty())
            {
                HouseNumberSet set;
                HouseNumberRange range;
                range.linkId = 7;
                range.numbers = street.numbers;
                set.ranges.push_back(range);
                set.latitude = s.latitude;
                set.longitude = s.longitude;
                s.houseNumberSet = static_cast<i32>(w.AddHouseNumberSet(set));
            }
            w.AddStreet(s);
        }
    }
    std::string error;
    return w.Write(path, error);
}

// A house number at a made-up place.
inline HouseNumber MadeNumber(i32 number, const char16_t* text = u"", i32 k = 0)
{
    HouseNumber h;
    h.number = number;
    h.text = text;
    h.latitude = 50 * 3600000 + 64 * k;
    h.longitude = 14 * 3600000 + 64 * k;
    return h;
}

class DestinationTest : public AppTest
{
protected:
    void SetUp() override
    {
        if (DestinationKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are missing (scripts/bootstrap installs them)";
        ResetAddressVars();
        // The flags and the pick request are process-wide: a test that ends
        // inside a search must not hand the next one a destination or a pick.
        ResetDestinationWanted();
        SetDestinationRequest(false);
        SetPickMode(false, /*runMenuCommands=*/false);
        CurrentPickRequest() = PickRequest();
        // A picked location an earlier test left untaken is not this one's.
        {
            CGeoPoint point;
            CGeoPoint second;
            CStr text1;
            CStr text2;
            TakePickedLocation(point, second, text1, text2);
        }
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
        ResetDestinationWanted();
        SetDestinationRequest(false);
        SetPickMode(false, /*runMenuCommands=*/false);
        CurrentPickRequest() = PickRequest();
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
