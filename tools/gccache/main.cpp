// gccache: rebuilds the search cache files ("<code>.gccache") of the address
// databases in data folders, as the command "RebuildGCCache" does on the
// device: the searches are run over the records and their answers written.
//
//   gccache [--country CODE] [--logs DIR] FOLDER...
//     --country CODE  only the database of this country (default: every one)
//     --logs DIR      where the rebuild's "logs" folder goes (default: the
//                     current folder)
//
// Every "<code>.gc" in the folders is a country's database. Exits 0 when at
// least one cache was written and none failed.
#include "addressdb/geocoder.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: gccache [--country CODE] [--logs DIR] FOLDER...\n");
    return 2;
}

CStr Wide(const std::string& utf8)
{
    return Utf8ToWide(utf8.data(), utf8.size());
}
} // namespace

int main(int argc, char** argv)
{
    std::string country;
    std::string logs = ".";
    std::vector<std::string> folders;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if ((arg == "--country" || arg == "--logs") && i + 1 < argc)
            (arg == "--country" ? country : logs) = argv[++i];
        else if (arg.rfind("--", 0) == 0)
            return Usage();
        else
            folders.push_back(arg);
    }
    if (folders.empty())
        return Usage();
    plat::SetDeviceRoot(logs);

    // The known countries, and every other "<code>.gc" found.
    CCountryList countries;
    countries.AddKnownCountries();
    for (const std::string& folder : folders)
    {
        countries.AddDataPath(Wide(folder));
        for (const std::string& name : plat::ListDirectory(folder))
        {
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gc") == 0)
            {
                CStr code = Wide(name.substr(0, name.size() - 3));
                code.MakeLower();
                countries.AddCountry(code);
            }
        }
    }
    CGeocoder geocoder(&countries, nullptr);
    // The rebuild needs a selected country, and selects it again at the end.
    bool selected = false;
    for (u32 i = 0; i < countries.GetCountryCount() && !selected; i++)
        selected = geocoder.SelectCountry(i) == 1;
    if (!selected)
    {
        std::fprintf(stderr, "gccache: no address database in the folders\n");
        return 1;
    }
    u32 written = 0;
    const bool ok = geocoder.RebuildSearchCache(Wide(country), stdout, &written);
    std::printf("gccache: %u cache file%s written\n", written, written == 1 ? "" : "s");
    return ok && written > 0 ? 0 : 1;
}
