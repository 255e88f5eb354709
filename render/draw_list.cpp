/*
 * Defines the painting orders of the draw and cell lists and the copying of items and entries.
 * AddEntry files cell entries in ascending paint order, while CompareCellEntries states the same
 * order reversed for the heap that merges several cells.
 */
#include "render/draw_list.h"

bool CompareDrawKeys(const CDrawKey& a, const CDrawKey& b)
{
    if (a.group != b.group)
        return a.group > b.group;
    if (a.order != b.order)
        return a.order < b.order;
    return a.kind < b.kind;
}

CDrawItem& CDrawItem::operator=(const CDrawItem& other)
{
    // Points go first: if their allocation fails, text and texture keep their old values.
    if (this == &other || !CopyStyledPoints(other))
        return *this;
    text = other.text;
    textureId = other.textureId;
    return *this;
}

DrawListEntry& DrawListEntry::operator=(const DrawListEntry& other)
{
    if (this == &other)
        return *this;
    items = other.items;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const CDrawItem& source = other.items[i];
        if (!source.BorrowsVertices())
            continue;
        // After the vector copy a borrower still points into the source entry. The owner is found
        // there by equal vertex pointer, and its index also names the copied owner.
        for (size_t j = 0; j < items.size(); ++j)
            if (j != i && !other.items[j].BorrowsVertices() && other.items[j].Vertices() == source.Vertices())
            {
                items[i].BorrowVertices(items[j]);
                break;
            }
    }
    id = other.id;
    screenPos = other.screenPos;
    anchor = other.anchor;
    testOverlap = other.testOverlap;
    hidden = other.hidden;
    done = other.done;
    cameraDistance = other.cameraDistance;
    return *this;
}

bool CellEntryOrder::operator()(const CellEntryKey& a, const CellEntryKey& b) const
{
    // Kinds compare signed, as the merge heap does.
    if (a.kind != b.kind)
        return static_cast<i32>(a.kind) < static_cast<i32>(b.kind);
    if (a.group != b.group)
        return a.group > b.group;
    // Outside kind 7 priority is ignored, so such entries count as equal and keep insertion order.
    return a.kind == 7 && a.priority > b.priority;
}

CellEntry& CellDrawList::AddEntry(CellEntry entry)
{
    const CellEntryKey key{entry.kind, entry.group, entry.priority};
    return entries.emplace(key, std::move(entry))->second;
}

bool CompareCellEntries(const CellEntry& i, const CellEntry& j)
{
    // Operands are swapped because a max-heap yields its greatest element first: kind 2 must rank
    // above kind 5.
    if (static_cast<i32>(j.kind) != static_cast<i32>(i.kind))
        return static_cast<i32>(j.kind) < static_cast<i32>(i.kind);
    if (j.group != i.group)
        return j.group > i.group;
    return i.kind == 7 && j.priority > i.priority;
}
