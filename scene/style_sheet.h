// The drawing style of the map: road and area colours and widths, label
// styles, icons of points of interest, and the look of the vehicle arrow,
// the on-map buttons and the indicators, read from one XML style file
// ("/day_settings3d.xml", "/day_settings2d.xml", "/night_settings3d.xml",
// "/night_settings2d.xml"). The map view keeps a sheet per camera mode; the
// renderer reads it through IStyleSheet, the scene's builders and the
// generator's conversion read the tables and groups directly.
//
// File format: every start tag of a known name (nesting does not matter)
// sets one group of the sheet, or adds one record to a table keyed by its
// "id" (the first record of an id stays). An element whose attribute count
// does not fit its name is skipped whole, as are unknown elements and
// attributes. Colours are written RRGGBB and stored 0x00BBGGRR; numbers are
// read in the "C" form. Widths in metres ("line", "railroads", the
// "highlight" width) are stored in scene units (metres / 4096), and the
// "size" and "frame-size" of "text" styles grow by a quarter when read.
//
// Here: CStyleSheet (the renderer's IStyleSheet, among its groups the
// vehicle arrow, cursor and track width the frames read): Load /
// LoadFromBytes, OnStartElement with the 37 element names and their
// attribute counts, keyed tables where the first id wins, single groups,
// ParseStyleColor / ParseStyleFixed / ParseStyleInteger, EnlargeForView,
// HasElement. A colour needs six characters and a fixed value must fit
// 32.32, else the attribute is skipped; a keyed element without "id" is
// skipped; a missing, empty, truncated or malformed file fails Load (1 or
// 4). The kit's files and icons are in data/engine
// (tools/mapstyle/make_styles.py, skinimg --map-icons); fuzz/style_sheet.cpp
// fuzzes the reader.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"
#include "render/scene_hooks.h"

#include <cstddef>
#include <map>
#include <vector>

// ---- Keyed records ----

// "line": a road class's outline and fill.
struct LineStyle
{
    u32 id = 0;
    u32 outerColor = 0;
    u32 innerColor = 0;
    CFixed outerWidth;    // scene units
    CFixed innerWidth;    // scene units
};

// "polygon": an area style.
struct AreaStyle
{
    u32 id = 0;
    u32 color = 0x00FFFFFF;
    CStr texture;         // image file name; empty for a plain fill
};

// "point": the icon of a point-of-interest category and where it sits.
struct IconStyleRecord
{
    CStr fileName{u"night_poi.png"};
    CFixed shiftX;
    CFixed shiftY;
    u32 id = 0;
};

// "text" and "border-text": a label style.
struct TextStyle
{
    u32 id = 0;
    u32 color = 0;
    u32 backColor = 0x00FFFFFF;
    CFixed height;
    CFixed frameSize;     // x 1.25 when read ("text" only)
    u32 frameColor = 0;
    CFixed size;          // x 1.25 when read ("text" only)
    CFixed alpha = CFixed::FromInt(1);
};

// "border": a border line's colour and width.
struct BorderStyle
{
    u32 id = 0;
    u32 color = 0x00FFFFFF;
    CFixed width;
};

// ---- Single groups (those the renderer reads are in render/scene_hooks.h) ----

// "file-info": which kind of sheet this is.
struct FileInfoStyle
{
    i32 nightMode = 0;
    i32 v3dMode = 0;
};

// "railroads": the two strips of a railway.
struct RailroadStyle
{
    u32 outerColor = 0x00FFFFFF;
    u32 innerColor = 0x00FFFFFF;
    CFixed outerWidth;    // scene units
    CFixed innerWidth;    // scene units
};

// "background": the map's clear colour and the colour under the map.
struct BackgroundStyle
{
    u32 color = 0;
    u32 underColor = 0;
};

// "highlight": the route line and the route's event colours.
struct HighlightStyle
{
    u32 color = 0;
    u32 bgColor = 0;
    CFixed width;         // scene units
    CFixed alpha;
    u32 eventColor = 0;
    u32 eventOutlineColor = 0;
};

// "direction-arrow" and "driving-ban": the one-way arrows and ban marks.
struct RoadMarkStyle
{
    u32 color = 0;
    i32 alpha = 0;
};

// "track": the recorded track's colours and width.
struct TrackStyle
{
    u32 lowColor = 0;
    u32 highColor = 0;
    CFixed width;
};

// "no-map": what is shown where there is no map.
struct NoMapStyle
{
    CStr fileName;
    u32 bgColor = 0;
    u32 textColor = 0;
    CFixed height;
};

