#include "mapdata/road_network_service.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_db_set.h"
#include "mapdata/shape_service.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace
{
// A build number file holds one decimal number; only its start is read.
constexpr size_t kBuildFileReadLimit = 260;
// Consecutive polyline points closer than this on both axes are merged.
constexpr i64 kThinningDistance = 37;

// The shape ids of one link or element, copied out of its cell: most have
// one or two, kept without allocating.
class ShapeIdList
{
public:
    explicit ShapeIdList(size_t count) : m_count(count)
    {
        if (count > m_local.size())
            m_heap.resize(count);
    }
    size_t size() const { return m_count; }
    u32& operator[](size_t i) { return Data()[i]; }
    operator std::span<const u32>() const { return {m_heap.empty() ? m_local.data() : m_heap.data(), m_count}; }

private:
    u32* Data() { return m_heap.empty() ? m_local.data() : m_heap.data(); }

    std::array<u32, 4> m_local{};
    std::vector<u32> m_heap;
    size_t m_count;
};

// An address unique to each thread while it runs (QueryRun's owner).
thread_local const char t_threadTag = 0;

// Direction, flag bits, class and kind bits from link or element flags.
// Every field as a new record has it, but for the polyline's room and the
// name, which the shapes read next set or clear (one copy less per link read
// where they name the text it already holds).
void ResetLinkInfo(CLinkInfo& info)
{
    const CLinkInfo fresh;
    info.CopyFieldsButShape(fresh);
}

// The record's flag bits are the link flags' bits 1, 11 and 15 moved down,
// and bit 0 told apart by the kind bits.
static_assert(CLinkInfo::kFlag0002 == 0x0002 && CLinkInfo::kFlag0800 == 0x0800 >> 7 &&
              CLinkInfo::kFlag8000 == 0x8000 >> 10);
static_assert(kLinkEnterAtStart == 0x80 && kLinkEnterAtEnd == 0x40);

void ApplyFlags(u16 f, CLinkInfo& info)
{
    info.kindBits = (f >> 9) & 3u;
    info.classBits = (f >> 12) & 3u;
    // By the two entry bits (at start, at end).
    static constexpr u16 kDirections[4] = {CLinkInfo::kNoDirection, CLinkInfo::kEndToStart, CLinkInfo::kStartToEnd,
                                           CLinkInfo::kBothWays};
    info.direction = kDirections[(f >> 6) & 3u];
    u8 flags = static_cast<u8>((f & 0x0002) | (f & 0x0800) >> 7 | (f & 0x8000) >> 10);
    if (f & 0x0001)
        flags |= info.kindBits != 0 ? CLinkInfo::kFlag0001WithKind : CLinkInfo::kFlag0001NoKind;
    info.flags = flags;
}

CVector3 PointVector(const MapPoint& p)
{
    return CGeoPoint(p.y, p.x).ToVector();
}

CStr Lowered(const CStr& code)
{
    CStr lower = code;
    lower.MakeLower();
    return lower;
}

// The decimal number at the start of a build number file (blanks before it
// allowed, as a C scan would); false when there is none or it overflows.
bool ParseBuildNumber(const char* text, size_t length, u32& out)
{
    size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        i++;
    if (i < length && text[i] == '+')
        i++;
    u64 value = 0;
    size_t digits = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; i++, digits++)
    {
        value = value * 10 + static_cast<u64>(text[i] - '0');
        if (value > 0xFFFFFFFFu)
            return false;
    }
    if (digits == 0)
        return false;
    out = static_cast<u32>(value);
    return true;
}
} // namespace

void AppendThinnedPoint(std::vector<MapPoint>& polyline, const MapPoint& p)
{
    if (!polyline.empty())
    {
        const MapPoint& last = polyline.back();
        const i64 dx = static_cast<i64>(p.x) - last.x;
        const i64 dy = static_cast<i64>(p.y) - last.y;
        if (dx > -kThinningDistance && dx < kThinningDistance && dy > -kThinningDistance && dy < kThinningDistance)
            return;
    }
    polyline.push_back(p);
}

