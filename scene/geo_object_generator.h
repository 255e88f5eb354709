// The map-object generator: turns the shape cells the map view needs into
// one GeoObject per cell (scene/element_conversion.h) for the renderer.
//
// Three threads meet here:
// - the main thread asks for the cells of the visible area
//   (RequestViewCells), and once per frame takes over what has arrived
//   (TakeOver) and moves the newest objects into the renderer
//   (MoveNewestObjects);
// - the shapes service's thread delivers the cells (OnCellsReady): each gets
//   its grid slot, and the set waits as the received cells;
// - the generator's own thread ("GeoObject Generator Thread", CGeoObjectThread)
//   runs a pass when woken: every current cell that the renderer's object
//   cache lacks is converted, the pass's objects become the newest objects,
//   and the view window gets kMsgSceneReady.
//
// Cells, grid slots and objects are keyed by the cell id that the shapes
// database gives a cell (unique across databases; a cell without one is left
// out). A cell's grid slot is held by the sets that hold the cell and by
// every object made from it.
//
// Locks: the cells lock guards the received, current and newest sets and
// the level and delivery flags; the cache lock guards the renderer's
// CGeoObjectCache; the conversion lock is held while one cell is converted
// (the map view takes it to change style tables). No code holds two of them
// at once. The current cells are replaced only by TakeOver on the main
// thread, so the main thread reads them without a lock.
//
// Here: Setup, RequestViewCells, OnCellsReady, RunPass, TakeOver,
// MoveNewestObjects, ClearObjectCache, ClearObjectMaps; CGeoObjectThread on
// WorkerThread; SceneCellSet; MakeGeoObject; the log lines "loaded %d
// Elements, %d Cells" and "newObjects.size()=%d". A delivery replaces the
// received cells and sets up their grids; a take-over makes them current (a
// level change or a forced rebuild empties the label caches and the object
// cache), empties layers 7-13 and 6, wakes the thread and builds the label
// and overlay layers; a pass converts the current cells the cache lacks (24,
// most recent first) and publishes them as the newest objects (GeoObject =
// the renderer's CellDrawList, one per cell), which the view moves into the
// renderer's drawn set; the view window gets kMsgSceneReady per pass. An
// object holds the grid slot of its points. A pass stops between cells when
// asked to; objects of a pass that outlived a cache clear stay out of the
// cache. Wake-ups coalesce (a manual-reset event); the destructor withdraws
// from the shapes service, then stops only its own thread.
//
// scene_labels.cpp holds the generator's labels and overlays: BuildDrawLists
// (traffic markers, point-of-interest icons of the shown categories
// (SetShownPoiCategories), favourites, settlements, road and point labels
// into layers 7-11 and 13 through the three label caches, pruned above 49
// entries); PlaceRoadLabels (the previous order first, one label per class
// word and short name, and two labels of one name at least a label's length
// apart); PlacePointLabels; SetRoutePolyline, UpdateRouteWindow,
// BuildRouteList (layer 6); CompareLabelOrder, CompareRoadLabelOrder. The
// vehicle arrow (CMapRenderer::VehicleArrowCorners), the traffic markers and
// the favourites take their cells of the label grid before any label is
// placed, so labels keep clear of them.
#pragma once

#include "core/types.h"
#include "core/worker_thread.h"
#include "mapdata/shape_cell.h"
#include "mapdata/shape_service.h"
#include "platform/sync.h"
#include "render/draw_list.h"
#include "scene/cell_grid.h"
#include "scene/element_conversion.h"
#include "scene/favorites_store.h"
#include "scene/frame_context.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <vector>

class CGeoObjectGenerator;
class CMapRenderer;
class CMapView;
class CStyleSheet;
class CViewCamera;
namespace plat
{
class MessageQueue;
}

// A cell in one of the generator's sets, with the hold on its grid slot
// (slot 0: no grid, the cell gets no object).
struct SceneCell
{
    CShapeCellRef cell;
    CellGridHold grid;
};

