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
    if (this == &other)
        return *this;
    if (!m_vertices.Assign(other.m_vertices))
    {
        flags = static_cast<u8>(flags & ~kItemBorrowed);
        return *this;
    }
    text = other.text;
    packedWidth = other.packedWidth;
    color = other.color;
    textureId = other.textureId;
    styleKind = other.styleKind;
    alphaIndex = other.alphaIndex;
    flags = static_cast<u8>((other.flags & 0x0F & ~kItemBorrowed) | (BorrowsVertices() ? kItemBorrowed : 0));
    return *this;
}

bool CDrawItem::ResizeVertices(u32 n)
{
    return m_vertices.Resize(n);
}

bool CDrawItem::SetVertices(const CVector3* vertices, u32 n)
{
    const bool ok = m_vertices.CopyFrom(vertices, n);
    flags = static_cast<u8>(flags & ~kItemBorrowed);
    return ok;
}

void CDrawItem::BorrowVertices(const CDrawItem& lender)
{
    m_vertices.Borrow(lender.m_vertices);
    flags = static_cast<u8>((flags & ~kItemBorrowed) | (BorrowsVertices() ? kItemBorrowed : 0));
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

CellItem& CellItem::operator=(const CellItem& other)
{
    if (this == &other)
        return *this;
    if (!m_points.Assign(other.m_points))
    {
        flags = static_cast<u8>(flags & ~kItemBorrowed);
        return *this;
    }
    packedWidth = other.packedWidth;
    color = other.color;
    styleKind = other.styleKind;
    alphaIndex = other.alphaIndex;
    flags = static_cast<u8>((other.flags & 0x0F & ~kItemBorrowed) | (BorrowsPoints() ? kItemBorrowed : 0));
    return *this;
}

bool CellItem::ResizePoints(u32 n)
{
    return m_points.Resize(n);
}

bool CellItem::SetPoints(const PackedPoint* points, u32 n)
{
    const bool ok = m_points.CopyFrom(points, n);
    flags = static_cast<u8>(flags & ~kItemBorrowed);
    return ok;
}

void CellItem::BorrowPoints(const CellItem& lender)
{
    m_points.Borrow(lender.m_points);
    flags = static_cast<u8>((flags & ~kItemBorrowed) | (BorrowsPoints() ? kItemBorrowed : 0));
}

bool CellEntryOrder::operator()(const CellEntryKey& a, const CellEntryKey& b) const
{
    // Kinds compare signed, as the merge heap does.
    if (a.kind != b.kind)
        return static_cast<i32>(a.kind) < static_cast<i32>(b.kind);
    if (a.group != b.group)
        return a.group > b.group;
    return a.kind == 7 && a.priority > b.priority;
}

CellEntry& CellDrawList::AddEntry(CellEntry entry)
{
    const CellEntryKey key{entry.kind, entry.group, entry.priority};
    return entries.emplace(key, std::move(entry))->second;
}

bool CompareCellEntries(const CellEntry& i, const CellEntry& j)
{
    if (static_cast<i32>(j.kind) != static_cast<i32>(i.kind))
        return static_cast<i32>(j.kind) < static_cast<i32>(i.kind);
    if (j.group != i.group)
        return j.group > i.group;
    return i.kind == 7 && j.priority > i.priority;
}