// ---- CLinkInfo ----

void CLinkInfo::SplitName(const CStr& source, CStr& base, CStr& tildePart, CStr& barPart)
{
    // The name may be one of the outputs.
    const CStr name = source;
    base = CStr();
    tildePart = CStr();
    barPart = CStr();
    const char16_t* text = name;
    const u32 length = name.GetLength();
    CStr* target = &base;
    u32 start = 0;
    for (u32 i = 0; i <= length; i++)
    {
        if (i < length && text[i] != u'~' && text[i] != u'|')
            continue;
        target->Assign(text + start, i - start);
        if (i == length)
            break;
        target = text[i] == u'~' ? &tildePart : &barPart;
        start = i + 1;
    }
}

// ---- CRoadNetworkService ----

CRoadNetworkService::CRoadNetworkService(CCountryList& countries, CNetworkDbSet& networks, CShapeService& shapes)
    : m_countries(countries), m_networks(networks), m_shapes(shapes)
{
}

CRoadNetworkService::~CRoadNetworkService()
{
    FlushCellCache(/*force=*/true);
}

void CRoadNetworkService::EmitLoadStep()
{
    CSignal::EmitNoArgs(m_onLoadStep);
}

void CRoadNetworkService::ReadBuildNumbers(const std::vector<DataFileEntry>& files)
{
    m_buildNumbers.clear();
    for (const DataFileEntry& file : files)
    {
        const CStr code = Lowered(file.country);
        if (m_buildNumbers.count(code))
            continue;
        std::FILE* f = std::fopen(WideToUtf8String(file.path).c_str(), "rb");
        if (!f)
            continue;
        char text[kBuildFileReadLimit];
        const size_t length = std::fread(text, 1, sizeof text, f);
        std::fclose(f);
        u32 number = 0;
        if (ParseBuildNumber(text, length, number))
            m_buildNumbers[code] = number;
    }
}

int CRoadNetworkService::LoadDatabases()
{
    std::vector<DataFileEntry> addressFiles;
    std::vector<DataFileEntry> networkFiles;
    std::vector<DataFileEntry> shapeFiles;
    std::vector<DataFileEntry> buildFiles;
    m_countries.FindFiles(u"gc", addressFiles, /*byRegion=*/false);
    m_countries.FindFiles(u"nw", networkFiles, /*byRegion=*/true);
    m_countries.FindFiles(u"sh", shapeFiles, /*byRegion=*/true);
    m_countries.FindFiles(u"bld", buildFiles, /*byRegion=*/true);

    CSignal::EmitOneArg(static_cast<u32>(addressFiles.size() + networkFiles.size() + 4), m_onLoadTotal);

    plat::CsLock lock(m_lock);
    ReadBuildNumbers(buildFiles);

    // A country is loaded only with its network, shapes and address files.
    auto countriesOf = [](const std::vector<DataFileEntry>& files) {
        std::set<CStr> codes;
        for (const DataFileEntry& file : files)
            codes.insert(file.country);
        return codes;
    };
    EmitLoadStep();
    const std::set<CStr> withNetwork = countriesOf(networkFiles);
    EmitLoadStep();
    const std::set<CStr> withAddresses = countriesOf(addressFiles);
    EmitLoadStep();
    std::set<CStr> complete;
    for (const CStr& code : countriesOf(shapeFiles))
    {
        if (withAddresses.count(code) && withNetwork.count(code))
            complete.insert(code);
    }
    EmitLoadStep();
    std::vector<CStr> codes;
    m_countries.GetCountryCodes(codes);
    for (const CStr& code : codes)
    {
        if (!complete.count(code))
            m_countries.RemoveCountry(code);
    }

    // The cached cells belong to the files being replaced.
    FlushCellCache(/*force=*/true);
    m_loaded.store(false);

    CConnectionPtr step(
        CSignal::Connect(m_networks.m_onProgress, MakeDelegate(this, &CRoadNetworkService::EmitLoadStep)));
    const int networkResult = m_networks.Load();
    step.Disconnect();

    step = CConnectionPtr(
        CSignal::Connect(m_shapes.m_databaseLoaded, MakeDelegate(this, &CRoadNetworkService::EmitLoadStep)));
    const int shapesResult = m_shapes.LoadDatabases();
    step.Disconnect();

    CSignal::EmitNoArgs(m_onLoaded);
    m_loaded.store(true);
    return shapesResult != 0 ? shapesResult : networkResult;
}

