/*
 * Keeps one state byte per screen cell and answers box tests against them. Labels go through
 * PlaceBox and markers through TakeBox, and both turn a box into cells with the same Range, so
 * they meet in the same cells. Marks stay until the next Reset, which therefore has to come before
 * the first box of a build.
 */
#include "scene/label_grid.h"

#include "sgl/project.h"

#include <algorithm>

LabelGrid g_labelGrid;

void LabelGrid::Reset(i32 width, i32 height)
{
    const i32 columns = std::max(width, 0) / kCellPixels;
    const i32 rows = std::max(height, 0) / kCellPixels;
    if (columns == 0 || rows == 0)
    {
        Free();
        return;
    }
    if (columns == m_columns && rows == m_rows)
    {
        std::fill(m_cells.begin(), m_cells.end(), kFree);
        return;
    }
    Free();
    m_cells.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), kFree);
    m_columns = columns;
    m_rows = rows;
}

void LabelGrid::Free()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<u8>().swap(m_cells);
    m_columns = 0;
    m_rows = 0;
}

u32 LabelGrid::CountTaken() const
{
    return static_cast<u32>(m_cells.size() - static_cast<size_t>(std::count(m_cells.begin(), m_cells.end(), kFree)));
}

bool LabelGrid::Range(CFixed x0, CFixed y0, CFixed x1, CFixed y1, i32& c0, i32& c1, i32& r0, i32& r1) const
{
    c0 = std::max(CellOf(x0) - 1, 0);
    // The upper bounds are exclusive: x0 = 12 and x1 = 23 lie in cells 2 and 4, so c0 = 1, c1 = 5
    // and columns 1 to 4 are used.
    c1 = std::min(CellOf(x1) + 1, m_columns);
    r0 = std::max(CellOf(y0) - 1, 0);
    r1 = std::min(CellOf(y1) + 1, m_rows);
    return c0 <= c1 && r0 <= r1;
}

LabelGrid::BoxResult LabelGrid::PlaceBox(CFixed x0, CFixed y0, CFixed x1, CFixed y1)
{
    // Without cells nothing can be tested: every label passes.
    if (!HasArrays())
        return BoxResult::Placed;
    i32 c0, c1, r0, r1;
    if (!Range(x0, y0, x1, y1, c0, c1, r0, r1))
        return BoxResult::Outside;
    // The whole range is tested before any cell is taken, so a refused label leaves no marks
    // behind.
    for (i32 c = c0; c < c1; ++c)
        for (i32 r = r0; r < r1; ++r)
            if (IsTaken(c, r))
                return BoxResult::Taken;
    for (i32 c = c0; c < c1; ++c)
        for (i32 r = r0; r < r1; ++r)
            Take(c, r);
    return BoxResult::Placed;
}

bool LabelGrid::TouchesMarker(CFixed x0, CFixed y0, CFixed x1, CFixed y1) const
{
    i32 c0, c1, r0, r1;
    if (!HasArrays() || !Range(x0, y0, x1, y1, c0, c1, r0, r1))
        return false;
    for (i32 c = c0; c < c1; ++c)
        for (i32 r = r0; r < r1; ++r)
            if (IsMarker(c, r))
                return true;
    return false;
}

void LabelGrid::TakeBox(CFixed x0, CFixed y0, CFixed x1, CFixed y1)
{
    i32 c0, c1, r0, r1;
    if (!HasArrays() || !Range(x0, y0, x1, y1, c0, c1, r0, r1))
        return;
    for (i32 c = c0; c < c1; ++c)
        for (i32 r = r0; r < r1; ++r)
            m_cells[Index(c, r)] = kMarker;
}

void ResetLabelGrid()
{
    g_labelGrid.Reset(g_savedViewport[2], g_savedViewport[3]);
}

void FreeLabelGrid()
{
    g_labelGrid.Free();
}
