#include "scene/geo_object_generator.h"

#include "core/geo.h"
#include "core/log.h"
#include "mapdata/query_area.h"
#include "mapdata/shape_format.h"
#include "platform/message_queue.h"
#include "render/map_renderer.h"
#include "render/traffic_store.h"
#include "scene/label_grid.h"
#include "scene/view_camera.h"
#include "shell/app_frame.h"

#include <utility>

namespace
{
// How long the thread's destructor waits between its reports of a pass that
// does not end.
constexpr u32 kStopReportMs = 2000;
// Favourites are shown below this level.
constexpr u32 kFavoritesMaxLevel = 2;
// The layers the take-over empties before the draw lists are built again,
// in that order; the route layer is emptied on every take-over.
constexpr u32 kRebuiltLayers[] = {kLayerBoxedLabels, kLayerRoadLabels, kLayerSpare, kLayerPoiIcons,
                                  kLayerFavourites,  kLayerSettlements, kLayerTraffic};

struct GeoObjectBox
{
    CellGridHold grid;
    GeoObject object;
};

void ClearLayer(CMapRenderer& renderer, u32 layer)
{
    if (renderer.m_drawLists.size() >= kDrawLayerCount)
        renderer.m_drawLists[layer].clear();
}
} // namespace

std::shared_ptr<GeoObject> MakeGeoObject(u32 cellId, u32 level, const CellGridHold& grid)
{
    auto box = std::make_shared<GeoObjectBox>();
    box->grid = grid;
    box->object.cellId = cellId;
    box->object.level = level;
    return std::shared_ptr<GeoObject>(box, &box->object);
}

// ---- CGeoObjectThread -----------------------------------------------------------

CGeoObjectThread::CGeoObjectThread() : WorkerThread(kThreadName, this, &CGeoObjectThread::ThreadEntry) {}

CGeoObjectThread::~CGeoObjectThread()
{
    if (HasThread())
    {
        // The loop sleeps on the wake event: raise the stop request first,
        // then wake it. A pass in hand stops at its next cell; the thread is
        // never left running, since its pass uses the generator.
        RequestStop();
        m_wake.Set();
        while (!Stop(kStopReportMs))
        {
        }
    }
    m_generator.store(nullptr);
}

void CGeoObjectThread::SetTargets(CMapView* view, CMapRenderer* renderer)
{
    m_view.store(view);
    m_renderer.store(renderer);
    m_targetsSet.store(1);
}

u32 CGeoObjectThread::ThreadEntry(void* argument)
{
    auto* thread = static_cast<CGeoObjectThread*>(argument);
    if (!thread)
        return static_cast<u32>(-1);
    thread->Run();
    return 0;
}

void CGeoObjectThread::Run()
{
    const WorkerStopToken stop = CurrentStopToken();
    while (!stop.StopRequested())
    {
        m_idle.store(true);
        const bool woken = m_wake.Wait(plat::kInfinite);
        m_idle.store(false);
        if (woken)
            m_wake.Reset();
        if (stop.StopRequested())
            break;
        CGeoObjectGenerator* generator = m_generator.load();
        CMapRenderer* renderer = m_renderer.load();
        if (!generator || !renderer || !m_targetsSet.load())
            continue;
        if (!generator->RunPass(*renderer))
            continue;
        m_passes.fetch_add(1);
        generator->PostSceneReady();
    }
    m_idle.store(false);
    m_finished.Set();
}

// ---- CGeoObjectGenerator ----------------------------------------------------------

CGeoObjectGenerator::CGeoObjectGenerator() : m_thread(std::make_unique<CGeoObjectThread>())
{
    m_thread->Resume();
}

CGeoObjectGenerator::~CGeoObjectGenerator()
{
    // No delivery may arrive once the thread is gone.
    if (m_shapes)
        m_shapes->CancelRequests(this);
    m_thread.reset();
    ReleaseCells(m_received);
    ReleaseCells(m_current);
    FreeLabelGrid();
}

