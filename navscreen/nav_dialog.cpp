// The navigation dialog's class, skin binding, construction, map set-up and
// the process-wide values of the screen.
#include "navscreen/nav_dialog.h"

#include "gui/app_hooks.h"
#include "core/geo.h"
#include "gui/desktop.h"
#include "gui/graphics.h"
#include "gui/localize.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "navcon/nav_controller.h"
#include "navscreen/map_buttons.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/texture.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"

#include <atomic>
#include <new>

// Values of the screen that are reachable by name. The dialog's constructor connects to the change
// signals of the two day/night values, the navigation mode and the application type, so setting
// one of these can run dialog code.
CInt64CVar g_navZoomPos(u"navdlg.zoomPos", 0);
CIntCVar g_navDayNightMode(u"navdlg.dayNightMode", 0);
CIntCVar g_navDayNightModeMenu(u"navdlg.dayNightModeMenu", 0);
CIntCVar g_navMode(u"navdlg.navMode", 0);
CBoolCVar g_navLazyReload(u"navdlg.lazyReload", true);
CStringCVar g_navCamPos(u"navdlg.camPos", CStr());
CIntCVar g_navAppType(u"navdlg.appType", 0);
CIntCVar g_navIsVectorMaps(u"navdlg.IsVectorMaps", 0);

namespace
{
CNavDialog* g_navDialog = nullptr;
CRect g_mapRect;
// Atomic, so the request can be raised and read without holding NavScreenLock.
std::atomic<u8> g_renderRequested{0};

// The largest side of a map frame the software renderer draws.
constexpr i32 kMaxMapSide = 2048;

// The buttons' redraw hook. Before a dialog has registered itself in InitMapView, or after it is
// gone, only the request flag is raised.
void RequestRedrawFromButtons()
{
    if (CNavDialog* dialog = GetNavDialog())
        dialog->RequestMapRedraw(false);
    else
        SetMapRenderRequested(true);
}
} // namespace

CNavDialog* GetNavDialog()
{
    return g_navDialog;
}

const CRect& GetNavMapRect()
{
    return g_mapRect;
}

void SetNavMapRect(const CRect& rect)
{
    g_mapRect = rect;
}

// The lock is built on the first call, so it does not depend on the order in which globals are
// constructed. It is recursive: a thread that holds it may take it again.
std::recursive_mutex& NavScreenLock()
{
    static std::recursive_mutex lock;
    return lock;
}

bool IsMapRenderRequested()
{
    return g_renderRequested.load() != 0;
}

void SetMapRenderRequested(bool on)
{
    g_renderRequested.store(on ? 1 : 0);
}

// ---- tool-button images ----

CStr GetToolButtonImage(i32 image, i32 state)
{
    // Indexed by the image number. Entry 2 has no picture and gives an empty name; 12 and 13 share
    // one.
    static const char16_t* const kNames[] = {u"navmode",  u"mapmode",  nullptr,     u"itineraryoff", u"search",
                                             u"2d",       u"3d",       u"centeron",  u"centeroff",    u"cancelnav",
                                             u"menu",     u"centeron_nrot", u"scale_up", u"scale_up",   u"scale_up_d"};
    if (image < 0 || image > 14 || !kNames[image] || state < 0 || state > 1)
        return CStr();
    CStr name(kNames[image]);
    // State 1 selects the pressed picture by suffix. Image 14 has none, so both its states give
    // the same name.
    if (state == 1 && image != 14)
        name += u"_p";
    const i32 screenClass = GetScreenClass();
    // These screen classes use a separate picture set. The suffix comes last: image 0 in state 1
    // on class 4 gives "navmode_p_l".
    if (screenClass == 0 || screenClass == 4 || screenClass == 16 || screenClass == 64 || screenClass == 256)
        name += u"_l";
    return name;
}

// ---- conversions ----

void SetViewZoomFromFixed(CMapView& view, i64 value)
{
    // Division rounds toward zero, as the shift of a positive value does.
    view.m_zoomDistance = CFixed::FromRaw(value / 4096);
}

