/*
 * Builds a binary tree of cuts in one flat array, root at index 0, and collects the item indices
 * of each leaf. Build lends the points and weights to the recursive Split through members and
 * takes them back afterwards, so Locate works from the nodes alone. Both send a coordinate below
 * the split left and the rest right, which is why Locate finds an input point in the leaf that
 * holds it.
 */
#include "tools/mapc/kd_split.h"

#include <algorithm>

void KdSplit::Build(const std::vector<MapPoint>& points, const std::vector<uint64_t>& weights, uint32_t maxCount,
                    uint64_t maxWeight)
{
    m_points = &points;
    m_weights = &weights;
    m_maxCount = std::max(1u, maxCount);
    m_maxWeight = maxWeight;
    m_nodes.clear();
    m_leaves.clear();
    std::vector<uint32_t> all(points.size());
    for (uint32_t i = 0; i < all.size(); i++)
        all[i] = i;
    Split(std::move(all));
    m_points = nullptr;
    m_weights = nullptr;
}

uint32_t KdSplit::Split(std::vector<uint32_t> items)
{
    // Kept as an index because the recursion adds nodes and may move the array.
    const uint32_t index = static_cast<uint32_t>(m_nodes.size());
    m_nodes.emplace_back();
    uint64_t weight = 0;
    for (uint32_t i : items)
        weight += (*m_weights)[i];
    auto makeLeaf = [&] {
        m_nodes[index].axis = -1;
        m_nodes[index].leaf = static_cast<uint32_t>(m_leaves.size());
        m_leaves.push_back(std::move(items));
        return index;
    };
    // An empty list always stops here, so the median below has an item to read.
    if (items.size() <= m_maxCount && weight <= m_maxWeight)
        return makeLeaf();

    const std::vector<MapPoint>& pts = *m_points;
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    for (uint32_t i : items)
    {
        minX = std::min(minX, pts[i].x);
        maxX = std::max(maxX, pts[i].x);
        minY = std::min(minY, pts[i].y);
        maxY = std::max(maxY, pts[i].y);
    }
    // The spans are taken in 64 bits, as the difference of two 32-bit coordinates can overflow.
    const int first = int64_t(maxX) - minX >= int64_t(maxY) - minY ? 0 : 1;
    for (int attempt = 0; attempt < 2; attempt++)
    {
        const int axis = attempt == 0 ? first : 1 - first;
        auto coord = [&](uint32_t i) { return axis == 0 ? pts[i].x : pts[i].y; };
        std::stable_sort(items.begin(), items.end(), [&](uint32_t a, uint32_t b) { return coord(a) < coord(b); });
        // Items at the median's coordinate all go right; the left side must
        // not come out empty.
        const int32_t median = coord(items[items.size() / 2]);
        // 1, 5, 5, 9 has the median 5 and is cut into 1 and 5, 5, 9. For 5, 5, 5, 9 the left side
        // would be empty, so the cut moves up to 9.
        auto cut = std::lower_bound(items.begin(), items.end(), median,
                                    [&](uint32_t i, int32_t v) { return coord(i) < v; });
        if (cut == items.begin())
            cut = std::upper_bound(items.begin(), items.end(), median,
                                   [&](int32_t v, uint32_t i) { return v < coord(i); });
        // All items share this coordinate; try the other axis.
        if (cut == items.begin() || cut == items.end())
            continue;
        const int32_t split = coord(*cut);
        std::vector<uint32_t> left(items.begin(), cut);
        std::vector<uint32_t> right(cut, items.end());
        // Frees this level's list before going deeper.
        items.clear();
        items.shrink_to_fit();
        const uint32_t l = Split(std::move(left));
        const uint32_t r = Split(std::move(right));
        m_nodes[index].axis = axis;
        m_nodes[index].split = split;
        m_nodes[index].left = l;
        m_nodes[index].right = r;
        return index;
    }
    return makeLeaf();
}

uint32_t KdSplit::Locate(const MapPoint& p) const
{
    if (m_nodes.empty())
        return 0;
    uint32_t n = 0;
    while (m_nodes[n].axis >= 0)
    {
        const Node& node = m_nodes[n];
        const int32_t c = node.axis == 0 ? p.x : p.y;
        n = c < node.split ? node.left : node.right;
    }
    return m_nodes[n].leaf;
}
