// Distinct street names in link order, each at the middle point of its first
// link, written as favourites with the comment "Berlin street".
#include "tools/samples/favorites_sample.h"

#include "core/text_convert.h"
#include "poi/favorites_db.h"
#include "tools/samples/route_sample.h"

#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>
#include <vector>

// Chooses all streets before touching the output, so a region with too few names leaves an
// existing file alone. Later failures can leave a partly filled file, with written telling how
// many favourites went in.
bool WriteFavoritesSample(const FavoritesSampleOptions& options, int& written, std::string& error)
{
    written = 0;
    std::vector<NamedStreet> named;
    if (!CollectNamedStreets(options.mapFolder, options.region, named, error))
        return false;
    std::vector<NamedStreet> chosen;
    std::set<std::u16string> taken;
    for (const NamedStreet& street : named)
    {
        // Tested before a street is taken, so a count of 0 chooses none and still produces a
        // database.
        if (static_cast<int>(chosen.size()) == options.count)
            break;
        // insert reports whether the name was new; a repeated name is skipped, which keeps the
        // street's first position.
        if (taken.insert(std::u16string(street.name.GetString(), street.name.GetLength())).second)
            chosen.push_back(street);
    }
    if (static_cast<int>(chosen.size()) < options.count)
    {
        error = "fewer named streets than asked for in region " + options.region;
        return false;
    }
    // Removes an old file so that its favourites do not mix with the new ones. The result is not
    // checked, because there may be no file yet.
    unlink(options.path.c_str());
    CFavoritesDb set;
    if (!set.Open(Utf8ToWide(CStrA(options.path.c_str()))))
    {
        error = "cannot open " + options.path;
        return false;
    }
    if (!options.iconPath.empty())
    {
        std::ifstream in(options.iconPath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A missing icon file and an empty one both end here, as both yield no bytes.
        if (bytes.empty())
        {
            error = "cannot read " + options.iconPath;
            return false;
        }
        set.SetIcon(CStrA(bytes.data(), static_cast<u32>(bytes.size())));
        set.SaveIcon();
    }
    for (const NamedStreet& street : chosen)
    {
        FavoriteRecord record;
        record.Reset();
        record.name = street.name;
        record.comments = u"Berlin street";
        record.lat = street.middle.lat;
        record.lon = street.middle.lon;
        if (!set.AddFavorite(record))
        {
            error = "cannot write " + options.path;
            return false;
        }
        ++written;
    }
    set.Close();
    return true;
}
