// The renderer's cache of converted cells: the map-object generator's
// CellDrawList of each of the most recently used cells, by cell id, so that
// a cell seen again is not converted again. Find moves a hit to the front;
// Insert puts an object there and drops the least recently used one beyond
// the capacity (24 in the renderer). Entries hold counted references: an
// object dropped here lives on while the drawn set or a pass holds it.
//
// Not locked: the generator's cache lock guards it (the generator thread
// finds and inserts, the main thread empties it).
#pragma once

#include "core/lru_map.h"
#include "core/types.h"
#include "render/draw_list.h"

#include <memory>
#include <vector>

class CGeoObjectCache
{
public:
    static constexpr u32 kDefaultCapacity = 24;

    explicit CGeoObjectCache(u32 capacity = kDefaultCapacity) : m_objects(capacity) {}

    // The cell's object, moved to the front; null on a miss.
    std::shared_ptr<CellDrawList> Find(u32 cellId)
    {
        std::shared_ptr<CellDrawList>* found = m_objects.Find(cellId);
        return found ? *found : nullptr;
    }
    // Puts the object at the front (replacing one of the same cell).
    void Insert(u32 cellId, std::shared_ptr<CellDrawList> object) { m_objects.Insert(cellId, std::move(object)); }
    void Clear() { m_objects.Clear(); }

    bool Contains(u32 cellId) const { return m_objects.Contains(cellId); }
    u32 Size() const { return static_cast<u32>(m_objects.Size()); }
    u32 Capacity() const { return static_cast<u32>(m_objects.Limit()); }
    // The cached cell ids, the most recently used first.
    std::vector<u32> GetCellIds() const
    {
        std::vector<u32> ids;
        m_objects.ForEach([&](u32 id, const std::shared_ptr<CellDrawList>&) { ids.push_back(id); });
        return ids;
    }

private:
    LruMap<u32, std::shared_ptr<CellDrawList>> m_objects;
};
