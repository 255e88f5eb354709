// samples: sample data of the kit.
//   samples places KIT [SHAPES] [ICONS]
// writes "KIT/favorites/West Oakland places", the named places of
// python-osmnx-doc's West Oakland extract as a point-of-interest set, with map
// pictures drawn from the compiled shapes file SHAPES and the category icons
// "ICONS/<id>.png" when given.
//   samples track KIT
// writes "KIT/TRACKS/VQT/adlershof_drive.vqt", a drive recorded along a route
// planned on the compiled Berlin map of "KIT/vqdb_data".
//   samples gpx KIT
// writes "KIT/TRACKS/GPX/adlershof_drive.gpx", the sample track exported as
// the program exports it, so the GPX import lists a real file.
//   samples favorites KIT [ICON]
// writes "KIT/favorites/Berlin streets", 40 favourites at the middle points
// of named streets of the compiled Berlin map, with the PNG ICON as the set
// icon.
//   samples route KIT
// writes "KIT/routes/adlershof_tour", a route file of a fixed start and two
// waypoints on three named streets of the compiled Berlin map.
#include "tools/samples/favorites_sample.h"
#include "tools/samples/places_set.h"
#include "tools/samples/route_sample.h"
#include "tools/samples/track_sample.h"
#include "core/text_convert.h"
#include "tracks/track.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

namespace
{
int Places(int argc, char** argv)
{
    const std::string kit = argv[2];
    mkdir((kit + "/favorites").c_str(), 0755);
    PlacesSetOptions options;
    options.osmPath = "/usr/share/doc/python-osmnx-doc/examples/tests/input_data/West-Oakland.osm.bz2";
    options.shapesPath = argc > 3 ? argv[3] : "";
    options.iconFolder = argc > 4 ? argv[4] : "";
    options.outPath = kit + "/favorites/West Oakland places";
    options.nameSuffix = u" (Oakland)";
    options.county = "Alameda County";
    int count = 0;
    std::string error;
    if (!WritePlacesSet(options, count, error))
    {
        std::fprintf(stderr, "samples: %s\n", error.c_str());
        return 1;
    }
    std::printf("samples: %d places in %s\n", count, options.outPath.c_str());
    return 0;
}

int Track(char** argv)
{
    const std::string kit = argv[2];
    TrackSampleOptions options;
    options.mapFolder = kit + "/vqdb_data";
    options.region = "d11";
    options.trackFolder = kit + "/TRACKS/";
    options.name = "adlershof_drive.vqt";
    TrackSampleReport report;
    std::string error;
    if (!WriteTrackSample(options, report, error))
    {
        std::fprintf(stderr, "samples: %s\n", error.c_str());
        return 1;
    }
    std::printf("samples: %zu points along %.0f m in %s/TRACKS/VQT/%s\n", report.points, report.routeMetres,
                kit.c_str(), options.name.c_str());
    return 0;
}

int Gpx(char** argv)
{
    const std::string kit = argv[2];
    const std::string folder = kit + "/TRACKS/";
    CTrack track;
    track.SetFolder(CStr(Utf8ToWide(folder.data(), folder.size())));
    if (track.ExportGpx(CStr(u"adlershof_drive.vqt"), CStr(u"adlershof_drive.gpx")) != 0)
    {
        std::fprintf(stderr, "samples: no GPX export of %sVQT/adlershof_drive.vqt\n", folder.c_str());
        return 1;
    }
    std::printf("samples: %u points in %sGPX/adlershof_drive.gpx\n", track.GetPointCount(), folder.c_str());
    return 0;
}

int Route(char** argv)
{
    const std::string kit = argv[2];
    mkdir((kit + "/routes").c_str(), 0755);
    RouteSampleOptions options;
    options.mapFolder = kit + "/vqdb_data";
    options.region = "d11";
    options.path = kit + "/routes/adlershof_tour";
    std::vector<std::string> names;
    std::string error;
    if (!WriteRouteSample(options, names, error))
    {
        std::fprintf(stderr, "samples: %s\n", error.c_str());
        return 1;
    }
    std::printf("samples: %s, %s, %s in %s\n", names[0].c_str(), names[1].c_str(), names[2].c_str(),
                options.path.c_str());
    return 0;
}
int Favorites(int argc, char** argv)
{
    const std::string kit = argv[2];
    mkdir((kit + "/favorites").c_str(), 0755);
    FavoritesSampleOptions options;
    options.mapFolder = kit + "/vqdb_data";
    options.region = "d11";
    options.path = kit + "/favorites/Berlin streets";
    options.iconPath = argc > 3 ? argv[3] : "";
    int written = 0;
    std::string error;
    if (!WriteFavoritesSample(options, written, error))
    {
        std::fprintf(stderr, "samples: %s\n", error.c_str());
        return 1;
    }
    std::printf("samples: %d favourites in %s\n", written, options.path.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc >= 3 ? argv[1] : "";
    if (command == "places")
        return Places(argc, argv);
    if (command == "track" && argc == 3)
        return Track(argv);
    if (command == "gpx" && argc == 3)
        return Gpx(argv);
    if (command == "route" && argc == 3)
        return Route(argv);
    if (command == "favorites" && (argc == 3 || argc == 4))
        return Favorites(argc, argv);
    std::fprintf(stderr, "usage: samples places KIT [SHAPES] [ICONS]\n       samples track KIT\n       samples gpx KIT\n"
                         "       samples route KIT\n       samples favorites KIT [ICON]\n");
    return 2;
}
