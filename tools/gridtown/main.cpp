// gridtown: writes a synthetic grid town as OpenStreetMap XML.
//   gridtown COLUMNS ROWS [SHAPE_POINTS] OUTPUT.osm
#include "tools/gridtown/grid_town.h"

#include <cstdio>
#include <cstdlib>

// Exit codes: 2 for a wrong argument count, 1 when WriteGridTown fails, 0 on success.
int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
    {
        std::fprintf(stderr, "usage: gridtown COLUMNS ROWS [SHAPE_POINTS] OUTPUT.osm\n");
        return 2;
    }
    GridTownSpec spec;
    spec.columns = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    spec.rows = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    // With argc 4, argv[3] is already the output path, so shapePoints keeps its GridTownSpec
    // value; argv[argc - 1] below finds the path in both forms.
    if (argc == 5)
        spec.shapePoints = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    GridTown town;
    std::string error;
    if (!WriteGridTown(spec, argv[argc - 1], town, error))
    {
        std::fprintf(stderr, "gridtown: %s\n", error.c_str());
        return 1;
    }
    // The casts match %llu whatever width the counters have.
    std::printf("gridtown: %llu nodes, %llu ways\n", static_cast<unsigned long long>(town.nodes),
                static_cast<unsigned long long>(town.ways));
    return 0;
}
