// What the map renderer uses of the map scene and view, which sit above it:
// the view camera, the icon cache with its text textures, the label glyph
// cache and the drawing style. The scene's classes implement these
// interfaces; tests give their own.
//
// Here: IViewCamera, IIconCache, ILabelGlyphCache (the process-wide hook
// installed with SetLabelGlyphCache), IStyleSheet with the overlay groups
// ("map-points", "nav-target", "ruler", "mapbar", "recording", "battery"
// ...), and UnpackCellPoints: cell points unpacked through the scene's grids
// (SetCellPointUnpacker). A scene point of an overlay that does not project
// in front of the eye ends that overlay; an image the icon cache cannot give
// draws no quad.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

// The camera of the map view: the points of the look-at transform and the
// viewing geometry the frames draw with. Points are in scene units.
class IViewCamera
{
public:
    virtual ~IViewCamera() = default;

    virtual const CVector3& GetEye() const = 0;
    virtual const CVector3& GetTarget() const = 0;
    virtual const CVector3& GetUp() const = 0;
    // The vertical vector of the ground (the normal of the ground plane).
    virtual const CVector3& GetGroundVertical() const = 0;
    // Where the vehicle stands (the destination line starts there) and the
    // point its arrow points towards.
    virtual const CVector3& GetVehiclePoint() const = 0;
    virtual const CVector3& GetDirectionPoint() const = 0;
    // The four corners c0..c3 of the view on the ground.
    virtual const CVector3* GetGroundCorners() const = 0;
    // 1: three-dimensional, 0: two-dimensional.
    virtual u32 GetMode() const = 0;
    // Set while the view follows the vehicle.
    virtual bool IsCentred() const = 0;
    // The eye distance in scene units (limited in the three-dimensional mode).
    virtual CFixed GetEyeDistance() const = 0;
    // Rebuilds the view (eye, target, up, frustum, ground corners) for the
    // camera's current centre, distance, tilt and rotation.
    virtual void SetupView() {}
};

// A text rendered into a texture: the texture and the corners of the text
// in it.
struct TextTexture
{
    u32 textureId = 0;
    CFixed s0;
    CFixed t0;
    CFixed s1;
    CFixed t1;
    // A texture shared by many texts is reused once it is full: its
    // generation counts the reuses, so a holder of older corners sees that
    // they may now show another text (0 where the texture is never reused).
    u32 generation = 0;
};

// The icon cache of the current style: textures of icon images and of texts.
class IIconCache
{
public:
    virtual ~IIconCache() = default;

    // The texture of an image, loaded and uploaded on first use; -1 when it
    // cannot be loaded. sizeOut, when given, receives the icon's size in
    // pixels.
    virtual i32 GetIconTexture(const CStr& imageName, i32* sizeOut) = 0;
    // A text in a face and pixel size, plain or raised, as a texture; false
    // when it cannot be made.
    virtual bool GetTextTexture(const CStr& text, const CStr& fontName, i32 size, bool raised, TextTexture& out) = 0;
};

// Groups of the style file that the overlays read, one field per attribute.
// Colours are 0x00BBGGRR (the file's RRGGBB), sizes CFixed, images names for
// the icon cache.

// "map-points" (the measuring marks and the info bar) and "nav-target" (the
// destination): an icon, the line to it and a text box.
struct PointsStyle
{
    CStr fileName;               // "file-name": the icon
    u32 color = 0x00FFFFFF;      // tint of the icon
    u32 lineColor = 0;
    u32 textColor = 0;
    u32 backColor = 0;
    CFixed size;                 // half width of the icon, pixels
    CFixed alpha;
    CFixed height;               // text height, pixels
    CFixed width;                // line width per unit of eye distance x 0.004
};

// "ruler": the scale bar and the boxes of the track colour legend.
struct RulerStyle
{
    u32 textColor = 0;
    u32 textBorderColor = 0;
    u32 borderColor = 0;
    u32 blackColor = 0;
    u32 whiteColor = 0x00FFFFFF;
};

// "mapbar": the images of the info bar's number boxes.
struct MapBarStyle
{
    CStr distance;
    CStr speed;
    CStr elevation;
};

// "recording": the track recording icon, its size in units of the view's
// height.
struct RecordingStyle
{
    CStr runningIcon;
    CStr pausedIcon;
    CFixed size;
};

// "gps-arrow": the vehicle arrow, its picture tinted with the colour; its
// size in pixels, which the frames multiply by the eye distance.
struct GpsArrowStyle
{
    u32 color = 0;
    CFixed size;
    CStr fileName;
};

// "battery": the images of the battery icon by charge.
struct BatteryStyle
{
    CStr full;
    CStr high;
    CStr medium;
    CStr low;
    CStr empty;
    CStr acon;                   // on external power
};

// The drawing style of the frame: the values the renderer reads of it.
class IStyleSheet
{
public:
    virtual ~IStyleSheet() = default;

    // Non-zero in night mode.
    virtual u32 GetNightMode() const = 0;
    // "background": "color" and "under-color", 0x00BBGGRR.
    virtual u32 GetBackgroundColor() const = 0;
    virtual u32 GetUnderColor() const = 0;

    virtual const PointsStyle& GetMapPoints() const = 0;
    virtual const PointsStyle& GetNavTarget() const = 0;
    // "gps-arrow": the vehicle arrow.
    virtual const GpsArrowStyle& GetGpsArrow() const = 0;
    // "cursor" "file-name": the picture of the centre cursor.
    virtual const CStr& GetCursorFile() const = 0;
    // "track" "width": the recorded track's line width, per unit of eye
    // distance as the track pass scales it.
    virtual CFixed GetTrackWidth() const = 0;
    // "highlight" "event-color" and "event-outline-color": the route line's
    // inner and outer colours.
    virtual u32 GetEventColor() const = 0;
    virtual u32 GetEventOutlineColor() const = 0;
    virtual const RulerStyle& GetRuler() const = 0;
    virtual const MapBarStyle& GetMapBar() const = 0;
    virtual const RecordingStyle& GetRecording() const = 0;
    // "screenlock" "lock-icon".
    virtual const CStr& GetLockIcon() const = 0;
    virtual const BatteryStyle& GetBattery() const = 0;
};

// One character of the label face as a texture: a tile of 32 x 32 texels
// whose left columns hold the glyph (its baseline near the bottom), and the
// advance in whole pixels.
struct LabelGlyph
{
    u32 textureId = 0;
    i32 advance = 0;
    i32 width = 0;
};

// The process-wide cache of label glyph textures, one per character, made on
// first use. It never fails for a character (a glyph it cannot render is a
// record of zeros).
class ILabelGlyphCache
{
public:
    virtual ~ILabelGlyphCache() = default;

    virtual LabelGlyph GetLabelGlyph(u16 character) = 0;
};

// The map scene installs its glyph cache at start-up (null removes it). Main
// thread only, like the drawing that reads it.
void SetLabelGlyphCache(ILabelGlyphCache* cache);
// The glyph of a character from the installed cache; zeros without one.
LabelGlyph GetLabelGlyph(u16 character);

struct PackedPoint;

// How the cell pass turns the packed points of a cell item into scene points.
// The grids that the points name belong to the scene's cell grid table,
// which fills this in when the program starts.
using CellPointUnpacker = void (*)(const PackedPoint* points, u32 count, CVector3* out);
void SetCellPointUnpacker(CellPointUnpacker unpacker);
// count points into out; false, writing nothing, while no unpacker is set.
bool UnpackCellPoints(const PackedPoint* points, u32 count, CVector3* out);
