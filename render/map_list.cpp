// The raster map list drawn over the map: a column of translucent rows, one
// per raster map (or per level of the open map), then "<=>" and the vector
// maps row. Rows are laid out in list coordinates, viewport fractions from
// the top-left corner moved in by the margin.
//
// Here: DrawMapList, HitTestMapList, SelectMapListRow: at most 9 item rows,
// then "<=>" and m_vectorMapsText.
#include "mapdata/raster_map.h"
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "render/texture_manager.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"

#include <algorithm>

namespace
{
constexpr CFixed kMargin = CFixed(0.02);
constexpr CFixed kRowWidth = CFixed(0.96);
constexpr CFixed kRowHeight = CFixed(0.1);
// Row height plus a gap of 0.01, so with the margin row 0 spans 0.02 to 0.12 of the window height
// and row 1 spans 0.13 to 0.23.
constexpr CFixed kRowStep = CFixed(0.11);
constexpr CFixed kSelectedAlpha = CFixed::FromInt(1);
constexpr CFixed kRowAlpha = CFixed(0.3);
constexpr u32 kRowBackground = 0x000000;
constexpr RgbaColor kItemText{255, 255, 255, 255};
constexpr RgbaColor kExtraText{0x80, 0xFF, 0x80, 255};

// The integer part, rounding toward zero.
i32 IntegerPart(CFixed v)
{
    // Division, not a shift: a shift would round a negative offset down, turning -1.5 into -2
    // instead of -1.
    return static_cast<i32>(v.raw / (int64_t{1} << 32));
}

CFixed RowTop(u32 visibleRow)
{
    return kRowStep * CFixed::FromInt(static_cast<i32>(visibleRow));
}
} // namespace

u32 CTextureManager::ListItemCount() const
{
    const size_t n = m_listShowsMaps ? m_mapList.size() : m_levelCount;
    return static_cast<u32>(std::min<size_t>(n, kMaxListItems));
}

bool CTextureManager::IsListRowHidden(u32 row) const
{
    // The bound keeps the two extra rows visible and stops their indices from being tested as
    // raster levels.
    return !m_listShowsMaps && row < ListItemCount() && !IsInsideRasterMap(static_cast<i32>(row));
}

CStr CTextureManager::RowText(u32 row) const
{
    const u32 n = ListItemCount();
    // With three items, rows 0 to 2 are the items, 3 is "<=>" and 4 the vector maps row.
    if (row == n)
        return u"<=>";
    if (row > n)
        return m_vectorMapsText;
    if (m_listShowsMaps)
        return m_mapList[row].displayCode;
    const CRasterLevel* level = m_db ? m_db->GetLevel(row) : nullptr;
    return level ? level->GetName() : CStr();
}

