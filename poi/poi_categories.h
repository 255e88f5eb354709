// The user's switches per point-of-interest category: shown on the map,
// marked for a proximity sound, the alert range and the alert sound, kept
// apart for the normal (0) and the tourism (1) mode in the "poidlg"
// configuration variables.
//
// The categories are not stored in the program: a rebuild reads them from the
// loaded texts, whose category names have the ids "$poi_" + code, sorts them
// by name and writes "poidlg.poiNames" and the current mode's flag list side
// by side. Each flag word carries its category's code, so the switches of a
// category survive a rebuild (a language change re-sorts the names); the
// range and sound lists, parallel to the names by index, are carried by code
// in the same way.
//
// CPoiCategories is one object the application owns; the category list
// dialog (CPoiAlertListDialog) fronts its operations, which also run while
// the dialog is closed. The mode is held here, with a process-wide copy that
// readers outside (GetPoiCategoryMode) use.
//
// Main thread only; no locks.
#pragma once

#include "core/cvar.h"
#include "core/str.h"
#include "core/types.h"

#include <map>
#include <vector>

class CStyleSheet;

// The category flag word.
constexpr u32 kPoiFlagCodeMask = 0x1FFFFFFF; // the category code (0 to 9999 after a rebuild)
constexpr u32 kPoiFlagShown = 0x20000000;    // shown on the map
constexpr u32 kPoiFlagAudible = 0x40000000;  // a proximity sound is wanted
constexpr u32 kPoiFlagCategory = 0x80000000; // built from the text table

// The range and sound a category gets when it has none yet.
constexpr i32 kPoiDefaultRange = 200;
constexpr i32 kPoiDefaultSound = 0;

extern CStringListCVar g_poiNames;            // "poidlg.poiNames"
extern CIntListCVar g_poiFlags;               // "poidlg.poiFlags", normal mode
extern CIntListCVar g_poiFlagsTourism;        // "poidlg.poiFlagsTourism"
extern CIntListCVar g_poiAudibleRanges;       // "poidlg.audibleRanges"
extern CIntListCVar g_poiAudibleRangesTourism; // "poidlg.audibleRangesTourism"
extern CIntListCVar g_poiVoices;              // "poidlg.poiVoices"
extern CIntListCVar g_poiVoicesTourism;       // "poidlg.poiVoicesTourism"

// The process-wide copy of the category mode (0 normal, 1 tourism).
u32 GetPoiCategoryMode();

class CPoiCategories
{
public:
    CPoiCategories() = default;
    CPoiCategories(const CPoiCategories&) = delete;
    CPoiCategories& operator=(const CPoiCategories&) = delete;

    u32 GetMode() const { return m_mode; }

    // Rebuilds the names and the current mode's flags from the texts.
    void RebuildCategories();
    // Start-up, with the application type: a first start (no names yet)
    // shows the default categories, all silent.
    void InitCategories(i32 mode);
    // The default switches for every category of the mode (-1: the current).
    void ResetToDefaults(i32 mode);
    // Switches to mode 0 or 1 and rebuilds; false (and nothing done) when it
    // is the current mode already or not a mode.
    bool SetTourismMode(i32 mode);
    // The codes of the categories shown in the current mode, in list order.
    void GetVisibleCategories(std::vector<u32>& codes) const;

    // Records, for every category of "poidlg.poiFlags", the icon file that
    // the map style gives it ("point" records; the application passes the
    // day 2-D style once it is loaded).
    void RecordIcons(const CStyleSheet& sheet);
    // Rewrites an image name "$" + code to the path of that category's style
    // icon ("/" + file name); false (name kept) for anything else.
    bool ResolveIconName(CStr& name) const;

    // The lists of a mode, and of the current one.
    static CIntListCVar& FlagsOf(u32 mode) { return mode == 1 ? g_poiFlagsTourism : g_poiFlags; }
    static CIntListCVar& RangesOf(u32 mode) { return mode == 1 ? g_poiAudibleRangesTourism : g_poiAudibleRanges; }
    static CIntListCVar& VoicesOf(u32 mode) { return mode == 1 ? g_poiVoicesTourism : g_poiVoices; }
    CIntListCVar& Flags() const { return FlagsOf(m_mode); }
    CIntListCVar& Ranges() const { return RangesOf(m_mode); }
    CIntListCVar& Voices() const { return VoicesOf(m_mode); }

private:
    // Stores 0 or 1 here and in the process-wide copy; -1 keeps the mode.
    void StoreMode(i32 mode);
    // Rewrites every category entry of the current mode's flags: bit 31, the
    // code, and bit 29 for the listed codes.
    void ApplyDefaults(const u32* shown, size_t count);

    u32 m_mode = 0;
    std::map<u32, CStr> m_iconFiles;
    // The mode whose flag list "poidlg.poiNames" follows since the last
    // rebuild in this run; -1 before the first.
    i32 m_namesMode = -1;
};
