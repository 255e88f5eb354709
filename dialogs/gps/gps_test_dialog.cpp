#include "dialogs/gps/gps_test_dialog.h"

#include "core/calendar.h"
#include "gui/app_hooks.h"
#include "gui/desktop.h"
#include "gui/dialog_stack.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/image_quantize.h"
#include "gui/localize.h"
#include "gui/named_controls.h"
#include "gui/pixel_buffer.h"
#include "platform/clock.h"
#include "shell/dialog_helpers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double kRadiansPerDegree = 0.017453292519943295;

// Controls repaint themselves only when what they show changes.
void SetEditText(CEdit& edit, const CStr& text)
{
    if (edit.GetText() != text)
        edit.SetText(text);
}

void SetBar(CProgressBar& bar, i32 position)
{
    if (bar.m_position != position || bar.m_maximum != 100)
    {
        bar.m_position = position;
        bar.m_maximum = 100;
        bar.Invalidate(/*onlyIfShown=*/true);
    }
}

CStr Formatted(const char16_t* format, double value)
{
    CStr text;
    text.Format(format, value);
    return text;
}

void CopySatellites(const CGpsFix& fix, std::vector<SkyDot>& out)
{
    out.clear();
    out.reserve(fix.satsInView.size());
    for (const auto& [number, info] : fix.satsInView)
        out.push_back({number, info});
}
} // namespace

SkyDiagramGeometry SkyGeometryFor(i32 width)
{
    SkyDiagramGeometry g;
    g.dotRadius = std::max(width / 25, 8);
    g.margin = std::max(width / 16, g.dotRadius);
    g.horizonRadius = width / 2 - g.margin;
    return g;
}

void SkyPolarToXY(i32 azimuth, i32 elevation, i32 radius, i32& dx, i32& dy)
{
    const double r = radius * std::cos(elevation * kRadiansPerDegree);
    const double q = (azimuth % 90) * kRadiansPerDegree;
    double x = 0;
    double y = 0;
    switch ((azimuth / 90) % 4)
    {
    case 0:
        x = r * std::sin(q);
        y = -r * std::cos(q);
        break;
    case 1:
        x = r * std::cos(q);
        y = r * std::sin(q);
        break;
    case 2:
        x = -r * std::sin(q);
        y = r * std::cos(q);
        break;
    default:
        x = -r * std::cos(q);
        y = -r * std::sin(q);
        break;
    }
    dx = static_cast<i32>(x);
    dy = static_cast<i32>(y);
}

CGpsTestDialog::CGpsTestDialog()
{
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
    for (i32 i = 0; i < kBars; i++)
    {
        m_bars[i].m_maximum = 100;
        m_glonassBars[i].m_maximum = 100;
    }
}

CGpsTestDialog::~CGpsTestDialog() = default;

CControl* CGpsTestDialog::GetControlByName(const CStr& name)
{
    if (CControl* control = FindNamedControl(name, {
                                                       {u"okButton", &m_okButton},
                                                       {u"commLabel", &m_commLabel},
                                                       {u"latLabel", &m_latLabel},
                                                       {u"lonLabel", &m_lonLabel},
                                                       {u"altLabel", &m_altLabel},
                                                       {u"aziLabel", &m_aziLabel},
                                                       {u"gmt", &m_gmt},
                                                       {u"lat", &m_lat},
                                                       {u"lon", &m_lon},
                                                       {u"alt", &m_alt},
                                                       {u"azi", &m_azi},
                                                       {u"title", &m_title},
                                                       {u"satDiagram", &m_satDiagram},
                                                       {u"gpsPanel", &m_gpsPanel},
                                                       {u"glonassPanel", &m_glonassPanel},
                                                       {u"logo1", &m_logo1},
                                                       {u"logo2", &m_logo2},
                                                   }))
        return control;
    // "progressBar1".."progressBar12", "progressBar1_glo".., "lp1".., "lp1glo"..
    for (i32 i = 0; i < kBars; i++)
    {
        CStr bar;
        bar.Format(u"progressBar%d", i + 1);
        if (name == bar)
            return &m_bars[i];
        if (name == bar + u"_glo")
            return &m_glonassBars[i];
        CStr number;
        number.Format(u"lp%d", i + 1);
        if (name == number)
            return &m_numbers[i];
        if (name == number + u"glo")
            return &m_glonassNumbers[i];
    }
    return nullptr;
}

void CGpsTestDialog::SetCommText(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    m_commLabel.SetText(text);
}

