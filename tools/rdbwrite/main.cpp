// rdbwrite: draws a raster map (".rdb") of a compiled map's shapes files.
//
//   rdbwrite [--level NAME:METRES_PER_PIXEL]... [--png DIR] CODE OUT.rdb SHAPES.sh [SHAPES.sh...]
//
// Levels come in the order given, the first the most detailed; without
// --level three are drawn ("Streets" 2 m, "District" 6 m, "Town" 18 m per
// pixel). --png writes every tile as a picture too.
#include "core/text_convert.h"
#include "tools/rdbwrite/map_tiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: rdbwrite [--level NAME:METRES_PER_PIXEL]... [--png DIR] CODE OUT.rdb SHAPES.sh...\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    std::vector<RasterLevelSpec> levels;
    std::string pngFolder;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "--level" && i + 1 < argc)
        {
            const std::string spec = argv[++i];
            const size_t colon = spec.rfind(':');
            char* end = nullptr;
            const double metres = colon == std::string::npos ? 0 : std::strtod(spec.c_str() + colon + 1, &end);
            if (colon == std::string::npos || !end || *end || metres <= 0)
                return Usage();
            const std::string name = spec.substr(0, colon);
            const CStr wide = Utf8ToWide(name.c_str(), name.size());
            levels.push_back({std::u16string(wide.GetString() ? wide.GetString() : u"", wide.GetLength()), metres});
        }
        else if (a == "--png" && i + 1 < argc)
            pngFolder = argv[++i];
        else if (!a.empty() && a[0] == '-')
            return Usage();
        else
            args.push_back(a);
    }
    if (args.size() < 3)
        return Usage();
    if (levels.empty())
        levels = {{u"Streets", 2}, {u"District", 6}, {u"Town", 18}};

    ShapeTileRenderer renderer;
    for (size_t i = 2; i < args.size(); ++i)
    {
        if (!renderer.AddShapesFile(args[i]))
        {
            std::fprintf(stderr, "rdbwrite: %s is not a shapes file\n", args[i].c_str());
            return 1;
        }
    }
    RdbWriter writer(args[0]);
    std::string error;
    if (!BuildRasterMap(renderer, levels, writer, pngFolder, error))
    {
        std::fprintf(stderr, "rdbwrite: %s\n", error.c_str());
        return 1;
    }
    if (!writer.Write(args[1]))
    {
        std::fprintf(stderr, "rdbwrite: cannot write %s\n", args[1].c_str());
        return 1;
    }
    std::printf("rdbwrite: %s: %u levels,", args[1].c_str(), writer.LevelCount());
    for (uint32_t l = 0; l < writer.LevelCount(); ++l)
        std::printf(" %u", writer.TileCount(l));
    std::printf(" tiles\n");
    return 0;
}
