// CAppearance: the per-state table of a skinned control. A control has one
// state per look (normal, pressed, disabled, checked, ...); each state holds
// image entries, text styles and frames (eight images around the edges).
// Controls size the table once (Init) and fill it by name from the resource
// maps in their UpdateAppearance; the pointers are borrowed from those maps
// and refilled after every resource change, never owned or freed here.
#pragma once

#include "core/types.h"

#include <vector>

class CImageEntry;
struct CTextStyle;

// Eight images around a control, in the order of their skin suffixes
// "_l", "_r", "_b", "_t", "_lt", "_rt", "_lb", "_rb".
struct CFrameRecord
{
    CImageEntry* left = nullptr;
    CImageEntry* right = nullptr;
    CImageEntry* bottom = nullptr;
    CImageEntry* top = nullptr;
    CImageEntry* leftTop = nullptr;
    CImageEntry* rightTop = nullptr;
    CImageEntry* leftBottom = nullptr;
    CImageEntry* rightBottom = nullptr;

    bool operator==(const CFrameRecord& other) const = default;
};

class CAppearance
{
public:
    struct State
    {
        std::vector<CImageEntry*> images;
        std::vector<CTextStyle*> textStyles;
        std::vector<CFrameRecord> frames;
    };

    // Sizes the table: states x (images, text styles, frames), all empty.
    // Does nothing once initialised.
    void Init(i32 states, i32 imagesPerState, i32 textStylesPerState, i32 framesPerState);
    // Empties every entry; the sizes stay.
    void Clear();
    bool IsInitialised() const { return m_initialised != 0; }

    // Null (or false, or an empty frame) while not initialised and for an
    // index outside the sizes given to Init.
    CImageEntry* GetImage(i32 state, i32 index) const;
    CTextStyle* GetTextStyle(i32 state, i32 index) const;
    // A copy of the state's first frame.
    CFrameRecord GetFrame(i32 state) const;
    bool GetFrameAt(i32 state, i32 index, CFrameRecord& out) const;

    // Filling the table; out-of-range indices are ignored.
    void SetImage(i32 state, i32 index, CImageEntry* entry);
    void SetTextStyle(i32 state, i32 index, CTextStyle* style);
    void SetFrame(i32 state, i32 index, const CFrameRecord& frame);

    const std::vector<State>& States() const { return m_states; }

private:
    const State* StateAt(i32 state) const;

    u8 m_initialised = 0;
    std::vector<State> m_states;
};