bool CRoadNetworkService::MoveToFront(u32 cellId)
{
    if (m_slots[0].cellId == cellId)
        return true;
    for (u32 i = 1; i < kCacheSlots; i++)
    {
        if (m_slots[i].cellId != cellId)
            continue;
        // To the front, the slots before it one down (a rotation of the
        // first i + 1 slots, done as plain moves).
        Slot hit = std::move(m_slots[i]);
        for (u32 j = i; j > 0; j--)
            m_slots[j] = std::move(m_slots[j - 1]);
        m_slots[0] = std::move(hit);
        return true;
    }
    return false;
}

void CRoadNetworkService::OpenFrontSlot()
{
    // Plain moves down, as MoveToFront's: a rotation swaps each slot.
    for (u32 j = kCacheSlots - 1; j > 0; j--)
        m_slots[j] = std::move(m_slots[j - 1]);
    m_slots[0] = Slot();
}

std::unique_ptr<CNetworkCell> CRoadNetworkService::LoadSlotCell(u32 cellId, u64& stamp, u32& routeMode)
{
    // Cells of the service carry no link overrides. The stamp is read before
    // the load: a change meanwhile only keeps the cell from being taken back
    // after a flush.
    stamp = m_networks.GetContentStamp();
    routeMode = m_routeMode.load();
    std::unique_ptr<CNetworkCell> cell = TakeSpareCell(cellId, stamp, routeMode);
    if (!cell)
        cell = m_networks.LoadCell(routeMode, cellId, /*raw=*/true);
    return cell;
}

void CRoadNetworkService::DropSparesBeyondBound()
{
    // The cells kept, in the slots and set aside, stay within kCacheSlots:
    // the least recently used set-aside ones go.
    size_t held = static_cast<size_t>(
        std::count_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.cell != nullptr; }));
    for (size_t i = 0; i < kCacheSlots; i++)
    {
        if (m_spares[i].cell)
            held++;
    }
    for (size_t i = kCacheSlots; i-- > 0 && held > kCacheSlots;)
    {
        if (!m_spares[i].cell)
            continue;
        m_spares[i] = Slot();
        held--;
    }
}

CNetworkCell* CRoadNetworkService::GetCell(u32 cellId)
{
    if (cellId == 0xFFFFFFFFu)
        return nullptr;
    // Most queries ask for the cell of the one before.
    if (m_slots[0].cellId == cellId && m_slots[0].cell) [[likely]]
        return m_slots[0].cell.get();
    if (MoveToFront(cellId))
    {
        if (m_slots[0].cell)
            return m_slots[0].cell.get();
        // Asked for by a remembered record and not loaded since: loaded now
        // in its place. One that does not load leaves the cache.
        u64 stamp = 0;
        u32 routeMode = 0;
        std::unique_ptr<CNetworkCell> cell = LoadSlotCell(cellId, stamp, routeMode);
        if (!cell)
        {
            std::rotate(m_slots.begin(), m_slots.begin() + 1, m_slots.end());
            m_slots[kCacheSlots - 1] = Slot();
            return nullptr;
        }
        m_slots[0].cell = std::move(cell);
        m_slots[0].stamp = stamp;
        m_slots[0].routeMode = routeMode;
        DropSparesBeyondBound();
        return m_slots[0].cell.get();
    }
    // A cell that does not load is not cached, so a later query tries again.
    u64 stamp = 0;
    u32 routeMode = 0;
    std::unique_ptr<CNetworkCell> cell = LoadSlotCell(cellId, stamp, routeMode);
    if (!cell)
        return nullptr;
    OpenFrontSlot();
    m_slots[0].cellId = cellId;
    m_slots[0].cell = std::move(cell);
    m_slots[0].stamp = stamp;
    m_slots[0].routeMode = routeMode;
    DropSparesBeyondBound();
    return m_slots[0].cell.get();
}