// "speed" and "elevation": the number boxes' text.
struct TextColorsStyle
{
    u32 textColor = 0;
    u32 textBorderColor = 0;
};

// "progress": the progress bar.
struct ProgressStyle
{
    u32 color = 0;
    u32 bgColor = 0;
    u32 color2 = 0;
};

// "gprs": the connection indicator's images.
struct GprsStyle
{
    CStr data;
    CStr connected;
    CStr disconnected;
};

// "menu", "wholeRoute", "popup-btn", "alt-route": an on-map button.
struct MapButtonStyle
{
    u32 color = 0;
    CFixed size;
    CFixed alpha;
    CStr btnIcon;
    CStr btnIconPressed;  // "btnIcon_p"
};

// "traffic": the traffic state images.
struct TrafficStyle
{
    CStr green;
    CStr gray;
    CStr red;
    CStr yellow;
    u32 color = 0;
    CFixed size;
    CFixed alpha;
};

// "tmc": the traffic event markers.
struct TmcStyle
{
    CStr accident;
    CStr caution;
    CStr jam;
    CStr roadworks;
    u32 color = 0;
    CFixed size;
    CFixed alpha;
};

// "zoom": the zoom buttons, each normal, pressed ("_p") and disabled ("_d").
struct ZoomStyle
{
    CStr in, inPressed, inDisabled;
    CStr out, outPressed, outDisabled;
    CStr autoZoom, autoPressed, autoDisabled;
    u32 color = 0;
    CFixed size;
    CFixed alpha;
};

// Results of CStyleSheet::Load.
enum StyleLoadResult : int
{
    kStyleLoadOk = 0,
    kStyleLoadMissing = 1,      // the file is missing or cannot be read
    kStyleLoadNoParser = 2,
    kStyleLoadBadXml = 4,       // malformed, truncated or empty
};

// Value readers. A colour needs six characters (RRGGBB, read up to the first
// that is not a hexadecimal digit) and a fixed value must fit 32.32; false
// otherwise, and out is left alone.
bool ParseStyleColor(const CStr& text, u32& out);
bool ParseStyleFixed(const CStr& text, CFixed& out);
// A decimal integer up to the first other character, held to the i32 range.
i32 ParseStyleInteger(const CStr& text);

class CStyleSheet : public IStyleSheet
{
public:
    CStyleSheet();
    ~CStyleSheet() override = default;
    // Member-wise: the view keeps an unchanged copy of each loaded sheet.
    CStyleSheet(const CStyleSheet&) = default;
    CStyleSheet& operator=(const CStyleSheet&) = default;

    // Empties the line, area, icon and border tables and reads the file
    // through the virtual file system. Other fields keep their values, so a
    // sheet is loaded once, right after construction. On a malformed file
    // the sheet keeps what was read before the fault.
    int Load(const CStr& path);
    // The same from the file's bytes.
    int LoadFromBytes(const char* data, size_t size);
    // One start tag: its name and its attributes as name, value, name, ...
    void OnStartElement(const CStr& name, const std::vector<CStr>& attributes);

    // The map view's enlargement of the sheet it draws with: the text
    // styles' height, frame size and size by 1.4 x 1.25, those of the
    // bordered-text styles, the border widths and the highlight width by
    // that and 0.875 more.
    void EnlargeForView();

    // Whether an element of the name was taken (kept its attribute count).
    bool HasElement(const char16_t* name) const;

    // IStyleSheet
    u32 GetNightMode() const override { return static_cast<u32>(m_fileInfo.nightMode); }
    u32 GetBackgroundColor() const override { return m_background.color; }
    u32 GetUnderColor() const override { return m_background.underColor; }
    const PointsStyle& GetMapPoints() const override { return m_mapPoints; }
    const PointsStyle& GetNavTarget() const override { return m_navTarget; }
    const GpsArrowStyle& GetGpsArrow() const override { return m_gpsArrow; }
    const CStr& GetCursorFile() const override { return m_cursorFile; }
    CFixed GetTrackWidth() const override { return m_track.width; }
    u32 GetEventColor() const override { return m_highlight.eventColor; }
    u32 GetEventOutlineColor() const override { return m_highlight.eventOutlineColor; }
    const RulerStyle& GetRuler() const override { return m_ruler; }
    const MapBarStyle& GetMapBar() const override { return m_mapBar; }
    const RecordingStyle& GetRecording() const override { return m_recording; }
    const CStr& GetLockIcon() const override { return m_lockIcon; }
    const BatteryStyle& GetBattery() const override { return m_battery; }