void CGpsTestDialog::OnSkinLoaded()
{
    for (CPicture* logo : {&m_logo1, &m_logo2})
    {
        if (logo->IsVisible())
            logo->SetVisible(false);
    }
    // The text of the state held now: after a skin reload a connected
    // receiver still shows as connected.
    if (m_connectionState == 3)
        SetCommText(m_glonassEnabled ? u"dlg_gpstest_glo_connected" : u"dlg_gpstest_connected");
    else
        SetCommText(u"dlg_gpstest_disconnected");
}

void CGpsTestDialog::OnShow()
{
    RunCommand(CStr(u"StopSimulation"));
    SetConnectionState(0);
    if (m_glonassPanel.IsVisible() != m_glonassEnabled)
        m_glonassPanel.SetVisible(m_glonassEnabled);
    if (m_glonassEnabled)
    {
        CStr title(u"dlg_gpsglotest_title");
        TranslateText(title);
        m_title.SetText(title);
    }
}

void CGpsTestDialog::SetConnectionState(int state)
{
    if (state == m_connectionState)
        return;
    m_connectionState = state;
    switch (state)
    {
    case 1:
    case 2:
        SetCommText(u"dlg_gpstest_disconnected");
        break;
    case 3:
        SetCommText(m_glonassEnabled ? u"dlg_gpstest_glo_connected" : u"dlg_gpstest_connected");
        break;
    default:
        ResetDisplay();
        SetCommText(u"dlg_gpstest_disconnected");
        break;
    }
}

void CGpsTestDialog::FillBars(std::array<CProgressBar, kBars>& bars, std::array<CLabel, kBars>& numbers,
                              const CGpsFix& fix, const char16_t* fixImage, const char16_t* noFixImage)
{
    auto satellite = fix.satsInView.begin();
    const CStr image(fix.fixType != 0 ? fixImage : noFixImage);
    for (i32 i = 0; i < kBars; i++)
    {
        bars[i].SetImage(CStr(u"_pgb_bar"), image);
        if (satellite != fix.satsInView.end())
        {
            SetBar(bars[i], std::min<i32>(satellite->second.snr, 100));
            CStr number;
            number.Format(u"%2d", satellite->first);
            numbers[i].SetText(number);
            ++satellite;
        }
        else
        {
            SetBar(bars[i], 0);
            numbers[i].SetText(CStr());
        }
        bars[i].Invalidate(/*onlyIfShown=*/true);
    }
}

void CGpsTestDialog::UpdateGps(const CGpsFix& fix)
{
    if (!IsShown())
        return;
    if (fix.Has(FIX_TIME))
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        SecondsToDate(static_cast<int64_t>(fix.time), year, month, day, hour, minute, second);
        CStr text;
        if (fix.Has(FIX_DATE))
            text.Format(u"GMT %02d:%02d:%02d %d.%d.%02d", hour, minute, second, day, month, year % 100);
        else
            text.Format(u"GMT %02d:%02d:%02d", hour, minute, second);
        m_gmt.SetText(text);
    }
    FillBars(m_bars, m_numbers, fix, u"prog_fix", u"prog_nofix");
    if (fix.Has(FIX_POSITION | FIX_TYPE | FIX_SPEED) && fix.fixType != 0)
    {
        SetEditText(m_lat, Formatted(u"%0.4lf", static_cast<double>(fix.latitude)));
        SetEditText(m_lon, Formatted(u"%0.4lf", static_cast<double>(fix.longitude)));
        SetEditText(m_alt, Formatted(u"%0.1lf m", static_cast<double>(fix.altitude)));
        SetEditText(m_azi, Formatted(u"%0.1lf\u00B0", static_cast<double>(fix.course)));
    }
    else
    {
        ClearPositionTexts(!fix.Has(FIX_TIME));
    }
    {
        plat::CsLock lock(m_lock);
        m_gpsFix = fix;
    }
    m_dirty = true;
}

void CGpsTestDialog::UpdateGlonass(const CGpsFix& fix)
{
    if (!IsShown() || !m_glonassEnabled)
        return;
    FillBars(m_glonassBars, m_glonassNumbers, fix, u"prog_glo_fix", u"prog_glo_nofix");
    {
        plat::CsLock lock(m_lock);
        m_glonassFix = fix;
    }
    m_dirty = true;
}

void CGpsTestDialog::ClearPositionTexts(bool withTime)
{
    for (CEdit* edit : {&m_lat, &m_lon, &m_alt, &m_azi})
        SetEditText(*edit, CStr(u"???"));
    if (withTime)
        m_gmt.SetText(CStr(u"GMT ??:??:??"));
}