void CRoadNetworkService::AskCell(u32 cellId)
{
    if (cellId == 0xFFFFFFFFu || MoveToFront(cellId))
        return;
    // In the slot a load would take, the least recently used one going as
    // it would; the load waits until a query reads the cell.
    OpenFrontSlot();
    m_slots[0].cellId = cellId;
}

std::unique_ptr<CNetworkCell> CRoadNetworkService::TakeSpareCell(u32 cellId, u64 stamp, u32 routeMode)
{
    std::unique_ptr<CNetworkCell> taken;
    size_t kept = 0;
    for (size_t i = 0; i < kCacheSlots; i++)
    {
        Slot& spare = m_spares[i];
        if (!spare.cell)
            continue;
        const bool current = spare.stamp == stamp && spare.routeMode == routeMode;
        if (current && spare.cellId == cellId && !taken)
            taken = std::move(spare.cell);
        else if (current && kept++ != i)
            m_spares[kept - 1] = std::move(spare);
    }
    for (size_t i = kept; i < kCacheSlots; i++)
        m_spares[i] = Slot();
    return taken;
}

void CRoadNetworkService::FlushCellCache(bool force)
{
    plat::CsLock lock(m_lock);
    const bool full =
        std::all_of(m_slots.begin(), m_slots.end(), [](const Slot& s) { return s.cellId != 0xFFFFFFFFu; });
    if (!force && !full)
        return;
    // A full cache holds no set-aside cells: its cells take their place.
    for (size_t i = 0; i < kCacheSlots; i++)
    {
        m_spares[i] = force ? Slot() : std::move(m_slots[i]);
        m_slots[i] = Slot();
    }
    if (force)
    {
        m_shapeMemo = ShapeCellMemo();
        m_links.reset();
        m_nodeRecords.reset();
    }
}

std::array<u32, CRoadNetworkService::kCacheSlots> CRoadNetworkService::GetCachedCellIds()
{
    plat::CsLock lock(m_lock);
    std::array<u32, kCacheSlots> ids;
    for (u32 i = 0; i < kCacheSlots; i++)
        ids[i] = m_slots[i].cellId;
    return ids;
}

const u8* CRoadNetworkService::FindNodeRecord(u32 nodeId, u32& cellId, u16& index, const CNetworkCell*& cell)
{
    bool element = false;
    if (m_networks.FindLinkCellLocked(nodeId, cellId, index, element) != 0)
        return nullptr;
    cell = GetCell(cellId);
    return cell ? cell->GetNodeRecord(index) : nullptr;
}

bool CRoadNetworkService::GetNodePosition(u32 nodeId, MapPoint& out)
{
    u32 cellId = 0;
    u16 index = 0;
    const CNetworkCell* cell = nullptr;
    const u8* node = FindNodeRecord(nodeId, cellId, index, cell);
    if (!node)
        return false;
    out = MapPoint{NodeX(node), NodeY(node)};
    return true;
}

const CShapeCell* CRoadNetworkService::FindShapeCell(u32 shapeId, u16& element)
{
    const u64 stamp = m_shapes.GetContentStamp();
    ShapeCellMemo& memo = m_shapeMemo;
    if (memo.cell && memo.stamp == stamp && shapeId >= memo.first && shapeId < memo.end)
    {
        element = static_cast<u16>(shapeId - memo.cellFirst);
        return memo.cell.Get();
    }
    // The stamp read before the look-up: a change meanwhile only makes the
    // next read look again.
    CShapeService::ShapeIdSpan span;
    CShapeCellRef cell = m_shapes.GetShapeCell(shapeId, element, &span);
    if (!cell)
        return nullptr;
    memo.stamp = stamp;
    memo.cellFirst = span.cellFirst;
    memo.first = span.first;
    memo.end = span.end;
    memo.cell = std::move(cell);
    return memo.cell.Get();
}