// Returns the distance with 32 fraction bits, the form SetViewZoomFromFixed takes. CFixed keeps
// 20, so the raw value moves up by 12: a distance of 2 is raw 2097152 and returns 8589934592. The
// shift is done unsigned, since shifting a negative signed value left is not defined in older C++
// standards.
i64 GetCameraDistance(const CMapView& view)
{
    return static_cast<i64>(static_cast<u64>(const_cast<CMapView&>(view).GetCamera().GetEyeDistance().raw) << 12);
}

void SetFollowPointFromDoubles(CMapView& view, double x, double y, double z)
{
    // Goes through 32 fraction bits down to the 20 of CFixed, cutting toward zero both times: 1.5
    // becomes 6442450944, then raw 1572864. The magnitude of v must stay below 2^31, or the 64-bit
    // conversion overflows.
    auto convert = [](double v) { return CFixed::FromRaw(static_cast<i64>(v * 4294967296.0) / 4096); };
    view.m_followPoint = CVector3(convert(x), convert(y), convert(z));
}

void GetCentreAsDoubles(const CMapView& view, double* x, double* y, double* z)
{
    const CVector3& c = view.GetCenter();
    // The inverse of the conversion in SetFollowPointFromDoubles: raw 1572864 gives 1.5 again.
    auto convert = [](CFixed v) { return static_cast<double>(v.raw) * 4096.0 / 4294967296.0; };
    *x = convert(c.x);
    *y = convert(c.y);
    *z = convert(c.z);
}

// ---- the map window ----

CDesktop& DesktopOf(const CControl& control)
{
    // The topmost parent is the desktop only while the control is attached to one. For a detached
    // tree the cast fails and the process-wide desktop is used.
    const CControl* root = &control;
    while (root->GetParent())
        root = root->GetParent();
    if (auto* desktop = dynamic_cast<const CDesktop*>(root))
        return const_cast<CDesktop&>(*desktop);
    return CDesktop::Instance();
}

// Copies the part of a tightly packed 16-bit frame that falls inside area onto the target's back
// buffer. The frame's top left corner lies at x, y; area is in target coordinates too. A missing
// target or back buffer, an empty size or too few pixels for the size leaves the target untouched.
void CopyMapFrame(CGraphics* target, const std::vector<u16>& pixels, i32 width, i32 height, i32 x, i32 y,
                  const CRect& area)
{
    if (!target)
        return;
    CGraphics& graphics = *target;
    u16* back = graphics.GetBackBuffer();
    if (!back || width <= 0 || height <= 0 || pixels.size() < static_cast<size_t>(width) * height)
        return;
    // Clipping to both the frame and the target keeps the row and column offsets below in range. A
    // frame 100 wide at x -10 on a target 80 wide gives columns 0 to 80, read from frame column 10
    // on.
    CRect part = IntersectRect(area, CRect{x, y, x + width, y + height});
    part = IntersectRect(part, CRect{0, 0, graphics.GetWidth(), graphics.GetHeight()});
    if (part.IsEmpty())
        return;
    // Target rows may be longer than its visible width, so they advance by the stride, while frame
    // rows advance by the frame's width.
    const i32 stride = graphics.GetStridePixels();
    for (i32 row = part.top; row < part.bottom; row++)
    {
        const u16* from = pixels.data() + static_cast<size_t>(row - y) * width + (part.left - x);
        u16* to = back + static_cast<size_t>(row) * stride + part.left;
        std::copy(from, from + (part.right - part.left), to);
    }
}

void CMapWindow::Draw(const CRect& clip)
{
    // The picture goes first, as the map frame is copied over it. Without a frame buffer the
    // picture is all that shows.
    CPicture::Draw(clip);
    if (!IsVisible() || !m_pixels)
        return;
    const CPoint at = GetScreenPos();
    // clip is relative to this window, so it is limited to the window's size first and then moved
    // to screen coordinates for the copy.
    CRect area = IntersectRect(clip, CRect{0, 0, GetWidth(), GetHeight()});
    area = CRect{area.left + at.x, area.top + at.y, area.right + at.x, area.bottom + at.y};
    CopyMapFrame(GraphicsOf(*this), *m_pixels, m_pixelWidth, m_pixelHeight, at.x, at.y, area);
}

bool CMapWindow::OnKeyDown(i32 key, i32 modifiers)
{
    // The arrow keys move the map on smartphones, not the focus.
    if (m_smartphone && key >= 37 && key <= 40)
        return true;
    // Other keys, and the arrow keys on other devices, get the picture's normal handling.
    return CPicture::OnKeyDown(key, modifiers);
}

