// samples: sample data of the kit.
//   samples places KIT [SHAPES] [ICONS]
// writes "KIT/favorites/West Oakland places", the named places of
// python-osmnx-doc's West Oakland extract as a point-of-interest set, with map
// pictures drawn from the compiled shapes file SHAPES and the category icons
// "ICONS/<id>.png" when given.
#include "tools/samples/places_set.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    if (argc < 3 || std::string(argv[1]) != "places")
    {
        std::fprintf(stderr, "usage: samples places KIT [SHAPES] [ICONS]\n");
        return 2;
    }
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