bool CRoadNetworkService::AppendShape(u32 shapeId, CLinkInfo& info, bool setId)
{
    u16 element = 0;
    const CShapeCell* ref = FindShapeCell(shapeId, element);
    if (!ref || element >= ref->GetElementCount())
        return false;
    const ShapeElementInfo e = ref->GetElement(element);
    info.shapeValue = e.flags;
    info.roadAttribute = e.attributes & 0x7Fu;
    const CStr& name = ref->GetElementName(element);
    if (info.name.GetBody() != name.GetBody())
        info.name = name;
    if (setId)
        info.id = e.value;
    const MapPoint* points = ref->GetPartPoints(element, 0);
    const u32 count = points ? ref->GetPartPointCount(element, 0) : 0;
    if (info.polyline.capacity() - info.polyline.size() < count)
        info.polyline.reserve(std::max<size_t>(info.polyline.size() + count, 2 * info.polyline.capacity()));
    for (u32 k = 0; k < count; k++)
        AppendThinnedPoint(info.polyline, points[k]);
    return true;
}

bool CRoadNetworkService::AppendShapes(std::span<const u32> shapeIds, CLinkInfo& info, bool setIds)
{
    // Without shapes the polyline joins the two nodes.
    if (shapeIds.empty())
    {
        info.name.Clear();
        MapPoint a;
        MapPoint b;
        if (!GetNodePosition(info.startNode, a) || !GetNodePosition(info.endNode, b))
            return false;
        info.polyline = {a, b};
        return true;
    }
    for (u32 shapeId : shapeIds)
    {
        if (!AppendShape(shapeId, info, setIds))
            return false;
    }
    return true;
}

bool CRoadNetworkService::FillLink(CNetworkCell& cell, const LinkCellEntry& place, CLinkInfo& info)
{
    const u8* link = cell.GetLinkRecord(place.index);
    if (!link || !place.hasNodeBase)
        return false;
    const u16 f = LinkFlags(link);
    const u16 start = LinkStartNode(link);
    const u16 end = LinkEndNode(link);
    // Node ids of one cell differ by their local indices.
    info.startNode = place.nodeBase + start;
    info.endNode = info.startNode - start + end;
    ApplyFlags(f, info);
    if (!(f & kLinkEnterAtStart) && (start == end || !(f & kLinkEnterAtEnd)))
        info.flags |= CLinkInfo::kNotEnterableAtStart;
    // The link's own value block: a loaded cell holds one for each of its
    // links, at the index its record names.
    const u8* values = cell.GetValueWords() + 4 * static_cast<u32>(LinkValueIndex(link));
    info.time = static_cast<float>(CellU32(values)) * 0.001f;
    info.length = static_cast<float>(CellU32(values + 8)) * 0.1f;

    // The shape ids are copied out first: finding node positions may load
    // other cells.
    u16 shapeCount = 0;
    const u8* words = cell.GetLinkShapeIdWords(place.index, shapeCount);
    ShapeIdList shapeIds(shapeCount);
    for (u32 j = 0; j < shapeIds.size(); j++)
        shapeIds[j] = CellU32(words + 4 * j);
    return AppendShapes(shapeIds, info, /*setIds=*/false);
}

bool CRoadNetworkService::FillElement(CNetworkCell& cell, u32 index, CLinkInfo& info)
{
    if (index >= cell.GetElements().size())
        return false;
    const CNetworkElement& element = cell.GetElements()[index];
    info.startNode = element.GetStartNodeGlobalId();
    info.endNode = element.GetEndNodeGlobalId();
    ApplyFlags(element.GetFlags(), info);
    info.time = static_cast<float>(element.GetValue(0)) * 0.001f;
    info.length = static_cast<float>(element.GetValue(2)) * 0.1f;
    ShapeIdList shapeIds(element.GetExtraCount());
    for (u32 j = 0; j < shapeIds.size(); j++)
        shapeIds[j] = element.GetExtra(j);

    if (!AppendShapes(shapeIds, info, /*setIds=*/true))
        return false;

    // An element drawn by the road of another id runs against it.
    if (info.id != info.requestedId)
    {
        info.flags |= CLinkInfo::kReversedElement;
        std::swap(info.startNode, info.endNode);
        if (info.direction == CLinkInfo::kStartToEnd)
            info.direction = CLinkInfo::kEndToStart;
        else if (info.direction == CLinkInfo::kEndToStart)
            info.direction = CLinkInfo::kStartToEnd;
    }
    // The polyline starts at the end nearer its start node.
    MapPoint a;
    MapPoint b;
    if (info.polyline.size() >= 2 && GetNodePosition(info.startNode, a) && GetNodePosition(info.endNode, b))
    {
        const CVector3 first = PointVector(info.polyline.front());
        if (CVector3::Distance(first, PointVector(a)) > CVector3::Distance(first, PointVector(b)))
            std::reverse(info.polyline.begin(), info.polyline.end());
    }
    return true;
}