// Changes the modelview without restoring it, so the caller must push identity matrices first and
// pop them afterwards.
void CTextureManager::DrawMapList(CFixed aspectRatio)
{
    SglSurface* surface = g_sglContext.surface;
    const bool haveMatrix = g_sglContext.currentMatrix != nullptr && surface;
    u8 savedInvert = 0;
    if (haveMatrix)
    {
        savedInvert = surface->invertLuminance;
        surface->invertLuminance = 255;
    }
    else
        SglSetError(GL_INVALID_OPERATION);

    const u32 n = ListItemCount();
    const u32 rows = n + 2;
    m_rowCount = rows;
    m_rowShown.assign(rows, 1);
    // A pending row overrides the selection for this draw; -1 means none is pending.
    if (m_pendingRow != -1 && m_pendingRow < static_cast<i32>(rows))
        m_selectedRow = m_pendingRow;

    // List point (x, y) to (2 (x + margin) - 1, 1 - 2 (y + margin)).
    const CFixed one = CFixed::FromInt(1);
    // The last call acts on a point first: margin, doubling, shift, then the flip of y. List point
    // (0, 0) lands at (-0.96, 0.96).
    SglMatrixMode(GL_MODELVIEW);
    SglScale(one, -one, one);
    SglTranslate(-one, -one, CFixed());
    SglScale(CFixed::FromInt(2), CFixed::FromInt(2), one);
    SglTranslate(kMargin, kMargin, CFixed());

    // Texts are drawn with the width scaled by 1 / aspect ratio (16.16).
    i32 condense = 0x10000;
    // A ratio of 2 gives 0x8000, half width. A ratio of zero or less skips the division and keeps
    // full width.
    if (aspectRatio.raw > 0)
        condense = static_cast<i32>(std::clamp<int64_t>((one / aspectRatio).raw >> 16, 1, 0x7fffffff));
    const i32 width = m_pRenderer ? m_pRenderer->m_windowWidth : 0;
    const i32 height = m_pRenderer ? m_pRenderer->m_windowHeight : 0;

    u32 hidden = 0;
    for (u32 i = 0; i < rows; ++i)
    {
        if (IsListRowHidden(i))
        {
            m_rowShown[i] = 0;
            ++hidden;
            // A pending selection on a hidden row moves down one; as the loop then visits that
            // row, it passes over a run of hidden rows and stops at "<=>" at the latest.
            if (m_pendingRow != -1 && m_selectedRow == static_cast<i32>(i) &&
                m_selectedRow < static_cast<i32>(rows) - 1)
                m_selectedRow = static_cast<i32>(i) + 1;
            continue;
        }
        // Subtracting the hidden rows above closes the gaps they would leave.
        const u32 v = i - hidden;
        const CFixed top = RowTop(v);
        SetColorRGB(kRowBackground, m_selectedRow == static_cast<i32>(i) ? kSelectedAlpha : kRowAlpha);
        DrawRect(CFixed(), top, kRowWidth, top + kRowHeight);

        if (m_pRenderer)
        {
            const CStr text = RowText(i);
            m_pRenderer->SetTextFont(IntegerPart(kRowHeight * CFixed::FromInt(height)), /*bold=*/false,
                                     /*outline=*/true);
            const i32 textWidth = m_pRenderer->GetTextWidth(text, condense);
            // Centres the text: in an 800-pixel window the row is about 768 wide, so a 200-pixel
            // text has 284 free on each side and starts near x = 300. A text wider than the row
            // makes this negative and sticks out equally on both sides.
            CFixed free = kRowWidth * CFixed::FromInt(width) - CFixed::FromInt(textWidth);
            free.raw /= 2;
            const i32 x = IntegerPart(kMargin * CFixed::FromInt(width) + free);
            const i32 y = IntegerPart((kMargin + top) * CFixed::FromInt(height));
            m_pRenderer->DrawText(x, y, text, i < n ? kItemText : kExtraText, condense);
        }
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
        SglDisable(GL_TEXTURE_2D);
    }

    m_rowCount -= hidden;
    if (m_pendingRow != -1)
    {
        m_selectedVisibleRow = m_pendingRow;
        // The request is used once, so later draws keep whatever a hit test or row selection has
        // set.
        m_pendingRow = -1;
    }
    if (haveMatrix)
        surface->invertLuminance = savedInvert;
}

// Takes window fractions, margin included. The selection is cleared first, so a miss leaves both
// indices at -1.
void CTextureManager::HitTestMapList(CFixed x, CFixed y)
{
    m_selectedRow = -1;
    m_selectedVisibleRow = -1;
    if (x < kMargin || x >= kMargin + kRowWidth)
        return;
    const u32 rows = ListItemCount() + 2;
    u32 hidden = 0;
    for (u32 i = 0; i < rows; ++i)
    {
        if (IsListRowHidden(i))
        {
            ++hidden;
            continue;
        }
        const u32 v = i - hidden;
        const CFixed top = kMargin + RowTop(v);
        // The bottom edge is excluded and the gaps belong to no row: y = 0.125 misses, y = 0.14
        // hits visible row 1.
        if (top <= y && y < top + kRowHeight)
        {
            m_selectedRow = static_cast<i32>(i);
            m_selectedVisibleRow = static_cast<i32>(v);
            return;
        }
    }
}

// Here n counts shown rows only, using the flags left by the last DrawMapList. With flags 0, 1, 0,
// 1, 1, n = 1 selects row 3. A negative n or one past the last shown row leaves the selection
// unchanged.
void CTextureManager::SelectMapListRow(i32 n)
{
    if (n < 0)
        return;
    i32 shown = 0;
    for (size_t i = 0; i < m_rowShown.size(); ++i)
    {
        if (m_rowShown[i] != 1)
            continue;
        if (shown == n)
        {
            m_selectedVisibleRow = n;
            m_selectedRow = static_cast<i32>(i);
            return;
        }
        ++shown;
    }
}
