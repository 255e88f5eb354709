// The label grid: a coarse occupancy map of the screen with which the label
// builders declutter labels. The screen is cut into cells of 5 x 5 pixels of
// the saved viewport; a cell is free (0) or taken (1). A label whose box
// touches a taken cell is not shown in this build; a shown label takes its
// cells. One grid serves the whole process; every draw-list build starts by
// resetting it, so the labels placed first in a build block the later ones.
// A cell a marker took (TakeBox) is told apart from one a label took, so a
// road label a marker refuses can move along its road.
//
// Coordinates here are screen pixels counted from the viewport's left and
// top edges (y grows downward), as the builders lay labels out.
//
// Main thread only, like the builders.
//
// Here: LabelGrid (PlaceBox for labels, TakeBox for the markers labels keep
// clear of), g_labelGrid, ResetLabelGrid, FreeLabelGrid.
#pragma once

#include "core/fixed.h"
#include "core/types.h"

#include <cstddef>
#include <vector>

class LabelGrid
{
public:
    static constexpr i32 kCellPixels = 5;

    // Sizes the grid to a viewport of width x height pixels (columns =
    // width / 5, rows = height / 5) and frees every cell. A viewport
    // narrower or lower than one cell leaves an empty grid with no arrays.
    void Reset(i32 width, i32 height);
    // No cells and no arrays.
    void Free();

    i32 Columns() const { return m_columns; }
    i32 Rows() const { return m_rows; }
    // Whether the grid has its arrays (it has none while it has no cells).
    bool HasArrays() const { return !m_cells.empty(); }
    // Whether (column, row) is a cell of the grid.
    bool Contains(i32 column, i32 row) const
    {
        return column >= 0 && column < m_columns && row >= 0 && row < m_rows;
    }
    // For a cell of the grid (Contains).
    bool IsTaken(i32 column, i32 row) const { return m_cells[Index(column, row)] != kFree; }
    // For a cell of the grid: whether a marker took it (TakeBox).
    bool IsMarker(i32 column, i32 row) const { return m_cells[Index(column, row)] == kMarker; }
    // A label takes the cell (a marker's cell stays a marker's).
    void Take(i32 column, i32 row)
    {
        u8& cell = m_cells[Index(column, row)];
        if (cell == kFree)
            cell = kLabel;
    }
    // The number of taken cells, by labels or markers (for tests).
    u32 CountTaken() const;

    // The cell index of a screen coordinate: the coordinate rounded to whole
    // pixels, divided by 5 toward zero (so the few pixels just before the
    // first cell count as that cell).
    static i32 CellOf(CFixed coordinate)
    {
        return (coordinate + CFixed(0.5)).HighWord() / kCellPixels;
    }

    // How a label's box fared.
    enum class BoxResult
    {
        Placed,  // its cells were free and are taken now (or there are no arrays)
        Taken,   // a cell of its range was taken: the label is hidden
        Outside, // the range is empty: the box lies wholly beside the grid
    };
    // The label test over a box [x0, x1] x [y0, y1]: the columns from the
    // cell of x0 less one (at least 0) up to, not including, the cell of x1
    // plus one, held to the column count, and the rows alike. The range is
    // empty when its lower bound lies above its upper one. Every cell of
    // the range is tested, and taken when none of them was. A grid without
    // cells (a viewport below one cell) lets every box pass unmarked.
    BoxResult PlaceBox(CFixed x0, CFixed y0, CFixed x1, CFixed y1);
    // Whether a cell of a box's range (as PlaceBox draws it) is a marker's.
    bool TouchesMarker(CFixed x0, CFixed y0, CFixed x1, CFixed y1) const;
    // Takes every cell of a box's range (as PlaceBox draws it) for a marker
    // the labels must keep clear of, whatever they held. Nothing without
    // arrays.
    void TakeBox(CFixed x0, CFixed y0, CFixed x1, CFixed y1);

private:
    static constexpr u8 kFree = 0;
    static constexpr u8 kLabel = 1;
    static constexpr u8 kMarker = 2;
    // PlaceBox's range of a box; false when it is empty.
    bool Range(CFixed x0, CFixed y0, CFixed x1, CFixed y1, i32& c0, i32& c1, i32& r0, i32& r1) const;
    size_t Index(i32 column, i32 row) const
    {
        return static_cast<size_t>(column) * static_cast<size_t>(m_rows) + static_cast<size_t>(row);
    }

    i32 m_columns = 0;
    i32 m_rows = 0;
    std::vector<u8> m_cells; // one run of rows per column: kFree, kLabel or kMarker
};

// The process-wide grid of the label builders.
extern LabelGrid g_labelGrid;

// Sizes g_labelGrid to the saved viewport (the one the labels are projected
// with) and frees its cells.
void ResetLabelGrid();
// Frees g_labelGrid's arrays and leaves it without cells.
void FreeLabelGrid();
