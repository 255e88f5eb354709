// Direction codes of the ways out of a junction. Each admissible way out
// gets a bearing; measured from the way A is driven into the node
// (clockwise, in whole degrees, -180..179: 0 straight on, -90 a left turn,
// 90 a right turn) the ways are given distinct classes 0..6 (code = class -
// 3) in their order around the junction, the cheapest such assignment
// against seven centre angles with base costs. Two small rules then adjust
// the near-straight codes.
//
// The codes are what guidance shows and says: -3 sharp left, -2 left, -1
// slight left, 0 straight on, 1 slight right, 2 right, 3 sharp right (4, a
// U-turn onto the same link, is set by the junction description). The cut
// between class 0 and class 6 lies behind, along the way back.
//
// ComputeBranchBearings (bearings through the context's PointBearingMemo when
// it has one); ClassifyBranches (angles from the way in,
// clockwise, whole degrees; the seven smallest, equal angles by link id);
// BuildDirectionCostTable (7 x 361, a function-local static);
// AssignDirectionClasses (the order-keeping least-cost assignment; ties leave
// the higher class free); PromoteSoleSharpCode; SplitCloseSharpCodes.
// Negative codes lie to the left.
#pragma once

#include "core/fixed.h"
#include "core/types.h"
#include "routing/junction_instruction.h"

#include <array>
#include <span>
#include <vector>

class CRoadNetworkService;
class GeoVectorCache;

namespace navcon
{
// The bearing from one map point toward another (counter-clockwise from
// east, radians; what PolylineEndBearing gives for the two), remembered by
// the two points in a direct-mapped table of 16384: a route's junctions are
// described again at every calculation. The points' positions come through
// the vector cache when one is set. Same figures as without the memo.
class PointBearingMemo
{
public:
    void SetVectors(GeoVectorCache* vectors) { m_vectors = vectors; }
    CFixed Get(const MapPoint& from, const MapPoint& to);

private:
    struct Entry
    {
        MapPoint from{};
        MapPoint to{};
        CFixed bearing;
        bool set = false;
    };
    static constexpr u32 kBits = 14;
    std::vector<Entry> m_entries; // made at the first call
    GeoVectorCache* m_vectors = nullptr;
};

// AssignDirectionClasses' classes of sorted angle lists, remembered by the
// angles in a direct-mapped table of 4096: the ways out of a junction come
// again at every calculation, and their angle lists repeat among junctions.
class DirectionClassMemo
{
public:
    void Get(std::span<const i32> sortedAngles, std::span<u8> classes);

private:
    struct Entry
    {
        std::array<i32, 7> angles{};
        std::array<u8, 7> classes{};
        u8 count = 0; // 0: unused
    };
    static constexpr u32 kBits = 12;
    std::vector<Entry> m_entries; // made at the first call
};

constexpr u32 kDirectionClasses = 7;
constexpr i32 kDirectionAngles = 361; // -180..180
constexpr std::array<i32, kDirectionClasses> kClassCentres = {205, 270, 340, 0, 20, 90, 155};
constexpr std::array<i32, kDirectionClasses> kClassBaseCosts = {20, 0, 35, 35, 35, 0, 20};

using DirectionCostTable = std::array<std::array<i32, kDirectionAngles>, kDirectionClasses>;

// cost(class, angle) = base cost + the angular distance (0..180) between the
// class's centre and the angle, indexed [class][angle + 180]. Built once, on
// first use, by whichever thread asks first.
const DirectionCostTable& BuildDirectionCostTable();

// The classes 0..6 of up to seven ways sorted by angle (whole degrees,
// -180..180), strictly increasing, of least summed cost; where using a class
// or leaving it free cost the same, it stays free (the higher classes
// decided first). Returns the summed cost.
i32 AssignDirectionClasses(std::span<const i32> sortedAngles, std::span<u8> classes);

// The whole-degree angle of a way's bearing from the travel bearing,
// clockwise (bearings counter-clockwise from east, radians): -180..179.
i32 BranchAngle(CFixed bearing, CFixed travelBearing);

// The travel bearing (the opposite of the way back along A at the node),
// then B and the other links considered (flag 32, not drivable, without
// points, excluded or not drivable away from the node are not), their
// counts and bearings, then ClassifyBranches.
void ComputeBranchBearings(JunctionContext& context, CRoadNetworkService* roads);
// The codes of the bearings' links (cleared first): the seven of smallest
// angle, equal angles by link id, classified together (through the memo when
// one is given).
void ClassifyBranches(const LinkValues<CFixed>& bearings, CFixed travelBearing, LinkValues<i32>& codes,
                      DirectionClassMemo* memo = nullptr);
// No code 0 and exactly one of +-1: that one becomes 0.
void PromoteSoleSharpCode(LinkValues<i32>& codes);
// Exactly one of +-1 and one 0 closer than 0.4 rad (0.6 at a fork), or the 0
// has flag 4: the 0 takes the side opposite the other.
void SplitCloseSharpCodes(JunctionContext& context);
} // namespace navcon