int CRoadNetworkService::GetLinkInfo(u32 id, CLinkInfo& info)
{
    // The file set's look-ups hand out its files: no reload meanwhile. A
    // query run of this thread holds both locks already.
    QueryRun locks(m_runThread.load(std::memory_order_relaxed) != &t_threadTag ? this : nullptr);
    u32 cellId = 0;
    u16 index = 0;
    bool element = false;
    CNetworkCell* cell = nullptr;
    // The stamp read under the set's lock: the look-ups below see what it names.
    const u64 stamp = m_networks.GetContentStamp();
    if (!m_links)
        m_links = std::make_unique<std::array<LinkSlot, 1u << kLinkCellBits>>();
    if (stamp != m_linkCellStamp)
    {
        for (LinkSlot& s : *m_links)
            s.place = LinkCellEntry();
        m_linkCellStamp = stamp;
    }
    const u32 slot = (id * 0x9E3779B1u) >> (32 - kLinkCellBits);
    LinkSlot& memo = (*m_links)[slot];
    LinkCellEntry& known = memo.place;
    const u64 shapeStamp = m_shapes.GetContentStamp();
    const u32 routeMode = m_routeMode.load();
    if (known.set && known.id == id)
    {
        // The cell is asked for even when the record is remembered, so the
        // cache keeps the same cells in the same order; it is loaded only
        // when a query reads it.
        if (memo.recordSet && memo.record.requestedId == id && memo.networkStamp == stamp &&
            memo.shapeStamp == shapeStamp && memo.routeMode == routeMode)
        {
            AskCell(known.cellId);
            info = memo.record;
            return 1;
        }
        cell = GetCell(known.cellId);
    }
    else if (m_networks.FindLinkCellLocked(id, cellId, index, element) == 0)
    {
        known = LinkCellEntry{id, cellId, index, element, true};
        // A link's node ids: its cell's first node id (the same for every
        // local index, as the cell's file answers) plus their indices.
        const CNetworkDb* db = element ? nullptr : m_networks.FindDbLocked(cellId);
        known.hasNodeBase = db && db->GetGlobalNodeId(cellId, 0, known.nodeBase) == 0;
        cell = GetCell(cellId);
    }
    // A record may be reused: nothing of an earlier link stays in it but the
    // room its polyline had, and its name while the shapes name the same text.
    ResetLinkInfo(info);
    info.id = id;
    info.requestedId = id;
    if (!cell || !(known.element ? FillElement(*cell, known.index, info) : FillLink(*cell, known, info)))
    {
        info.name.Clear();
        return 0;
    }
    // Nodes on a border stand for the node the link files join them to.
    m_networks.ReplaceLinkedNodesLocked(info.startNode, info.endNode);
    // The cells the fill loaded may have been flushed (forced) meanwhile.
    if (!m_links)
        return 1;
    LinkSlot& kept = (*m_links)[slot];
    kept.recordSet = true;
    kept.routeMode = routeMode;
    kept.networkStamp = stamp;
    kept.shapeStamp = shapeStamp;
    kept.record = info;
    return 1;
}

CRoadNetworkService::QueryRun::QueryRun(CRoadNetworkService* service) : m_service(service)
{
    Take();
}

