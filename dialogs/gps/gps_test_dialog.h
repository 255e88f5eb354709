// The GPS status screen (CGpsTestDialog, skin "gps_test"): whether the
// receiver is connected, the signal of up to twelve GPS and twelve GLONASS
// satellites as bars with their numbers, a sky diagram of the satellites in
// view, the UTC time and date, and the position, altitude and course.
//
// Fed from three places, all on the main thread: the application's position
// listener hands each fix over (UpdateGps, UpdateGlonass); the tick passes the
// current reader's connection state every frame (SetConnectionState); the
// dialog manager's tick redraws the sky diagram at most once a second while
// the screen is on top and a fix came. The lock guards only the two stored
// fixes, which DrawSkyDiagram copies under it.
#pragma once

#include "gps/gps_fix.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/label.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"
#include "platform/sync.h"

#include <array>
#include <vector>

// The sky diagram's sizes for a picture width: the dot radius, the margin and
// the horizon's radius.
struct SkyDiagramGeometry
{
    i32 dotRadius = 0;
    i32 margin = 0;
    i32 horizonRadius = 0;
};
SkyDiagramGeometry SkyGeometryFor(i32 width);

// The offset from the centre of a satellite at azimuth and elevation (whole
// degrees) on a horizon of radius R: north up, east right, truncated.
void SkyPolarToXY(i32 azimuth, i32 elevation, i32 radius, i32& dx, i32& dy);

// One satellite of the sky diagram.
struct SkyDot
{
    i32 number = 0;
    GpsSatInfo info;
};
class CGraphics;
class CImage;
class CPixelBuffer;
// Draws the satellites of both systems onto the buffer (white before): a
// filled, outlined dot per satellite with its number, GPS first.
void DrawSkyDots(CPixelBuffer& buffer, const std::vector<SkyDot>& gps, const std::vector<SkyDot>& glonass);
// The buffer's pixels as a palette image of the owner; null when it cannot be made.
CImage* SkyImageOf(const CPixelBuffer& buffer, CGraphics* owner);

class CGpsTestDialog : public CDialog
{
public:
    static constexpr i32 kBars = 12;
    static constexpr u32 kRedrawMs = 1000;
    // Colours of the diagram (0xRRGGBB).
    static constexpr u32 kBackground = 0xFFFFFF;
    static constexpr u32 kGpsFill = 0x7BC2F7;
    static constexpr u32 kGpsOutline = 0x4F7D9F;
    static constexpr u32 kGlonassFill = 0x72BF33;
    static constexpr u32 kGlonassOutline = 0x4C7F22;

    CGpsTestDialog();
    ~CGpsTestDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    void OnSkinLoaded() override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;

    void UpdateGps(const CGpsFix& fix);
    void UpdateGlonass(const CGpsFix& fix);
    // The reader's state: 0 none, 1 connecting, 2 connected, 3 valid data.
    void SetConnectionState(int state);
    void ResetDisplay();
    void ClearPositionTexts(bool withTime);
    void DrawSkyDiagram();

    // Set at start-up from [application] "glonassEnabled".
    bool m_glonassEnabled = false;

    int GetConnectionState() const { return m_connectionState; }
    bool IsDirty() const { return m_dirty; }
    u32 GetLastDrawTick() const { return m_lastDrawTick; }
    // How many times the diagram was drawn.
    u32 GetDrawCount() const { return m_drawCount; }

    CButton m_okButton;
    std::array<CProgressBar, kBars> m_bars;
    std::array<CProgressBar, kBars> m_glonassBars;
    CLabel m_commLabel;
    CLabel m_latLabel;
    CLabel m_lonLabel;
    CLabel m_altLabel;
    CLabel m_aziLabel;
    CLabel m_gmt;
    CEdit m_lat;
    CEdit m_lon;
    CEdit m_alt;
    CEdit m_azi;
    CLabel m_title;
    CPicture m_satDiagram;
    CPanel m_gpsPanel;
    CPanel m_glonassPanel;
    std::array<CLabel, kBars> m_numbers;
    std::array<CLabel, kBars> m_glonassNumbers;
    CPicture m_logo1;
    CPicture m_logo2;

private:
    // The bars and numbers of one system from a fix's satellites.
    void FillBars(std::array<CProgressBar, kBars>& bars, std::array<CLabel, kBars>& numbers, const CGpsFix& fix,
                  const char16_t* fixImage, const char16_t* noFixImage);
    void SetCommText(const char16_t* id);

    u32 m_lastDrawTick = 0;
    int m_connectionState = 0;
    bool m_dirty = false;
    u32 m_drawCount = 0;
    CGpsFix m_gpsFix;
    CGpsFix m_glonassFix;
    plat::CriticalSection m_lock;
};