// ---- construction ----

CNavDialog::CNavDialog()
{
    // The dialog's and the map window's touches go to the on-map buttons.
    KeepConnection(CSignal::Connect(m_onPressed, MakeDelegate(this, &CNavDialog::OnDialogPress)));
    KeepConnection(CSignal::Connect(m_onDragged, MakeDelegate(this, &CNavDialog::OnDialogMove)));
    KeepConnection(CSignal::Connect(m_onReleased, MakeDelegate(this, &CNavDialog::OnDialogRelease)));
    // This value is looked up by name. If it is not registered, or is not an integer value, the
    // dialog simply does not follow it.
    if (auto* center = dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"mapsetdlg.center"))))
        KeepConnection(CSignal::Connect(center->m_onChanged, MakeDelegate(this, &CNavDialog::OnCenteringChanged)));
    if (!g_frameState.smartphone)
    {
        KeepConnection(CSignal::Connect(m_gpsInfoBtn.m_onClicked, MakeDelegate(this, &CNavDialog::OnGpsClicked)));
        KeepConnection(CSignal::Connect(m_gpsIcon.m_onClicked, MakeDelegate(this, &CNavDialog::OnGpsClicked)));
    }
    else
    {
        m_gpsInfoBtn.SetVisible(false);
        m_gpsIcon.SetVisible(false);
    }
    // All tool buttons share one handler, which needs the signal that passes the sender to tell
    // them apart.
    for (CButton& button : m_toolButtons)
        KeepConnection(CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, &CNavDialog::OnToolButtonClicked)));
    KeepConnection(CSignal::Connect(m_largeBar.m_onClicked, MakeDelegate(this, &CNavDialog::OnLargeBarClicked)));
    KeepConnection(CSignal::Connect(m_largeBar2.m_onClicked, MakeDelegate(this, &CNavDialog::OnLargeBarClicked)));
    KeepConnection(CSignal::Connect(m_mapWindow.m_onPressed, MakeDelegate(this, &CNavDialog::OnMapPress)));
    KeepConnection(CSignal::Connect(m_mapWindow.m_onDragged, MakeDelegate(this, &CNavDialog::OnMapMove)));
    KeepConnection(CSignal::Connect(m_mapWindow.m_onReleased, MakeDelegate(this, &CNavDialog::OnMapRelease)));
    KeepConnection(CSignal::Connect(g_navDayNightMode.m_onChanged, MakeDelegate(this, &CNavDialog::OnDayNightModeChanged)));
    KeepConnection(
        CSignal::Connect(g_navDayNightModeMenu.m_onChanged, MakeDelegate(this, &CNavDialog::OnDayNightMenuChanged)));
    KeepConnection(CSignal::Connect(g_navMode.m_onChanged, MakeDelegate(this, &CNavDialog::OnNavModeChanged)));
    KeepConnection(CSignal::Connect(g_navAppType.m_onChanged, MakeDelegate(this, &CNavDialog::OnAppTypeChanged)));

    // These hooks are process-wide and outlive the dialog unless removed, so the destructor takes
    // them out again.
    SglSetYieldHook(1, &RenderYieldHook, nullptr);
    SglSetFrameDoneHook(&RenderFrameDone, nullptr);
    SetMapButtonRedrawRequest(&RequestRedrawFromButtons);
    m_toolbarOpenTick = plat::TickMs();
    // The map window borrows the dialog's pixel buffer. It keeps the vector's address, so a resize
    // needs no new pointer, only the new dimensions that ResizePixels hands over.
    m_mapWindow.m_pixels = &m_pixels;
}