void CRoadNetworkService::QueryRun::Take()
{
    if (!m_service || m_held)
        return;
    // The queries' own order: the service's lock, then the file set's.
    m_service->m_lock.Enter();
    m_service->m_networks.GetLock().Enter();
    m_service->m_runThread.store(&t_threadTag, std::memory_order_relaxed);
    m_held = true;
}

void CRoadNetworkService::QueryRun::Release()
{
    if (!m_held)
        return;
    m_service->m_runThread.store(nullptr, std::memory_order_relaxed);
    m_service->m_networks.GetLock().Leave();
    m_service->m_lock.Leave();
    m_held = false;
}

CRoadNetworkService::RecordStamps CRoadNetworkService::GetRecordStamps()
{
    // Read under the locks, as the records are.
    QueryRun locks(m_runThread.load(std::memory_order_relaxed) != &t_threadTag ? this : nullptr);
    return RecordStamps{m_networks.GetContentStamp(), m_shapes.GetContentStamp(), m_countries.GetStamp(),
                        m_routeMode.load()};
}

std::unique_ptr<CLinkInfo> CRoadNetworkService::NewLinkInfo(u32 id)
{
    auto info = std::make_unique<CLinkInfo>();
    if (GetLinkInfo(id, *info) == 0)
        return nullptr;
    return info;
}

std::unique_ptr<CNodeInfo> CRoadNetworkService::GetNodeInfo(u32 id)
{
    auto info = std::make_unique<CNodeInfo>();
    if (FillNodeInfo(id, *info) == 0)
        return nullptr;
    return info;
}

int CRoadNetworkService::FillNodeInfo(u32 id, CNodeInfo& info)
{
    // The alias list and the files the set hands out stay put meanwhile. A
    // query run of this thread holds both locks already.
    QueryRun locks(m_runThread.load(std::memory_order_relaxed) != &t_threadTag ? this : nullptr);
    // The stamps read under the set's lock: the look-ups below see what they name.
    const u64 networkStamp = m_networks.GetContentStamp();
    const u64 countryStamp = m_countries.GetStamp();
    const u32 routeMode = m_routeMode.load();
    if (!m_nodeRecords)
        m_nodeRecords = std::make_unique<std::array<NodeRecordMemo, 1u << kLinkCellBits>>();
    NodeRecordMemo& memo = (*m_nodeRecords)[(id * 0x9E3779B1u) >> (32 - kLinkCellBits)];
    if (memo.set && memo.id == id && memo.networkStamp == networkStamp && memo.countryStamp == countryStamp &&
        memo.routeMode == routeMode)
    {
        for (u32 cellId : memo.cells)
            AskCell(cellId);
        info = memo.record;
        return 1;
    }
    // The slot is written anew from here: the cells as they are asked for,
    // the record once it is whole.
    memo.set = false;
    memo.cells.clear();
    info.linkIds.clear();
    info.objects.clear();
    info.objectCell = 0xFFFFFFFFu;
    info.border = 0;
    // A node joined by the link files is described by the nodes of its group.
    const u32* aliases = m_networks.FindNodeAliasesLocked(id);
    const std::span<const u32> visit = aliases ? std::span<const u32>(aliases + 1, aliases[0]) : std::span<const u32>(&id, 1);

    for (u32 nodeId : visit)
    {
        u32 cellId = 0;
        u16 index = 0;
        const CNetworkCell* cell = nullptr;
        const u8* node = FindNodeRecord(nodeId, cellId, index, cell);
        const CNetworkDb* db = m_networks.FindDbLocked(cellId);
        if (!node || !db)
            return 0;
        memo.cells.push_back(cellId);
        info.id = id;
        info.localIndex = index;
        info.position = MapPoint{NodeX(node), NodeY(node)};
        const u32 firstLength = NodeFirstListLength(node);
        const u32 secondLength = NodeSecondListLength(node);
        info.firstList.clear();
        info.secondList.clear();
        for (u32 k = 0; k < firstLength + secondLength; k++)
        {
            const u8* word = cell->GetLinkWordAddress(node, k);
            if (!word)
                return 0;
            const u16 link = static_cast<u16>(word[0] | word[1] << 8);
            (k < firstLength ? info.firstList : info.secondList).push_back(link);
        }
        // The cell's ids differ by their local indices: its first id once.
        u32 idBase = 0;
        if (!info.firstList.empty() && db->GetGlobalNodeId(cellId, 0, idBase) == 0)
        {
            for (u16 link : info.firstList)
                info.linkIds.push_back(idBase + link);
        }
        // The objects come from the node's own record (the first of a group
        // when the group does not name it).
        if (nodeId == id || (nodeId == visit.front() && std::find(visit.begin(), visit.end(), id) == visit.end()))
            CollectNodeObjects(*cell, cellId, info);
        const CCellNodeTable* table = cell->GetNodeTable();
        if (table && index < table->GetNodeCount())
        {
            for (const CNetworkElement& element : cell->GetElements())
            {
                if (element.GetStartNode() != index)
                    continue;
                // An element that stands for a road link (the route planner's
                // arcs between cells) is that link, which the junction lists
                // already: it is not listed twice.
                const u32 recorded = element.GetValueB();
                if (recorded != element.GetGlobalId() && m_networks.FindDbLocked(recorded) &&
                    !m_networks.IsElementIdLocked(recorded))
                    continue;
                info.linkIds.push_back(element.GetGlobalId());
            }
        }
    }
    info.border = LinksOfTwoCountries(info.linkIds) ? 1 : 0;
    // A group of no nodes fills no node fields: nothing to keep.
    if (visit.empty())
        return 1;
    memo.id = id;
    memo.routeMode = routeMode;
    memo.networkStamp = networkStamp;
    memo.countryStamp = countryStamp;
    memo.record = info;
    memo.set = true;
    return 1;
}

