// The address screen on address files written by tools/addresswrite for the
// cases the kit's maps lack: a Cyrillic database typed in Latin letters, a
// municipality with 800 streets, municipalities without streets, with one
// street that offers nothing to choose, and names ending in ")".
#include "tests/dialogs/destination/destination_env.h"

namespace
{
class AddressEdges : public DestinationTest
{
protected:
    // Opens a written address file as the database (the country stays the
    // kit's first); done on the shown address screen.
    bool OpenMade(const std::string& name, const std::vector<MadePlace>& places, u32 codePage = 1250)
    {
        const std::string path = dir.Path(name);
        if (!WriteMadeAddresses(path, places, codePage))
            return false;
        ExecuteCommand(u"AddressBook");
        if (app->GetGeocoder().Open(Utf8ToWide(CStrA(path.c_str()))) != 1)
            return false;
        Address().ResetMunicipalityNames();
        return true;
    }
};
} // namespace

// Latin keys on a code page 1251 database search the Cyrillic names; the
// keys that may continue a transliterated letter stay enabled.
TEST_F(AddressEdges, LatinKeysOnACyrillicDatabase)
{
    struct Case
    {
        const char16_t* typed;
        i32 count;
        std::vector<std::string> names;
        std::string enabled; // Latin letters that must be enabled
    };
    const Case cases[] = {
        {u"MO", 2, {"МОЖАЙСК", "МОСКВА"}, "SZ"}, // С, and Z of "ZH" (Ж)
        {u"MOZ", 0, {}, "H"},                    // nothing yet: the H of "ZH"
        {u"MOZH", 1, {"МОЖАЙСК"}, "A"},
        {u"O", 1, {"ОМСК"}, "M"},
    };
    RunSteps({[&] {
        EXPECT_TRUE(OpenMade("rus.gc", {{u"МОСКВА", -1, {}}, {u"МОЖАЙСК", -1, {}}, {u"ОМСК", -1, {}}}, 1251));
        EXPECT_EQ(app->GetGeocoder().GetCodePage(0), 1251);
        CSignal::EmitNoArgs(Address().m_citySel.m_onClicked);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(Narrow(CStr(c.typed)));
            Lookup().GetEdit().SetText(c.typed);
            EXPECT_EQ(Lookup().m_resultCount, c.count);
            std::vector<std::string> names;
            for (i32 i = 0; i < c.count; i++)
            {
                CStr name;
                Address().GetMunicipalityName(static_cast<u32>(Lookup().m_firstResult + i), &name);
                names.push_back(Narrow(name));
            }
            EXPECT_EQ(names, c.names);
            for (char l : c.enabled)
                EXPECT_TRUE(KeyEnabled(static_cast<char16_t>(l))) << l;
            if (GetTopDialog() == &List())
                RunCommand(u"CloseDialog");
        }
        return true;
    }});
}

TEST_F(AddressEdges, StreetCountsNamesAndPlacesWithoutStreets)
{
    std::vector<std::u16string> many;
    for (int i = 0; i < 800; i++)
    {
        char name[16];
        std::snprintf(name, sizeof name, "Ulice %03d", i);
        many.push_back(std::u16string(name, name + std::strlen(name)));
    }
    std::vector<MadeStreet> streets;
    for (const std::u16string& n : many)
        streets.push_back({n.c_str(), {}});
    RunSteps({[&] {
        // Sorted: ")", "Brno (Jih)", "Kout", "Lhota", "Velká".
        EXPECT_TRUE(OpenMade("cze.gc", {{u"Velká", -1, streets},
                                        {u"Lhota", 0, {}},
                                        {u"Kout", -1, {{u"Hlavní", {}}}},
                                        {u")", -1, {}},
                                        {u"Brno (Jih)", 0, {{u"Jižní", {}}, {u"Severní", {}}}}}));
        CAddressDialog& a = Address();
        a.ResetMunicipalityNames();
        // Display names: the region in brackets, a comma after ")".
        const char* shown[] = {")", "Brno (Jih),  [Hlavní město]", "Kout", "Lhota [Hlavní město]", "Velká"};
        for (u32 i = 0; i < 5; i++)
        {
            CStr name;
            a.GetMunicipalityName(i, &name);
            EXPECT_EQ(Narrow(name), shown[i]);
        }

        // 800 matching streets publish 500.
        g_addrCity.Set(4);
        a.UpdateAllFields();
        CSignal::EmitNoArgs(a.m_streetSel.m_onClicked);
        EXPECT_EQ(Lookup().m_resultCount, 800);
        Lookup().GetEdit().SetText(u"u");
        EXPECT_EQ(Lookup().m_resultCount, 500);
        EXPECT_EQ(Narrow(Lookup().GetCountLabel().GetText()), "500");
        RunCommand(u"CloseDialog");

        // No streets: the municipality is the point, the street button does
        // nothing.
        g_addrCity.Set(3);
        a.UpdateAllFields();
        EXPECT_EQ(Narrow(a.m_streetEdit.GetText()), "Town centre");
        MunicipalityRecord lhota;
        app->GetGeocoder().GetMunicipality(3, &lhota);
        EXPECT_EQ(g_addrGeoLat.Get(), lhota.latitude);
        EXPECT_EQ(g_addrGeoLon.Get(), lhota.longitude);
        CSignal::EmitNoArgs(a.m_streetSel.m_onClicked);
        EXPECT_EQ(GetTopDialog(), &a);

        // The only street has neither numbers nor junctions: nothing to
        // choose, so the street controls are off.
        g_addrCity.Set(2);
        a.UpdateAllFields();
        EXPECT_TRUE(g_addrStreetValid.Get());
        EXPECT_FALSE(a.m_streetSel.IsEnabled());
        EXPECT_FALSE(a.m_streetEdit.IsEnabled());
        // Two streets without numbers: still a street to choose.
        g_addrCity.Set(1);
        a.UpdateAllFields();
        EXPECT_TRUE(a.m_streetSel.IsEnabled());
        return true;
    }});
}