CNavDialog::~CNavDialog()
{
    // The boxes and the click marker live in the renderer under ids, so they are removed through
    // it while the view still exists. A negative id means there is nothing to remove.
    CMapRenderer& renderer = m_view.GetRenderer();
    for (i32& id : m_infoBoxes)
    {
        if (id >= 0)
            renderer.RemoveInfoBox(id);
        id = -1;
    }
    if (m_clickMarkerId >= 0)
    {
        renderer.SetMapPointVisible(m_clickMarkerId, false);
        renderer.RemoveMapPoint(m_clickMarkerId);
        m_clickMarkerId = -1;
    }
    // The renderer holds a pointer to the drawn copy of the buttons, so it is cut off before
    // DeleteAllMapButtons empties that copy.
    renderer.m_pScreenButtons = nullptr;
    // The output is shut down only if InitMapView got as far as setting m_mapReady.
    if (m_mapReady)
        ShutdownMapOutput(m_view, m_view.GetWindow());
    DeleteAllMapButtons();
    SetMapButtonRedrawRequest(nullptr);
    // A hook that has been replaced in the meantime belongs to someone else and stays installed.
    if (SglGetFrameDoneHook().function == &RenderFrameDone)
        SglSetFrameDoneHook(nullptr, nullptr);
    if (SglGetYieldHook().function == &RenderYieldHook)
        SglSetYieldHook(0, nullptr, nullptr);
    // If another dialog has registered itself since, its entry is kept.
    if (g_navDialog == this)
        g_navDialog = nullptr;
}

void CNavDialog::ResizePixels(i32 width, i32 height)
{
    // An unchanged size keeps the buffer and its contents. Otherwise the frame is cleared to 0 and
    // its memory may move, so pointers taken from m_pixels earlier must be fetched again.
    if (width == m_pixelWidth && height == m_pixelHeight && !m_pixels.empty())
        return;
    // The allocation comes before the size fields are changed, so if it throws, the dialog and the
    // map window keep their old dimensions.
    m_pixels.assign(static_cast<size_t>(width) * height, 0);
    m_pixelWidth = width;
    m_pixelHeight = height;
    m_mapWindow.m_pixelWidth = width;
    m_mapWindow.m_pixelHeight = height;
}

// Brings up the map in a fixed order: frame buffer, output surface, view, styles, textures, then
// the start position. The buffer must exist before the output is attached to it, and m_mapReady is
// set only when all of this is done. A failure along the way is reported through FatalAppError.
// The network may be null; the view then gets no shapes.
void CNavDialog::InitMapView(CRoadNetworkService* network, IFavoritesStore* favourites, plat::MessageQueue* window)
{
    // Without a queue from the caller, the application's own message queue is used if there is an
    // application.
    if (!window && g_pApp)
        window = &g_pApp->GetMessageQueue();
    m_network = network;
    m_favorites = favourites;
    // The dialog becomes reachable through GetNavDialog here, not in the constructor.
    g_navDialog = this;

    // The device context: the frame buffer of the whole screen until the
    // layout gives the map its rectangle.
    const i32 width = g_frameState.screenWidth;
    const i32 height = g_frameState.screenHeight;
    // Both sides must lie between 1 and kMaxMapSide. At the limit, 2048 by 2048 pixels of 2 bytes
    // take 8 MB; running out of memory for them counts as the same failure as a bad size.
    bool haveContext = width > 0 && height > 0 && width <= kMaxMapSide && height <= kMaxMapSide;
    if (haveContext)
    {
        try
        {
            ResizePixels(width, height);
        }
        catch (const std::bad_alloc&)
        {
            haveContext = false;
        }
    }
    if (!haveContext)
        FatalAppError("failed to initialize OpenGL renderer");
    SglResetState();
    bool rendererReady = true;
    SglTargetBuffer buffer;
    buffer.pixels = m_pixels.data();
    // The stride is in bytes and a pixel has 16 bits: a width of 800 gives 1600.
    buffer.strideBytes = width * 2;
    buffer.width = width;
    buffer.height = height;
    m_view.AttachOutput(buffer, 0, 0, width, height);
    if (!SglDisplaySurface())
        rendererReady = false;
    // Resetting the state before there was a surface recorded an error.
    g_sglContext.error = 0;
    if (!rendererReady)
        FatalAppError("failed to initialize rendering engine");
    m_view.Setup(window, network ? &network->GetShapes() : nullptr, favourites);

    if (m_view.LoadStyleFiles(u"/day_settings3d.xml", u"/day_settings2d.xml", /*noRefresh=*/true) != kStyleFilesOk)
        FatalAppError("failed to load engine settings - please reinstall");

    m_view.GetRenderer().m_pTextureManager = std::make_unique<CTextureManager>();
    m_view.m_cameraKind = CMapView::kCamera3D;
    m_view.GetGenerator().ClearObjectMaps();

    // Degrees become whole map units, cut toward zero, with the latitude first.
    const CGeoPoint centre(static_cast<i32>(kInitialViewLatitude * CGeoPoint::kUnitsPerDegree),
                           static_cast<i32>(kInitialViewLongitude * CGeoPoint::kUnitsPerDegree));
    m_view.SetCenter(GeoPointToVector(centre), /*markDirty=*/true);
    // The whole number is moved up to 32 fraction bits because the function expects that form: a
    // distance of 1 is passed as 4294967296 and ends as raw 1048576.
    SetViewZoomFromFixed(m_view, static_cast<i64>(kInitialViewDistance) << 32);
    m_mapReady = 1;
    LoadUnitTexts();
    RequestMapRedraw(false);
    // The address handed over stays valid, as each call of DrawnMapButtons refills the same
    // vector. Its contents are only as fresh as the last call.
    m_view.GetRenderer().m_pScreenButtons = DrawnMapButtons();
}