    // Tables. The builders add the defaults of a missing id themselves.
    std::map<u32, LineStyle>& LineStyles() { return m_lines; }
    const std::map<u32, LineStyle>& LineStyles() const { return m_lines; }
    std::map<u32, AreaStyle>& AreaStyles() { return m_areas; }
    const std::map<u32, AreaStyle>& AreaStyles() const { return m_areas; }
    const std::map<u32, IconStyleRecord>& IconStyles() const { return m_icons; }
    std::map<u32, TextStyle>& TextStyles() { return m_texts; }
    const std::map<u32, TextStyle>& TextStyles() const { return m_texts; }
    const std::map<u32, TextStyle>& BorderTextStyles() const { return m_borderTexts; }
    const std::map<u32, BorderStyle>& BorderStyles() const { return m_borders; }
    // The record of an id, or null.
    const IconStyleRecord* FindIconStyle(u32 id) const;

    const FileInfoStyle& GetFileInfo() const { return m_fileInfo; }
    const RailroadStyle& GetRailroads() const { return m_railroads; }
    const BackgroundStyle& GetBackground() const { return m_background; }
    const HighlightStyle& GetHighlight() const { return m_highlight; }
    // The view's highlight-colour override.
    void SetHighlightColor(u32 color) { m_highlight.color = color; }
    CFixed GetIconSize() const { return m_iconSize; }
    const RoadMarkStyle& GetDirectionArrow() const { return m_directionArrow; }
    const RoadMarkStyle& GetDrivingBan() const { return m_drivingBan; }
    const CStr& GetDirectionFile() const { return m_directionFile; }
    const CStr& GetClickPointFile() const { return m_clickPointFile; }
    const TrackStyle& GetTrack() const { return m_track; }
    const NoMapStyle& GetNoMap() const { return m_noMap; }
    const TextColorsStyle& GetSpeed() const { return m_speed; }
    const TextColorsStyle& GetElevation() const { return m_elevation; }
    const ProgressStyle& GetProgress() const { return m_progress; }
    const GprsStyle& GetGprs() const { return m_gprs; }
    const MapButtonStyle& GetMenuButton() const { return m_menu; }
    const MapButtonStyle& GetWholeRouteButton() const { return m_wholeRoute; }
    const MapButtonStyle& GetPopupButton() const { return m_popupButton; }
    const MapButtonStyle& GetAltRouteButton() const { return m_altRoute; }
    const TrafficStyle& GetTraffic() const { return m_traffic; }
    const TmcStyle& GetTmc() const { return m_tmc; }
    const ZoomStyle& GetZoom() const { return m_zoom; }

    // Every image file name the sheet holds (groups and icon records), for
    // checks of a style's files.
    std::vector<CStr> GetFileNames() const;

private:
    FileInfoStyle m_fileInfo;
    std::map<u32, LineStyle> m_lines;
    std::map<u32, AreaStyle> m_areas;
    std::map<u32, IconStyleRecord> m_icons;
    std::map<u32, TextStyle> m_texts;
    std::map<u32, TextStyle> m_borderTexts;
    std::map<u32, BorderStyle> m_borders;
    RailroadStyle m_railroads;
    BackgroundStyle m_background;
    HighlightStyle m_highlight;
    CFixed m_iconSize;
    GpsArrowStyle m_gpsArrow;
    RoadMarkStyle m_directionArrow;
    RoadMarkStyle m_drivingBan;
    CStr m_directionFile;
    CStr m_cursorFile;
    CStr m_clickPointFile;
    CStr m_lockIcon;
    PointsStyle m_mapPoints;
    PointsStyle m_navTarget;
    RecordingStyle m_recording;
    TrackStyle m_track;
    NoMapStyle m_noMap;
    TextColorsStyle m_speed;
    TextColorsStyle m_elevation;
    RulerStyle m_ruler;
    ProgressStyle m_progress;
    GprsStyle m_gprs;
    BatteryStyle m_battery;
    MapBarStyle m_mapBar;
    MapButtonStyle m_menu;
    MapButtonStyle m_wholeRoute;
    MapButtonStyle m_popupButton;
    MapButtonStyle m_altRoute;
    TrafficStyle m_traffic;
    TmcStyle m_tmc;
    ZoomStyle m_zoom;
    u64 m_seenElements = 0;   // a bit per element name taken
};