// The generator's form of a delivered CShapeCellRefMap: the elements of all
// its cells and the cells by id, ascending. Copies add references and holds.
struct SceneCellSet
{
    std::vector<ShapeElementRef> elements;
    std::map<u32, SceneCell> cells;
};

using GeoObjectMap = std::map<u32, std::shared_ptr<GeoObject>>;

// The order of labels: a larger class word first, then the greater name
// (GetElementName, CStr::Compare), then the smaller element id. Roads: the
// smaller class (low 7 bits) first, the rest alike.
bool CompareLabelOrder(const ShapeElementRef& a, const ShapeElementRef& b);
bool CompareRoadLabelOrder(const ShapeElementRef& a, const ShapeElementRef& b);

// A new object of a cell made at a level; it keeps a hold on the grid its
// points are packed with for as long as anything holds the object.
std::shared_ptr<GeoObject> MakeGeoObject(u32 cellId, u32 level, const CellGridHold& grid);

// A critical section that counts its holders (raised after entering,
// lowered before leaving).
class GeneratorLock
{
public:
    void Enter()
    {
        m_section.Enter();
        m_holders.fetch_add(1, std::memory_order_relaxed);
    }
    void Leave()
    {
        m_holders.fetch_sub(1, std::memory_order_relaxed);
        m_section.Leave();
    }
    i32 GetHolders() const { return m_holders.load(std::memory_order_relaxed); }

private:
    plat::CriticalSection m_section;
    std::atomic<i32> m_holders{0};
};

class GeneratorLockHold
{
public:
    explicit GeneratorLockHold(GeneratorLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~GeneratorLockHold() { m_lock.Leave(); }
    GeneratorLockHold(const GeneratorLockHold&) = delete;
    GeneratorLockHold& operator=(const GeneratorLockHold&) = delete;

private:
    GeneratorLock& m_lock;
};

// The generator's worker: sleeps on its wake event and runs a pass of its
// generator for each wake-up once its targets are set; wake-ups during a
// pass coalesce into one more pass. Stopping is cooperative: the destructor
// raises the stop request and wakes the thread, and a pass stops between
// two cells; it waits for the thread to end, however long the cell in hand
// takes.
class CGeoObjectThread : public WorkerThread
{
public:
    static constexpr const char* kThreadName = "GeoObject Generator Thread";

    // Creates the thread suspended; Resume starts it.
    CGeoObjectThread();
    ~CGeoObjectThread() override;

    // The first target, stored by the map set-up.
    void SetGenerator(CGeoObjectGenerator* generator) { m_generator.store(generator); }
    // The second and third targets, stored by the first take-over.
    void SetTargets(CMapView* view, CMapRenderer* renderer);
    bool AreTargetsSet() const { return m_targetsSet.load() != 0; }
    void Wake() { m_wake.Set(); }

    // For tests and benchmarks: passes run to the end, whether a wake-up is
    // waiting, and whether the thread is waiting for one.
    u32 GetPassCount() const { return m_passes.load(); }
    bool IsWakePending() const { return m_wake.IsSet(); }
    bool IsIdle() const { return m_idle.load(); }

    // The thread function: runs the loop of the object it is given; -1
    // without one.
    static u32 ThreadEntry(void* argument);

private:
    void Run();

    std::atomic<u8> m_targetsSet{0};
    plat::Event m_finished{/*manualReset=*/true, /*initialState=*/false};
    std::atomic<CGeoObjectGenerator*> m_generator{nullptr};
    std::atomic<CMapView*> m_view{nullptr};
    std::atomic<CMapRenderer*> m_renderer{nullptr};
    plat::Event m_wake{/*manualReset=*/true, /*initialState=*/false};
    std::atomic<u32> m_passes{0};
    std::atomic<bool> m_idle{false};
};

class CGeoObjectGenerator : public CShapeRequestClient
{
public:
    // Starts the generator's thread; it runs no pass before the set-up and
    // the first take-over.
    CGeoObjectGenerator();
    // Withdraws from the shapes service, then stops the thread.
    ~CGeoObjectGenerator() override;
    CGeoObjectGenerator(const CGeoObjectGenerator&) = delete;
    CGeoObjectGenerator& operator=(const CGeoObjectGenerator&) = delete;