void CNavDialog::CreateInfoBoxes()
{
    // One record serves as a template: it is filled, added once for each role, then recoloured for
    // the progress box. The returned ids are stored by role, and the destructor uses them to
    // remove the boxes.
    CMapRenderer& renderer = m_view.GetRenderer();
    InfoBox box;
    box.backColor = RgbaColor{250, 250, 250, 200};
    box.frameColor = RgbaColor{250, 250, 250, 200};
    box.progressColor = RgbaColor{250, 250, 250, 200};
    box.textColor = RgbaColor{0, 0, 0, 200};
    box.doubleScale = IsHighResScreen() ? 1 : 0;
    // Nothing shows until a status or a street name asks for its box.
    box.shown = 0;
    // The roles before kBoxProgress share the slightly transparent style; the progress box follows
    // with opaque colours and a red bar. The loop relies on kBoxProgress coming after them in the
    // enumeration.
    for (i32 role = kBoxSecondStreet; role < kBoxProgress; role++)
        m_infoBoxes[role] = renderer.AddInfoBox(box);
    box.progressColor = RgbaColor{250, 0, 0, 255};
    box.backColor = RgbaColor{250, 250, 250, 255};
    box.frameColor = RgbaColor{0, 0, 0, 255};
    box.textColor = RgbaColor{0, 0, 0, 255};
    m_infoBoxes[kBoxProgress] = renderer.AddInfoBox(box);
    // Runs last, when the id of each box created here is known.
    LayoutInfoBoxes();
}

void CNavDialog::AttachNavController(navcon::CNavController* controller)
{
    // Null only makes the dialog forget its controller; nothing is connected.
    if (!controller)
    {
        m_controller = nullptr;
        return;
    }
    // The route's bounds and polyline follow every computed route.
    KeepConnection(CSignal::Connect(controller->RouteComputed, MakeDelegate(this, &CNavDialog::OnRouteBoundsChanged)));
    m_controller = controller;
}

// ---- skin binding ----