void CGeoObjectGenerator::Setup(IShapeRequestService* shapes, plat::MessageQueue* viewWindow,
                                IFavoritesStore* favorites)
{
    if (m_shapes && m_shapes != shapes)
        m_shapes->CancelRequests(this);
    m_shapes = shapes;
    m_viewWindow.store(viewWindow);
    m_favorites = favorites;
    m_thread->SetGenerator(this);
}

void CGeoObjectGenerator::RequestViewCells(CViewCamera& camera, CStyleSheet* sheet)
{
    m_styleSheet = sheet;
    m_camera = &camera;

    // The visible ground area as a polygon of map units.
    MapPoint ring[4];
    CGeoPoint corners[4];
    const CVector3* ground = camera.GetGroundPoints();
    for (int i = 0; i < 4; i++)
    {
        corners[i] = VectorToGeoPoint(FxVec3Scaled(ground[i], CFixed::FromInt(4096)));
        ring[i] = MapPoint{corners[i].lon, corners[i].lat};
    }
    CQueryArea area;
    area.SetKind(CQueryArea::kPolygon);
    area.Append(ring, 4);

    const u32 level = static_cast<u32>(ZoomLevelForDistance(camera.GetEyeDistance()));
    m_viewFavorites.clear();
    if (level < kFavoritesMaxLevel && m_favorites)
        m_favorites->QueryRect(corners[0].lat, corners[0].lon, corners[2].lat, corners[2].lon, m_viewFavorites);

    if (m_shapes)
    {
        m_requestsPosted.fetch_add(1);
        m_shapes->PostRequest(this, level, area);
    }
}

void CGeoObjectGenerator::OnCellsReady(u8 notify, u8 level, CShapeCellRefMap& result)
{
    // Earlier requests are superseded by later ones: this answers them all.
    // They count as answered only once the delivery is marked, so that a
    // caller that sees no request outstanding also sees the delivery.
    const u32 answered = m_requestsPosted.load();
    {
        GeneratorLockHold hold(m_cellsLock);
        ReleaseCells(m_received);
        // Cells without an id would share keys with others: left out, and
        // their elements with them.
        std::set<const CShapeCell*> skipped;
        for (const CShapeCellRef& cell : result.cells)
        {
            const u32 id = cell->GetCellId();
            if (id == kShapeNone)
                skipped.insert(cell.Get());
            else
                m_received.cells[id].cell = cell;
        }
        m_received.elements.reserve(result.elements.size());
        for (const ShapeElementRef& element : result.elements)
        {
            if (!skipped.count(element.cell))
                m_received.elements.push_back(element);
        }
        for (auto& [id, cell] : m_received.cells)
            cell.grid = CellGridHold::Adopt(SetupCellGrid(id, cell.cell->GetRect()));
        m_dirty = 1;
        if (level != m_detailLevel)
        {
            m_levelChanged = 1;
            m_detailLevel = level;
        }
    }
    m_requestsAnswered.store(answered);
    if (notify)
        PostSceneReady();
}

bool CGeoObjectGenerator::RunPass(CMapRenderer& renderer)
{
    const WorkerStopToken stop = WorkerThread::CurrentStopToken();
    SceneCellSet working;
    u32 level = 0;
    size_t elementCount = 0;
    {
        GeneratorLockHold hold(m_cellsLock);
        working = m_current;
        level = m_currentLevel;
        elementCount = m_current.elements.size();
    }
    u64 generation = 0;
    {
        GeneratorLockHold hold(m_cacheLock);
        generation = m_cacheGeneration;
    }
    if (Log::Instance().IsEnabled())
        LogPrintf("loaded %d Elements, %d Cells", static_cast<int>(elementCount), static_cast<int>(working.cells.size()));

    GeoObjectMap objects;
    for (const auto& [id, cell] : working.cells)
    {
        if (stop.StopRequested())
            return false;
        if (cell.grid.Slot() == 0)
            continue;
        std::shared_ptr<GeoObject> object;
        {
            GeneratorLockHold hold(m_cacheLock);
            object = renderer.m_objectCache.Find(id);
        }
        if (!object)
        {
            object = MakeGeoObject(id, level, cell.grid);
            {
                // The store is read under the conversion lock: whoever
                // replaces it passes through the lock once before the old
                // store goes.
                GeneratorLockHold hold(m_conversionLock);
                ConvertCellElements(*cell.cell, cell.grid.Slot(), *object, renderer.m_pTrafficStore.load());
            }
            GeneratorLockHold hold(m_cacheLock);
            if (m_cacheGeneration == generation)
                renderer.m_objectCache.Insert(id, object);
        }
        objects.emplace(id, std::move(object));
    }
    ReleaseCells(working);

    size_t published = 0;
    {
        GeneratorLockHold hold(m_cellsLock);
        m_newest.swap(objects);
        published = m_newest.size();
    }
    if (Log::Instance().IsEnabled())
        LogPrintf("newObjects.size()=%d", static_cast<int>(published));
    return true;
}

