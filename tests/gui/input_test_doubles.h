// Controls for the focus, key and touch tests: each records what reaches it
// in one shared log ("name:event"), and a window that wraps focus moves
// around its children as skinned windows do.
#pragma once

#include "gui/desktop.h"
#include "tests/support/gui_test_doubles.h"

#include <functional>
#include <string>
#include <vector>

class CInputPanel : public CTestPanel
{
public:
    CInputPanel(std::string name, std::vector<std::string>* log, CRect rect = {}, bool focusable = false)
        : CTestPanel(std::move(name)), m_log(log)
    {
        SetRectNoRepaint(rect);
        SetFlag(kFlagFocusable, focusable);
    }

    void Note(const std::string& event, const CPoint* p = nullptr)
    {
        std::string entry = m_name + ":" + event;
        if (p)
            entry += "(" + std::to_string(p->x) + "," + std::to_string(p->y) + ")";
        if (m_log)
            m_log->push_back(entry);
    }

    void OnFocusGained() override
    {
        Note("gained");
        CTestPanel::OnFocusGained();
    }
    void OnFocusLost() override
    {
        Note("lost");
        CTestPanel::OnFocusLost();
    }
    bool OnKeyDown(i32 key, i32 modifiers) override
    {
        Note("key" + std::to_string(key));
        if (key == m_handledKey)
            return true;
        return CTestPanel::OnKeyDown(key, modifiers);
    }
    bool OnChar(char16_t c, i32 modifiers) override
    {
        Note("char" + std::to_string(static_cast<int>(c)));
        return CTestPanel::OnChar(c, modifiers);
    }
    bool OnKeyUp(i32 key, i32 modifiers) override
    {
        Note("up" + std::to_string(key));
        return CTestPanel::OnKeyUp(key, modifiers);
    }
    void PreviewKeyDown(i32 key, i32) override { Note("preview" + std::to_string(key)); }
    void PreviewChar(char16_t c, i32) override { Note("previewchar" + std::to_string(static_cast<int>(c))); }
    void PreviewKeyUp(i32 key, i32) override { Note("previewup" + std::to_string(key)); }
    void OnMouseDown(const CPoint& p) override
    {
        Note("down", &p);
        // A copy: the handler may destroy this control.
        if (std::function<void()> onDown = m_onDown)
            onDown();
    }
    void OnMouseUp(const CPoint& p) override { Note("up", &p); }
    void OnMouseMove(const CPoint& p) override { Note("move", &p); }
    void OnClick() override
    {
        Note("click");
        CTestPanel::OnClick();
    }
    void OnPressOutside() override
    {
        Note("outside");
        CTestPanel::OnPressOutside();
    }
    bool HitTest(const CPoint& p) override { return m_hitTestable && CTestPanel::HitTest(p); }

    std::vector<std::string>* m_log;
    i32 m_handledKey = -1;
    bool m_hitTestable = true;
    std::function<void()> m_onDown;
};

// Moves the focus like the CControl behaviour, and when that finds nothing
// starts again from the first (or last) child.
class CWrapWindow : public CInputPanel
{
public:
    using CInputPanel::CInputPanel;

    bool MoveFocus(i32 mode) override
    {
        if (CControl::MoveFocus(mode))
            return true;
        if (m_children.empty())
            return false;
        CControl::SetFocusedChild(this, nullptr);
        return CControl::MoveFocus(mode);
    }
};

// The deepest control of the focus path below c.
inline CControl* FocusedLeaf(CControl* c)
{
    while (c && c->GetFocusedChild())
        c = c->GetFocusedChild();
    return c;
}