void CGpsTestDialog::ResetDisplay()
{
    bool reset = false;
    {
        plat::CsLock lock(m_lock);
        reset = m_gpsFix.satsInView.empty() && m_glonassFix.satsInView.empty();
    }
    if (reset && m_lat.GetText() == u"???")
        return;
    for (i32 i = 0; i < kBars; i++)
    {
        SetBar(m_bars[i], 0);
        SetBar(m_glonassBars[i], 0);
        m_numbers[i].SetText(CStr());
        m_glonassNumbers[i].SetText(CStr());
    }
    {
        plat::CsLock lock(m_lock);
        m_gpsFix.satsInView.clear();
        m_glonassFix.satsInView.clear();
    }
    DrawSkyDiagram();
    ClearPositionTexts(true);
}

void CGpsTestDialog::OnTick(u32)
{
    if (GetTopDialog() != this || !m_dirty)
        return;
    const u32 now = plat::TickMs();
    if (now - m_lastDrawTick <= kRedrawMs)
        return;
    m_lastDrawTick = now;
    DrawSkyDiagram();
    m_dirty = false;
}

void DrawSkyDots(CPixelBuffer& buffer, const std::vector<SkyDot>& gps, const std::vector<SkyDot>& glonass)
{
    const i32 w = buffer.GetWidth();
    const i32 cx = w / 2;
    const i32 cy = buffer.GetHeight() / 2;
    const SkyDiagramGeometry g = SkyGeometryFor(w);
    const i32 d = g.dotRadius;
    auto drawDots = [&](const std::vector<SkyDot>& dots, u32 fill, u32 outline) {
        for (const SkyDot& dot : dots)
        {
            i32 dx = 0;
            i32 dy = 0;
            SkyPolarToXY(dot.info.azimuth, dot.info.elevation, g.horizonRadius, dx, dy);
            const i32 x = cx + dx;
            const i32 y = cy + dy;
            buffer.FillCircle(x, y, d, fill);
            buffer.DrawCircle(x, y, d - 1, outline);
            buffer.DrawCircle(x, y, d, outline);
            CStr number;
            number.Format(u"%2d", dot.number);
            buffer.DrawText(x - d, y + d / 2, number, outline, d, 2 * d);
        }
    };
    drawDots(gps, CGpsTestDialog::kGpsFill, CGpsTestDialog::kGpsOutline);
    drawDots(glonass, CGpsTestDialog::kGlonassFill, CGpsTestDialog::kGlonassOutline);
}

CImage* SkyImageOf(const CPixelBuffer& buffer, CGraphics* owner)
{
    const i32 w = buffer.GetWidth();
    const i32 h = buffer.GetHeight();
    if (w <= 0 || h <= 0)
        return nullptr;
    // Opaque pixels into a palette image.
    auto pixels = std::make_unique<u32[]>(static_cast<size_t>(w) * static_cast<size_t>(h));
    const std::vector<u32>& source = buffer.Pixels();
    for (size_t i = 0; i < source.size(); i++)
        pixels[i] = 0xFF000000u | source[i];
    CImage* image = new CImage(owner, w, h);
    if (!QuantizeImageToPalette(image, w, h, std::move(pixels)))
    {
        image->Release();
        return nullptr;
    }
    return image;
}

void CGpsTestDialog::DrawSkyDiagram()
{
    const CRect client = m_satDiagram.GetClientRect();
    const i32 w = std::max<i32>(0, static_cast<i32>(client.Width()));
    const i32 h = std::max<i32>(0, static_cast<i32>(client.Height()));
    m_drawCount++;
    if (w <= 0 || h <= 0)
        return;
    std::vector<SkyDot> gps;
    std::vector<SkyDot> glonass;
    {
        plat::CsLock lock(m_lock);
        CopySatellites(m_gpsFix, gps);
        if (m_glonassEnabled)
            CopySatellites(m_glonassFix, glonass);
    }
    CPixelBuffer buffer(w, h);
    DrawSkyDots(buffer, gps, glonass);
    CGraphics* graphics = GraphicsOf(m_satDiagram);
    CImage* image = SkyImageOf(buffer, graphics ? graphics : &CGraphics::Instance());
    if (!image)
        return;
    auto entry = std::make_unique<CImageEntry>();
    entry->AddPiece(image, 0, CRect{0, 0, w, h});
    m_satDiagram.AddImage(CStr(u"contents"), std::move(entry));
    m_satDiagram.Invalidate(/*onlyIfShown=*/true);
}
