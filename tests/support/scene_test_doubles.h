// Stand-ins for what the map-object generator uses of other subsystems: a
// shapes service that records requests and delivers cells when the test says
// so (on the test's thread or on a thread of its own, as the real service
// answers), a traffic store and a favourites store with set answers, and
// shape cells made in memory from writer descriptions with the id and
// rectangle a shapes database would give them. Header only, so the
// benchmarks can use them too.
#pragma once

#include "core/str.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_format.h"
#include "mapdata/shape_service.h"
#include "render/traffic_store.h"
#include "scene/favorites_store.h"
#include "tools/mapwrite/shapes_writer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A decoded cell of the description at a level, with its id and its
// rectangle in header words 1-4; a null reference when it does not build.
inline CShapeCellRef MakeSceneTestCell(u32 id, const ShapeCellDesc& desc, u32 level = 0)
{
    ByteVector bytes;
    MapRect rect;
    std::string error;
    if (!ShapesWriter::BuildCellBlob(desc, level, /*utf8Names=*/true, bytes, rect, error))
        return {};
    auto cell = std::make_unique<CShapeCell>(CStrA(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<u32>(bytes.size())));
    ShapeNameOptions options;
    options.dataVersion = kShapeUtf8NamesVersion;
    if (!cell->Decode(level, options))
        return {};
    cell->SetHeaderWord(kShapeWordRect, static_cast<u32>(rect.maxX));
    cell->SetHeaderWord(kShapeWordRect + 1, static_cast<u32>(rect.minY));
    cell->SetHeaderWord(kShapeWordRect + 2, static_cast<u32>(rect.minX));
    cell->SetHeaderWord(kShapeWordRect + 3, static_cast<u32>(rect.maxY));
    cell->SetCellId(id);
    CShapeCellRef ref;
    ref.Reset(std::move(cell));
    return ref;
}

// The cells as a service delivers them: every element of every cell.
inline CShapeCellRefMap MakeDelivery(const std::vector<CShapeCellRef>& cells)
{
    CShapeCellRefMap map;
    for (const CShapeCellRef& cell : cells)
    {
        if (!cell)
            continue;
        map.cells.insert(cell);
        for (u32 n = 0; n < cell->GetElementCount(); n++)
            map.elements.push_back({cell.Get(), n});
    }
    return map;
}

class FakeShapeRequests : public IShapeRequestService
{
public:
    struct Request
    {
        CShapeRequestClient* client = nullptr;
        u32 level = 0;
        CQueryArea area;
    };

    int PostRequest(CShapeRequestClient* client, u32 level, const CQueryArea& area,
                    const ShapeClassFilter* = nullptr) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back({client, level, area});
        return 0;
    }
    void CancelRequests(CShapeRequestClient* client) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_cancelled.push_back(client);
    }

    // Answers on the calling thread.
    static void Deliver(CShapeRequestClient& client, u32 level, const std::vector<CShapeCellRef>& cells,
                        u8 notify = 1)
    {
        CShapeCellRefMap map = MakeDelivery(cells);
        client.OnCellsReady(notify, static_cast<u8>(level), map);
    }
    // Answers on a thread of its own, as the service's worker does, and
    // waits for it.
    static void DeliverFromWorker(CShapeRequestClient& client, u32 level, const std::vector<CShapeCellRef>& cells,
                                  u8 notify = 1)
    {
        std::thread worker([&] { Deliver(client, level, cells, notify); });
        worker.join();
    }

    std::vector<Request> Requests()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_requests;
    }
    std::vector<CShapeRequestClient*> Cancelled()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_cancelled;
    }

private:
    std::mutex m_lock;
    std::vector<Request> m_requests;
    std::vector<CShapeRequestClient*> m_cancelled;
};

// Answers set by the test; every operation locks, as a store shared with
// the generator thread must.
class FakeTrafficStore : public ITrafficMessageStore
{
public:
    float GetSpeedRatio(u32 roadId) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_ratios.find(roadId);
        return it != m_ratios.end() ? it->second : -1.0f;
    }
    u32 GetMode() override { return m_mode.load(); }
    bool IsEnabled() override { return true; }
    bool IsReceiving() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_receiving;
    }
    bool HasSegmentData() override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_segmentData;
    }
    i32 LookupEvent(u32 messageLink, bool& found) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_events.find(messageLink);
        found = it != m_events.end();
        return found ? it->second : -1;
    }
    void LookupSpeedRatio(u32 roadId, float& ratio, u32& extra) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_secondRatios.find(roadId);
        ratio = it != m_secondRatios.end() ? it->second : -1.0f;
        extra = 0;
    }
    u32 GetJamSegments(u32 roadId, std::vector<JamSegment>& out) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_segments.find(roadId);
        if (it == m_segments.end())
            return 0;
        out.insert(out.end(), it->second.begin(), it->second.end());
        return static_cast<u32>(it->second.size());
    }

    void SetRatio(u32 roadId, float ratio)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_ratios[roadId] = ratio;
    }
    void SetSecondRatio(u32 roadId, float ratio)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_secondRatios[roadId] = ratio;
    }
    void SetSegments(u32 roadId, std::vector<JamSegment> segments)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_segments[roadId] = std::move(segments);
        m_receiving = true;
        m_segmentData = true;
    }
    // An event code for a message link; the store then reports reception.
    void SetEvent(u32 messageLink, i32 code)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events[messageLink] = code;
        m_receiving = true;
    }
    void SetMode(u32 mode) { m_mode.store(mode); }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.clear();
        m_ratios.clear();
        m_secondRatios.clear();
        m_segments.clear();
        m_receiving = false;
        m_segmentData = false;
    }

private:
    std::mutex m_lock;
    std::map<u32, float> m_ratios;
    std::map<u32, float> m_secondRatios;
    std::map<u32, std::vector<JamSegment>> m_segments;
    std::map<u32, i32> m_events;
    std::atomic<u32> m_mode{0};
    bool m_receiving = false;
    bool m_segmentData = false;
};

// A favourites store whose sets have no pictures of their own, so its
// favourites show the common favourite icon; it answers every rectangle
// with its hits and reads back the favourites it was given.
class FakeFavoritesStore : public IFavoritesStore
{
public:
    i32 QueryRect(i32 lat0, i32 lon0, i32 lat1, i32 lon1, std::vector<FavoriteHit>& out) override
    {
        queries++;
        lastCorners[0] = lat0;
        lastCorners[1] = lon0;
        lastCorners[2] = lat1;
        lastCorners[3] = lon1;
        out.insert(out.end(), records.begin(), records.end());
        return static_cast<i32>(out.size());
    }
    CStrA GetTypeIcon(u32, i32) const override { return {}; }
    u32 GetIconKind(u32) const override { return iconKind; }
    bool ReadFavorite(u32 setId, i32 id, FavoriteRecord& record) override
    {
        for (const FavoriteRecord& favourite : favourites)
            if (favourite.setId == setId && favourite.id == id)
            {
                record = favourite;
                return true;
            }
        record.Reset();
        return false;
    }

    std::vector<FavoriteHit> records;
    std::vector<FavoriteRecord> favourites;
    u32 iconKind = 0;
    u32 queries = 0;
    i32 lastCorners[4] = {};
};