    // The map set-up: the shapes service, the window that gets
    // kMsgSceneReady (may be null), the favourites store (may be null); the
    // generator becomes its thread's first target.
    void Setup(IShapeRequestService* shapes, plat::MessageQueue* viewWindow, IFavoritesStore* favorites);

    // Main thread, when the camera changed: stores the sheet and camera,
    // queries the favourites of the view below level 2 and asks the shapes
    // service for the cells of the visible ground area at the camera's level.
    void RequestViewCells(CViewCamera& camera, CStyleSheet* sheet);
    // The shapes service's answer, on its thread: the cells become the
    // received cells (the previous received ones are dropped) with their
    // grid slots; kMsgSceneReady goes to the view window when notify is set.
    void OnCellsReady(u8 notify, u8 level, CShapeCellRefMap& result) override;
    // One pass over the current cells (generator thread; any thread in
    // tests): objects from the renderer's cache or newly converted. False
    // when a stop request ended it early (the newest objects stay as they
    // were).
    bool RunPass(CMapRenderer& renderer);
    // Main thread, once per frame when the view decided to: received cells
    // become current, caches are dropped on a level change or a forced
    // rebuild, the scene's layers are emptied and rebuilt, the thread woken.
    void TakeOver(CMapView* view, CMapRenderer& renderer);
    // What the map view does at the start of a frame: under the cells lock,
    // when there are newest objects, they become the renderer's drawn set
    // (the objects drawn before are released). True when they did.
    bool MoveNewestObjects(CMapRenderer& renderer);
    // Empties the renderer's object cache under the cache lock.
    void ClearObjectCache(CMapRenderer& renderer);
    // Empties the three label caches.
    void ClearObjectMaps();
    static void ReleaseCells(SceneCellSet& cells);
    // Wakes the thread for one more pass.
    void Wake();

    // ---- Labels and overlays (scene_labels.cpp), main thread ----
    // The point-of-interest layer, favourites, traffic markers and the three
    // kinds of labels of the current cells, into the renderer's layers 7-11
    // and 13. Labels come from the label caches when they have them and are
    // decluttered with the label grid: settlements first, then roads, then
    // point labels (level 0). A cache above 49 entries loses those not seen.
    void BuildDrawLists(CMapView* view, CMapRenderer& renderer);
    // Road labels in the previous build's order first, then by
    // CompareRoadLabelOrder: boxed at the middle point (layer 8, cached) in
    // 3-D or for classes 0 and 1, else along the road (layer 9); one label
    // per class and short name.
    void PlaceRoadLabels(CMapRenderer& renderer, const std::vector<ShapeElementRef>& roads, u32 level);
    // Point labels whose point lies on the screen (layer 8, cached).
    void PlacePointLabels(CMapRenderer& renderer, const std::vector<ShapeElementRef>& labels, u32 level);
    // The route's scene points, with runs of equal points cut to the first.
    void SetRoutePolyline(const std::vector<CVector3>& polyline);
    const std::vector<CVector3>& GetRoutePolyline() const { return m_routePolyline; }
    // The route layer (6): the stretch of the route around the visible window.
    void BuildRouteList(CMapRenderer& renderer);
    // The window of route points the camera sees, at a detail level:
    // followed from its last place while the camera follows, else searched
    // with a stride that grows with the level and widened by 50 points.
    void UpdateRouteWindow(i32 level);
    i32 GetRouteWindowFirst() const { return m_routeWindowFirst; }
    i32 GetRouteWindowLast() const { return m_routeWindowLast; }
    // Replaces the point-of-interest categories whose icons are shown (the
    // map view's SetShownPoiCategories); an empty set shows none. The next
    // take-over makes the draw lists again, also without a new delivery.
    void SetShownPoiCategories(std::set<u32> categories)
    {
        m_shownCategories = std::move(categories);
        m_categoriesChanged = 1;
    }
    // The label caches by element id, and the road ids labelled last.
    const std::map<u32, LabelRecord>& GetSettlementLabels() const { return m_settlementLabels; }
    const std::map<u32, LabelRecord>& GetRoadLabels() const { return m_roadLabels; }
    const std::map<u32, LabelRecord>& GetPointLabels() const { return m_pointLabels; }
    const std::vector<u32>& GetPreviousRoadOrder() const { return m_previousRoadOrder; }