CControl* CNavDialog::GetControlByName(const CStr& name)
{
    struct Binding
    {
        const char16_t* name;
        CControl* control;
    };
    // Built on each call, since it holds addresses of this dialog's own members. "itinerary" and
    // "listBox" lead to the same list, so a skin may use either name. An unknown name gives null.
    const Binding bindings[] = {
        {u"lbWarnMessage", &m_warnMessage}, {u"waitProgress", &m_waitProgress},
        {u"progressBorder", &m_progressBorder}, {u"waitStatus", &m_waitStatus},
        {u"oglWindow", &m_mapWindow}, {u"itinerary", &m_itinerary},
        {u"largeBar", &m_largeBar}, {u"largeBar2", &m_largeBar2},
        {u"tbBack", &m_tbBack}, {u"toolButton0", &m_toolButtons[0]},
        {u"toolButton1", &m_toolButtons[1]}, {u"toolButton2", &m_toolButtons[2]},
        {u"toolButton3", &m_toolButtons[3]}, {u"toolButton4", &m_toolButtons[4]},
        {u"toolButton5", &m_toolButtons[5]}, {u"distance", &m_distance},
        {u"distUnits", &m_distUnits}, {u"smallBarText", &m_smallBarText},
        {u"arrivalTime", &m_arrivalTime}, {u"estTime", &m_estTime},
        {u"arrivalDist", &m_arrivalDist}, {u"arrivalText", &m_arrivalText},
        {u"estText", &m_estText}, {u"destText", &m_destText},
        {u"currentSpeed", &m_currentSpeed}, {u"direction_1", &m_direction1},
        {u"direction_2_0", &m_direction2[0]}, {u"direction_2_1", &m_direction2[1]},
        {u"direction_3_0", &m_direction3[0]}, {u"direction_3_1", &m_direction3[1]},
        {u"direction_3_2", &m_direction3[2]}, {u"gpsIcon", &m_gpsIcon},
        {u"gpsSignal", &m_gpsSignal}, {u"gpsInfoBtn", &m_gpsInfoBtn},
        {u"timeLabel", &m_timeLabel}, {u"currentSpeed2", &m_currentSpeed2},
        {u"speedPicture", &m_speedPicture}, {u"timePicture", &m_timePicture},
        {u"speedIcon", &m_speedIcon}, {u"speed", &m_speed},
        {u"speedLimit", &m_speedLimit}, {u"speedLimitImg", &m_speedLimitImg},
        {u"speedIco", &m_speedIco}, {u"listBox", &m_itinerary},
        {u"statusBar", &m_statusBar}, {u"speedUnit2", &m_speedUnit2},
        {u"speedUnit", &m_speedUnit},
        // The layouts' sky picture.
        {u"sky", &m_sky},
    };
    for (const Binding& binding : bindings)
    {
        if (name == binding.name)
            return binding.control;
    }
    return nullptr;
}

i32 CNavDialog::GetLayoutLoadCount(const CStr& name) const
{
    if (name == u"map")
        return m_layoutLoads[0];
    if (name == u"nav")
        return m_layoutLoads[1];
    if (name == u"nav_plain")
        return m_layoutLoads[2];
    return 0;
}

bool CNavDialog::LoadLayout(const CStr& name)
{
    // Counted before the skin is loaded, so a load that fails is counted too. Names other than
    // these three are loaded without a count.
    if (name == u"map")
        m_layoutLoads[0]++;
    else if (name == u"nav")
        m_layoutLoads[1]++;
    else if (name == u"nav_plain")
        m_layoutLoads[2]++;
    return LoadSkin(name, /*asTemplate=*/false, nullptr);
}

void CNavDialog::OnToolButtonClicked(CControl* sender)
{
    // The sender is recognised by its address, and its place in the array is the number
    // OnToolButton gets. A sender that is not one of the six is ignored.
    for (i32 i = 0; i < 6; i++)
    {
        if (sender == &m_toolButtons[i])
        {
            OnToolButton(i);
            return;
        }
    }
}

void CNavDialog::OnLargeBarClicked()
{
    ToggleToolbar();
}

void CNavDialog::OnGpsClicked()
{
    OnGpsButton();
}

void CNavDialog::OnGpsButton()
{
    // The button has two uses: in any navigation mode other than 0 it queues the GPS test command,
    // in mode 0 it centres the map on the position.
    if (g_navMode.Get() != 0)
    {
        QueueCommand(CStr(u"GPSTest"));
        return;
    }
    CenterOnPosition();
}

void CNavDialog::CenterOnPosition()
{
    // The mode is checked here as well, so a direct call cannot move the map outside mode 0
    // either. Before a position is known the map stays where it is.
    if (!m_positionKnown || g_navMode.Get() != 0)
        return;
    const CVector3& target = m_view.GetVehiclePosition();
    // The vehicle position is kept in scene units, while the centre is set in metres, so each
    // coordinate is converted.
    m_view.SetCenter(CVector3(SceneToMetres(target.x), SceneToMetres(target.y), SceneToMetres(target.z)),
                     /*markDirty=*/true);
    RequestMapRedraw(false);
}

void CNavDialog::OnLanguageChanged()
{
    // The raster maps' overlay text and coordinate captions; the raster
    // renderer takes them over once it shows them.
    m_noMapText = TranslatedText(CStr(u"no_map"));
    // The translations are kept as members, so they hold the old language until this handler runs
    // again.
    m_longitudeText = TranslatedText(CStr(u"longitude"));
    m_latitudeText = TranslatedText(CStr(u"latitude"));
}
