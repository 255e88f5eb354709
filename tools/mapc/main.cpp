// mapc: compiles OpenStreetMap data into one data set of the program's map
// files.
//
//   mapc [options] COUNTRY REGION[,REGION...] INPUT OUTPUT_FOLDER
//     --format F   libosmium format of the input ("osm", "osm.bz2", "pbf"); default by suffix
//     --build N    build number written to "<region>.bld" (default 1)
//     --preset P   LZMA preset 0..9 of the cells (default 6)
//     --place NAME the municipality of the address database when the data
//                  names no place (UTF-8)
//     --region-name NAME[,NAME...]  names of the address database's regions,
//                  one per REGION (default: the region's stem)
//     --tmc CC:LTN the location table "tmc.dat" (and "tmc_locations.txt") for
//                  country code CC and table number LTN
//     --quiet      no summary
#include "core/text_convert.h"
#include "tools/mapc/map_compiler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: mapc [--format F] [--build N] [--preset P] [--place NAME] [--region-name "
                         "NAME[,NAME...]] [--tmc CC:LTN] [--quiet] COUNTRY REGION[,REGION...] INPUT OUTPUT_FOLDER\n");
    return 2;
}

bool Number(const char* text, uint32_t& out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (!*text || *end || v > 0xFFFFFFFFul)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

std::u16string FromUtf8(const std::string& s)
{
    const CStr wide = Utf8ToWide(s.data(), s.size());
    return std::u16string(wide.GetString() ? wide.GetString() : u"", wide.GetLength());
}

// "a,b,c" as its parts.
std::vector<std::string> Split(const std::string& list)
{
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= list.size())
    {
        const size_t comma = list.find(',', from);
        const size_t to = comma == std::string::npos ? list.size() : comma;
        parts.push_back(list.substr(from, to - from));
        from = to + 1;
    }
    return parts;
}
}

int main(int argc, char** argv)
{
    MapCompileOptions options;
    bool quiet = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
    {
        const std::string a = argv[i];
        if (a == "--quiet")
            quiet = true;
        else if ((a == "--format" || a == "--build" || a == "--preset") && i + 1 < argc)
        {
            const char* v = argv[++i];
            if (a == "--format")
                options.inputFormat = v;
            else if (!Number(v, a == "--build" ? options.buildNumber : options.packPreset))
                return Usage();
        }
        else if (a == "--tmc" && i + 1 < argc)
        {
            if (!ParseTmcKey(argv[++i], options.tmc))
                return Usage();
        }
        else if (a == "--place" && i + 1 < argc)
            options.address.fallbackPlace = FromUtf8(argv[++i]);
        else if (a == "--region-name" && i + 1 < argc)
        {
            for (const std::string& name : Split(argv[++i]))
                options.address.regionNames.push_back(FromUtf8(name));
        }
        else if (a.rfind("--", 0) == 0)
            return Usage();
        else
            args.push_back(a);
    }
    if (args.size() != 4)
        return Usage();
    options.country = Wide(args[0]);
    for (const std::string& region : Split(args[1]))
        options.regions.push_back(Wide(region));

    MapCompileReport report;
    std::string error;
    if (!CompileMap(args[2], args[3], options, report, error))
    {
        std::fprintf(stderr, "mapc: %s\n", error.c_str());
        return 1;
    }
    if (!quiet)
    {
        uint32_t elements = 0;
        for (const auto& [key, count] : report.shapes.elements)
            elements += count;
        std::printf("mapc: %s: %llu nodes, %llu ways read; %u junctions, %u links in %u cells, %u forbidden "
                    "sequences (%u across cells, %u left out); %u shape elements in %u cells; %u municipalities, %u streets (%u "
                    "house numbers, %u interpolated sides, %u crossings), %u points of interest; %zu files, %llu "
                    "bytes\n",
                    args[2].c_str(), static_cast<unsigned long long>(report.nodesRead),
                    static_cast<unsigned long long>(report.waysRead), report.networkNodes, report.links,
                    report.networkCells, report.turnRestrictions.sequences, report.turnRestrictions.acrossCells,
                    report.turnRestrictions.leftOut, elements,
                    report.shapes.cells, report.address.municipalities, report.address.streets,
                    report.address.houseNumbers, report.address.numberSides, report.address.crossings,
                    report.address.pois, report.files.size(), static_cast<unsigned long long>(report.bytes));
        if (report.speeds.roads || report.speeds.dropped)
            std::printf("mapc: speed restrictions: %u roads, %u chains of %u conditions; %u conditions without a "
                        "time domain left out, %u roads without room\n",
                        report.speeds.roads, report.speeds.chains, report.speeds.conditions, report.speeds.dropped,
                        report.speeds.noRoom);
        if (options.tmc.enabled)
            std::printf("mapc: location table %u:%u: %u roads in %u chains, %u locations, %u links\n",
                        options.tmc.countryCode, options.tmc.tableNumber, report.tmc.roads, report.tmc.chains,
                        report.tmc.locations, report.tmc.links);
    }
    return 0;
}
