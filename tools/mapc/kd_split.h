// Cuts a set of points into leaves of bounded size by halving at the median
// along the longer side, again and again: the map compiler's cells. The
// planes are kept, so any point of the plane can be placed in its leaf
// afterwards (a shape far from every road still lands in some cell).
#pragma once

#include "mapdata/query_area.h"

#include <cstdint>
#include <vector>

class KdSplit
{
public:
    // A leaf holds at most maxCount items and at most maxWeight of their
    // summed weights, unless its items cannot be told apart by position.
    void Build(const std::vector<MapPoint>& points, const std::vector<uint64_t>& weights, uint32_t maxCount,
               uint64_t maxWeight);

    // Leaves in order, each the indices of its items in input order.
    const std::vector<std::vector<uint32_t>>& Leaves() const { return m_leaves; }
    // The leaf whose part of the plane holds the point.
    uint32_t Locate(const MapPoint& p) const;

private:
    struct Node
    {
        int axis = -1; // 0 x, 1 y, -1 leaf
        int32_t split = 0; // left: below split; right: the rest
        uint32_t left = 0;
        uint32_t right = 0;
        uint32_t leaf = 0;
    };
    uint32_t Split(std::vector<uint32_t> items);

    const std::vector<MapPoint>* m_points = nullptr;
    const std::vector<uint64_t>* m_weights = nullptr;
    uint32_t m_maxCount = 0;
    uint64_t m_maxWeight = 0;
    std::vector<Node> m_nodes;
    std::vector<std::vector<uint32_t>> m_leaves;
};
