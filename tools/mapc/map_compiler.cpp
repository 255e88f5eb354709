/*
 * Runs the whole compilation: reads the model, checks the regions, plans the network, writes the
 * files and fills the report. The plan is shared by all the writers, and its turn restrictions and
 * speed values are added before the first region is written. Everything is written to a staging
 * folder first and moved to the output folder only when every file is complete, so an error while
 * writing leaves the files of an earlier run as they were.
 */
#include "tools/mapc/map_compiler.h"

#include "mapdata/region_table.h"
#include "tools/mapc/address_build.h"
#include "tools/mapwrite/data_set_files.h"
#include "tools/osm/osm_reader.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Keeps only the low byte of each character, which is exact for the names PlainName accepts; other
// names pass through here only for error messages.
std::string Narrow(const std::u16string& s)
{
    return std::string(s.begin(), s.end());
}

// Accepts 1 to 16 characters. Without dots and slashes a name cannot lead out of the folder it is
// joined to.
bool PlainName(const std::u16string& s)
{
    if (s.empty() || s.size() > 16)
        return false;
    for (char16_t c : s)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}

// A folder of this run inside the output folder, removed unless kept.
class StagingFolder
{
public:
    bool Create(const std::string& parent, std::string& error)
    {
        // Made inside the output folder so that both lie on one file system, which rename needs.
        // mkdtemp replaces the X's in place, hence the writable string.
        std::string pattern = parent + "/.mapc-XXXXXX";
        if (!mkdtemp(pattern.data()))
        {
            error = "cannot create a temporary folder in " + parent;
            return false;
        }
        // Set only on success; an empty path tells the destructor that there is nothing to remove.
        m_path = pattern;
        return true;
    }
    // Runs on every return from the compilation, failed or not, and takes unmoved files with it.
    // The error code keeps remove_all from throwing inside a destructor.
    ~StagingFolder()
    {
        if (!m_path.empty())
        {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
} // namespace

bool CompileMap(const std::string& input, const std::string& outFolder, const MapCompileOptions& options,
                MapCompileReport& report, std::string& error)
{
    OsmModel model;
    OsmReadOptions read;
    read.format = options.inputFormat;
    // When reading fails, the report is left untouched, since only CompileModel resets it.
    if (!ReadOsmFile(input, read, model, error))
        return false;
    return CompileModel(model, outFolder, options, report, error);
}

bool CompileModel(const OsmModel& model, const std::string& outFolder, const MapCompileOptions& options,
                  MapCompileReport& report, std::string& error)
{
    report = MapCompileReport();
    report.nodesRead = model.nodesRead;
    report.waysRead = model.waysRead;

    // The regions, as the region table numbers them. Names become file
    // names: only plain lower-case letters and digits.
    if (!PlainName(options.country))
    {
        error = "the country code must be lower-case letters or digits";
        return false;
    }
    if (options.regions.empty())
    {
        error = "no region given";
        return false;
    }
    std::vector<RegionTarget> targets;
    std::set<std::u16string> seen;
    for (const std::u16string& stem : options.regions)
    {
        RegionTarget t;
        t.code = options.country;
        t.stem = stem;
        // The checks run in this order: a badly formed or repeated name is refused before the
        // table is asked. The lookup also fills in the id range of the target, for which only the
        // low 16 bits of the data version count.
        if (!PlainName(stem) || !seen.insert(stem).second ||
            !RegionIdRange(options.dataVersion & 0xFFFF, t.code.c_str(), t.stem.c_str(), t.firstId, t.endId))
        {
            error = "region " + Narrow(stem) + " of " + Narrow(options.country) + " is not in the region table";
            return false;
        }
        targets.push_back(t);
    }

    NetworkPlan plan;
    // Has to come first: the restrictions, speeds, shapes, network and addresses below all work on
    // this plan.
    if (!PlanNetwork(model, targets, options.network, plan, error))
        return false;
    report.turnRestrictions = TurnRestrictionStats();
    PlanTurnRestrictions(model, plan, report.turnRestrictions);
    // The links' speed values go into the shapes' road elements.
    SpeedRestrictionWriter speeds;
    BuildSpeedRestrictions(model, speeds, plan.roadSpeedValues, report.speeds);

    std::error_code ec;
    // The result is not looked at here, because without the folder the staging folder cannot be
    // created either, and that step reports the error.
    fs::create_directories(outFolder, ec);
    StagingFolder staging;
    if (!staging.Create(outFolder, error))
        return false;

    ShapeBuildOptions shapeOptions;
    shapeOptions.capacity = options.shapeCapacity;
    shapeOptions.maxCellBytes = options.shapeCellBytes;
    shapeOptions.dataVersion = options.dataVersion;
    shapeOptions.packPreset = options.packPreset;

    const PlannerGraphInput graphInput(model, plan);
    report.plannerGraph = PlannerGraphStats();
    std::vector<std::string> names; // files staged, moved in this order
    std::vector<std::string> stale; // files of these regions that this data set no longer has
    for (uint32_t r = 0; r < plan.regions.size(); r++)
    {
        const std::string stem = Narrow(plan.regions[r].target.stem);
        // Shapes first: they give the links their shape ids.
        if (!WriteShapesRegion(model, plan, r, shapeOptions, staging.Path() + "/" + stem + ".sh", report.shapes,
                               error))
            return false;
        if (!WriteNetworkRegion(graphInput, r, options.dataVersion, options.packPreset,
                                staging.Path() + "/" + stem + ".nw", report.plannerGraph, error))
            return false;
        if (!WriteBuildNumber(staging.Path() + "/" + stem + ".bld", options.buildNumber, error))
            return false;
        names.insert(names.end(), {stem + ".nw", stem + ".sh", stem + ".bld"});
        const auto pairs = BorderNodePairs(plan, r);
        report.borderPairs += static_cast<uint32_t>(pairs.size());
        if (pairs.empty())
        {
            // Without border pairs there is no link file, and one left by an earlier run would not
            // match the new network, so it is marked for removal.
            stale.push_back(stem + ".lnk");
        }
        else
        {
            if (!WriteLinkFile(staging.Path() + "/" + stem + ".lnk", pairs))
            {
                error = "cannot write the link file of " + stem;
                return false;
            }
            names.push_back(stem + ".lnk");
        }
    }
    // The country's address database holds the places, streets and points
    // of interest of this data set.
    const std::string gc = Narrow(options.country) + ".gc";
    if (!WriteAddressDatabase(model, plan, options.address, staging.Path() + "/" + gc, report.address, error))
        return false;
    names.push_back(gc);
    const std::string sr = Narrow(options.country) + ".sr";
    // Handled like the link file: with no conditions, an older file of this country is marked for
    // removal instead of being replaced.
    if (speeds.GetConditionCount() == 0)
    {
        stale.push_back(sr);
    }
    else
    {
        if (!speeds.Write(staging.Path() + "/" + sr, error))
            return false;
        names.push_back(sr);
    }

    if (options.tmc.enabled)
    {
        if (!WriteTmcLocations(model, plan, options.tmc, staging.Path() + "/tmc.dat",
                               staging.Path() + "/tmc_locations.txt", report.tmc, error))
            return false;
        names.insert(names.end(), {"tmc.dat", "tmc_locations.txt"});
    }

    // By now every file has been written in full. Rename replaces a file of the same name, so a
    // rerun into the same folder needs no clearing first.
    for (const std::string& name : names)
    {
        const std::string to = outFolder + "/" + name;
        if (std::rename((staging.Path() + "/" + name).c_str(), to.c_str()) != 0)
        {
            error = "cannot move " + name + " into " + outFolder;
            return false;
        }
        report.files.push_back(to);
        // On failure the size is the largest possible value, so it is added only without an error.
        const uintmax_t size = fs::file_size(to, ec);
        if (!ec)
            report.bytes += size;
    }
    // Old files go only after all moves have succeeded. A file that does not exist is no error for
    // remove.
    for (const std::string& name : stale)
        fs::remove(outFolder + "/" + name, ec);

    report.links = static_cast<uint32_t>(plan.links.size());
    report.networkCells = static_cast<uint32_t>(plan.cells.size());
    for (const PlannedCell& cell : plan.cells)
        report.networkNodes += cell.ownNodes;
    for (uint32_t r = 0; r < model.roads.size(); r++)
    {
        // Skipped before the lookup below, which would otherwise make an empty entry for a way
        // without links.
        if (plan.roadLinks[r].empty())
            continue;
        // Several roads may come from one way, so the ids are added to the way's list instead of
        // replacing it.
        std::vector<uint32_t>& ids = report.wayLinks[model.roads[r].wayId];
        for (uint32_t l : plan.roadLinks[r])
            ids.push_back(plan.links[l].id);
    }
    return true;
}