void CRoadNetworkService::CollectNodeObjects(const CNetworkCell& cell, u32 cellId, CNodeInfo& info)
{
    info.objectCell = cellId;
    const u32 count = cell.GetSequenceCount();
    for (u32 q = 0; q < count && q <= 0xFFFFu; q++)
    {
        const u8* sequence = cell.GetSequenceRecord(q);
        if (!sequence)
            break;
        // A sequence across cells names links by global id, not by index.
        if (SequenceKind(sequence) == kSequenceAcrossCells)
            continue;
        const u32 length = SequenceLength(sequence);
        for (u32 k = 0; k < length; k++)
        {
            const u16 word = cell.GetLinkWord(sequence, k);
            if (std::find(info.firstList.begin(), info.firstList.end(), word) != info.firstList.end())
            {
                info.objects.push_back(static_cast<u16>(q));
                break;
            }
        }
    }
}

const CStr* CRoadNetworkService::CountryOfId(u32 id)
{
    RegionMemo& memo = m_regionMemo;
    const u64 stamp = m_countries.GetStamp();
    if (memo.country && memo.stamp == stamp && id >= memo.first && id < memo.end)
        return memo.country;
    const CStr* country = nullptr;
    const CountryRegion* region = m_countries.FindRegionById(id, country);
    if (!region)
        return nullptr;
    // Kept only for a region that answers for all its ids.
    memo = RegionMemo();
    if (country && m_countries.FirstHolderOfAll(*region))
        memo = RegionMemo{stamp, region->firstId, region->endId, country};
    return country;
}

bool CRoadNetworkService::LinksOfTwoCountries(const std::vector<u32>& linkIds)
{
    const CStr* first = nullptr;
    for (u32 id : linkIds)
    {
        const CStr* country = CountryOfId(id);
        if (!country)
            continue;
        if (!first)
            first = country;
        else if (first != country) // one key per country
            return true;
    }
    return false;
}

u32 CRoadNetworkService::FindByName(const CStr& code)
{
    plat::CsLock lock(m_lock);
    if (m_buildNumbers.empty())
        return 0;
    const auto it = code.GetLength() != 0 ? m_buildNumbers.find(Lowered(code)) : m_buildNumbers.end();
    return it != m_buildNumbers.end() ? it->second : m_buildNumbers.begin()->second;
}
