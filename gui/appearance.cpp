/*
 * Keeps a table of borrowed image, text style and frame entries, one row per control state. Init
 * sizes the rows once, the setters fill slots and the getters read them back, both through the
 * bounds-checked At. Clear blanks the slots but keeps the sizes and the initialised mark, so the
 * table can be refilled without another Init.
 */
#include "gui/appearance.h"

#include <cstddef>

namespace
{
// Sizes from code, but kept sane: a negative size counts as 0.
size_t SizeOf(i32 n)
{
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// With six entries, 0 to 5 give a pointer and -1 or 6 gives null. The pointer aims into the
// vector, so it lasts only until the vector is resized.
template <class T> T* At(std::vector<T>& v, i32 index)
{
    return index >= 0 && static_cast<size_t>(index) < v.size() ? &v[static_cast<size_t>(index)] : nullptr;
}

template <class T> const T* At(const std::vector<T>& v, i32 index)
{
    return index >= 0 && static_cast<size_t>(index) < v.size() ? &v[static_cast<size_t>(index)] : nullptr;
}
} // namespace

void CAppearance::Init(i32 states, i32 imagesPerState, i32 textStylesPerState, i32 framesPerState)
{
    // Later calls change nothing, even with other sizes, so entries already set survive.
    if (m_initialised)
        return;
    m_initialised = 1;
    State blank;
    blank.images.assign(SizeOf(imagesPerState), nullptr);
    blank.textStyles.assign(SizeOf(textStylesPerState), nullptr);
    blank.frames.assign(SizeOf(framesPerState), CFrameRecord{});
    m_states.assign(SizeOf(states), blank);
}

void CAppearance::Clear()
{
    for (State& s : m_states)
    {
        for (CImageEntry*& e : s.images)
            e = nullptr;
        for (CTextStyle*& t : s.textStyles)
            t = nullptr;
        for (CFrameRecord& f : s.frames)
            f = CFrameRecord{};
    }
}

const CAppearance::State* CAppearance::StateAt(i32 state) const
{
    return m_initialised ? At(m_states, state) : nullptr;
}

CImageEntry* CAppearance::GetImage(i32 state, i32 index) const
{
    const State* s = StateAt(state);
    CImageEntry* const* e = s ? At(s->images, index) : nullptr;
    // Null stands both for an index out of range and for an empty slot.
    return e ? *e : nullptr;
}

CTextStyle* CAppearance::GetTextStyle(i32 state, i32 index) const
{
    const State* s = StateAt(state);
    CTextStyle* const* t = s ? At(s->textStyles, index) : nullptr;
    return t ? *t : nullptr;
}

CFrameRecord CAppearance::GetFrame(i32 state) const
{
    CFrameRecord frame;
    // The result can be ignored: on failure the frame is left untouched, and it starts out empty.
    GetFrameAt(state, 0, frame);
    return frame;
}

bool CAppearance::GetFrameAt(i32 state, i32 index, CFrameRecord& out) const
{
    const State* s = StateAt(state);
    const CFrameRecord* f = s ? At(s->frames, index) : nullptr;
    if (!f)
        return false;
    out = *f;
    return true;
}

void CAppearance::SetImage(i32 state, i32 index, CImageEntry* entry)
{
    // Before Init there are no rows, so the write is dropped without a look at m_initialised.
    State* s = At(m_states, state);
    if (CImageEntry** e = s ? At(s->images, index) : nullptr)
        *e = entry;
}

void CAppearance::SetTextStyle(i32 state, i32 index, CTextStyle* style)
{
    State* s = At(m_states, state);
    if (CTextStyle** t = s ? At(s->textStyles, index) : nullptr)
        *t = style;
}

void CAppearance::SetFrame(i32 state, i32 index, const CFrameRecord& frame)
{
    State* s = At(m_states, state);
    if (CFrameRecord* f = s ? At(s->frames, index) : nullptr)
        *f = frame;
}
