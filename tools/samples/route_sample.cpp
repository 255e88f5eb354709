// The three streets: of the region's links that carry a name and a polyline,
// the ones a quarter, a half and three quarters into the list (passing over
// names already taken), each at the middle point of its polyline.
#include "tools/samples/route_sample.h"

#include "core/text_convert.h"
#include "mapdata/map_label.h"
#include "routeplan/route_files.h"
#include "tools/samples/track_sample.h"

#include <cstdio>
#include <set>

bool CollectNamedStreets(const std::string& mapFolder, const std::string& region, std::vector<NamedStreet>& out,
                         std::string& error)
{
    SampleMaps maps(mapFolder);
    if (!maps.Load(error))
        return false;
    for (u32 id : RegionLinks(maps.countries, maps.networks, region))
    {
        CLinkInfo info;
        // Links without data or with fewer than two points are left out, so the list can be
        // shorter than the region's link list.
        if (!maps.roads.GetLinkInfo(id, info) || info.polyline.size() < 2)
            continue;
        CStr first, second;
        SplitMapLabel(info.name, first, second);
        const CStr name = second.IsNotEmpty() ? second : first;
        if (name.IsEmpty())
            continue;
        // The middle is taken by point count, not by length: of five points the third, of two the
        // second. CGeoPoint takes latitude (y) first.
        const MapPoint& p = info.polyline[info.polyline.size() / 2];
        out.push_back(NamedStreet{name, CGeoPoint(p.y, p.x)});
    }
    return true;
}

bool WriteRouteSample(const RouteSampleOptions& options, std::vector<std::string>& names, std::string& error)
{
    std::vector<NamedStreet> named;
    if (!CollectNamedStreets(options.mapFolder, options.region, named, error))
        return false;
    RoutePlan plan;
    plan.startFromGps = 0;
    std::set<std::u16string> taken;
    for (size_t quarter = 1; quarter <= 3; quarter++)
    {
        // With 100 entries the searches start at 25, 50 and 75. Each runs to the end of the list
        // without wrapping round.
        for (size_t i = named.size() * quarter / 4; i < named.size(); i++)
        {
            const std::u16string name(named[i].name.GetString(), named[i].name.GetLength());
            // The insert both tests and records the name, so neighbouring links of one street
            // cannot fill two places of the route.
            if (!taken.insert(name).second)
                continue;
            RoutePoint point;
            point.icon = u"icon_coord";
            point.text = named[i].name;
            point.position = named[i].middle;
            point.hasPosition = 1;
            plan.points.push_back(point);
            // Appended in step with plan.points; the vector is not cleared here, so callers pass
            // it empty.
            names.push_back(WideToUtf8String(named[i].name));
            break;
        }
    }
    // A search that ran off the end added no point, and an empty list adds none at all.
    if (plan.points.size() != 3)
    {
        error = "fewer than three named streets in region " + options.region;
        return false;
    }
    const CStrA image = BuildRouteFile(plan);
    std::FILE* f = std::fopen(options.path.c_str(), "wb");
    if (!f)
    {
        error = "cannot write " + options.path;
        return false;
    }
    const bool ok = std::fwrite(image.GetData(), 1, image.GetLength(), f) == image.GetLength();
    // fclose comes first in the condition so that the file is closed even after a short write; it
    // also flushes, so a late write error shows up here.
    if (std::fclose(f) != 0 || !ok)
    {
        error = "cannot write " + options.path;
        return false;
    }
    return true;
}
