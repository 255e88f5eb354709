/*
 * Prepares two real maps for tests from data installed on the system. The Berlin network is first
 * converted to OpenStreetMap XML by a Python script and then compiled, while the Oakland extract
 * goes to the compiler as it is. Both end in the same "maps" folder, and the first step that fails
 * stops the rest.
 */
#include "tests/support/default_maps.h"

#include <cstdlib>
#include <filesystem>

std::string MissingDefaultMapSource()
{
    for (const char* needed : {kDefaultBerlinNet, kDefaultOakland, kDefaultPython})
    {
        if (!std::filesystem::exists(needed))
            return needed;
    }
    return {};
}

bool WriteDefaultBerlinOsm(const std::string& sourceDir, const std::string& osm, std::string& error)
{
    const std::string command =
        std::string(kDefaultPython) + " " + sourceDir + "/tools/sumo2osm/sumo2osm.py " + kDefaultBerlinNet + " " + osm;
    // std::system returns 0 only when the shell ran and the script exited with 0.
    if (std::system(command.c_str()) != 0)
    {
        error = command + " failed";
        return false;
    }
    return true;
}

bool CompileDefaultMaps(const std::string& sourceDir, const std::string& folder, MapCompileReport& berlin,
                        MapCompileReport& oakland, std::string& error, uint16_t shapeCapacity)
{
    const std::string osm = folder + "/berlin.osm";
    if (!WriteDefaultBerlinOsm(sourceDir, osm, error))
        return false;
    // A capacity of 0 leaves the default of MapCompileOptions in place.
    MapCompileOptions options;
    if (shapeCapacity != 0)
        options.shapeCapacity = shapeCapacity;
    options.country = u"deu";
    options.regions = {u"d11"};
    options.address.fallbackPlace = u"Berlin";
    options.address.regionNames = {u"Berlin"};
    ParseTmcKey("13:1", options.tmc); // our own location table for the Berlin map
    if (!CompileMap(osm, folder + "/maps", options, berlin, error))
        return false;
    // Hands on the capacity Berlin was compiled with, so both maps use the same one even when the
    // caller gave 0.
    return CompileDefaultOakland(folder, oakland, error, options.shapeCapacity);
}

bool CompileDefaultOakland(const std::string& folder, MapCompileReport& oakland, std::string& error,
                           uint16_t shapeCapacity)
{
    MapCompileOptions options;
    if (shapeCapacity != 0)
        options.shapeCapacity = shapeCapacity;
    options.country = u"usa";
    options.regions = {u"uca"};
    options.address.regionNames = {u"California"};
    return CompileMap(kDefaultOakland, folder + "/maps", options, oakland, error);
}