    GeneratorLock& GetCellsLock() { return m_cellsLock; }
    GeneratorLock& GetCacheLock() { return m_cacheLock; }
    GeneratorLock& GetConversionLock() { return m_conversionLock; }
    CGeoObjectThread* GetThread() const { return m_thread.get(); }

    // Main thread: the current cells and their level.
    const SceneCellSet& GetCurrentCells() const { return m_current; }
    u32 GetCurrentLevel() const { return m_currentLevel; }
    // Under the cells lock: the level of the last delivery (kNoLevel before
    // the first), whether one waits to be taken over, whether its level
    // changed, and the number of newest objects.
    static constexpr u32 kNoLevel = 0xFFFFFFFFu;
    u32 GetDetailLevel();
    bool IsDirty();
    // Cells were asked of the shapes service and have not come yet.
    bool IsRequestOutstanding() const { return m_requestsPosted.load() != m_requestsAnswered.load(); }
    bool HasLevelChanged();
    u32 GetNewestObjectCount();
    const std::vector<FavoriteHit>& GetViewFavorites() const { return m_viewFavorites; }
    CStyleSheet* GetStyleSheet() const { return m_styleSheet; }
    CViewCamera* GetCamera() const { return m_camera; }

    // Flags the map view and the application set (main thread).
    u8 m_lowResolution = 0;
    u8 m_labelsEnabled = 1;
    u8 m_forceRebuild = 0;
    u8 m_categoriesChanged = 0;
    std::atomic<u8> m_sceneChanged{0};
    std::set<u32> m_shownCategories;

    // Requests posted to the shapes service, and the count when the last
    // delivery came (any thread).
    std::atomic<u32> m_requestsPosted{0};
    std::atomic<u32> m_requestsAnswered{0};

    // Posts kMsgSceneReady (0, 0) to the view window, when there is one.
    void PostSceneReady();

private:
    std::map<u32, LabelRecord> m_settlementLabels;
    std::map<u32, LabelRecord> m_roadLabels;
    std::map<u32, LabelRecord> m_pointLabels; // element type 8
    GeneratorLock m_cellsLock;
    GeneratorLock m_cacheLock;
    GeneratorLock m_conversionLock;
    IShapeRequestService* m_shapes = nullptr;
    std::atomic<plat::MessageQueue*> m_viewWindow{nullptr};
    CStyleSheet* m_styleSheet = nullptr;
    CViewCamera* m_camera = nullptr;
    IFavoritesStore* m_favorites = nullptr;
    std::vector<FavoriteHit> m_viewFavorites;
    // Cells lock: received, newest, detail level, dirty, level changed.
    SceneCellSet m_received;
    SceneCellSet m_current;   // replaced under the cells lock, on the main thread only
    u32 m_currentLevel = 0;   // the level the current cells were delivered at
    u32 m_detailLevel = kNoLevel;
    u8 m_dirty = 0;
    u8 m_levelChanged = 0;
    GeoObjectMap m_newest;
    // Cache lock: raised whenever the object cache is emptied, so that a
    // pass that started before does not put its objects back.
    u64 m_cacheGeneration = 0;
    std::vector<ShapeElementRef> m_pointLabelElements;
    // The ids of the roads labelled by the last PlaceRoadLabels, in order.
    std::vector<u32> m_previousRoadOrder;
    std::vector<CVector3> m_routePolyline;
    i32 m_routeWindowFirst = -1;
    i32 m_routeWindowLast = -1;
    // Last: stopped first when the generator goes.
    std::unique_ptr<CGeoObjectThread> m_thread;
};