void CGeoObjectGenerator::TakeOver(CMapView* view, CMapRenderer& renderer)
{
    // The old current cells leave under the lock and are dropped after it:
    // dropping their last references frees cells.
    SceneCellSet previous;
    bool taken = false;
    bool dropCaches = m_forceRebuild != 0;
    {
        GeneratorLockHold hold(m_cellsLock);
        if (m_dirty)
        {
            previous = std::move(m_current);
            m_current = std::move(m_received);
            m_received = SceneCellSet();
            m_currentLevel = m_detailLevel;
            // Cleared with the swap: a delivery from now on is a new one.
            m_dirty = 0;
            taken = true;
        }
        dropCaches = dropCaches || m_levelChanged;
        m_levelChanged = 0;
    }
    if (taken || m_forceRebuild || m_categoriesChanged)
    {
        if (dropCaches)
        {
            ClearObjectMaps();
            ClearObjectCache(renderer);
        }
        for (u32 layer : kRebuiltLayers)
            ClearLayer(renderer, layer);
        if (!m_thread->AreTargetsSet())
            m_thread->SetTargets(view, &renderer);
        m_thread->Wake();
        BuildDrawLists(view, renderer);
    }
    ReleaseCells(previous);
    m_forceRebuild = 0;
    m_categoriesChanged = 0;
    ClearLayer(renderer, kLayerRoute);
    if (!m_routePolyline.empty())
        BuildRouteList(renderer);
    m_sceneChanged.store(0);
}

bool CGeoObjectGenerator::MoveNewestObjects(CMapRenderer& renderer)
{
    GeoObjectMap drawn;
    {
        GeneratorLockHold hold(m_cellsLock);
        if (m_newest.empty())
            return false;
        drawn.swap(renderer.m_cells);
        renderer.m_cells.swap(m_newest);
    }
    // The objects drawn before are released here, outside the lock.
    return true;
}

void CGeoObjectGenerator::ClearObjectCache(CMapRenderer& renderer)
{
    GeneratorLockHold hold(m_cacheLock);
    renderer.m_objectCache.Clear();
    m_cacheGeneration++;
}

void CGeoObjectGenerator::ClearObjectMaps()
{
    m_settlementLabels.clear();
    m_roadLabels.clear();
    m_pointLabels.clear();
}

void CGeoObjectGenerator::ReleaseCells(SceneCellSet& cells)
{
    cells.elements.clear();
    cells.cells.clear();
}

void CGeoObjectGenerator::Wake()
{
    m_thread->Wake();
}

u32 CGeoObjectGenerator::GetDetailLevel()
{
    GeneratorLockHold hold(m_cellsLock);
    return m_detailLevel;
}

bool CGeoObjectGenerator::IsDirty()
{
    GeneratorLockHold hold(m_cellsLock);
    return m_dirty != 0;
}

bool CGeoObjectGenerator::HasLevelChanged()
{
    GeneratorLockHold hold(m_cellsLock);
    return m_levelChanged != 0;
}

u32 CGeoObjectGenerator::GetNewestObjectCount()
{
    GeneratorLockHold hold(m_cellsLock);
    return static_cast<u32>(m_newest.size());
}

void CGeoObjectGenerator::PostSceneReady()
{
    if (plat::MessageQueue* window = m_viewWindow.load())
        window->Post(kMsgSceneReady, 0, 0);
}
