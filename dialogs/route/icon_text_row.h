// A list row of an icon and a text (elements "icon" and "text"): the route
// editor's and the trip summary's rows. The owner fills it in Bind.
#pragma once

#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/picture.h"

class CIconTextRow : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override
    {
        if (name == u"icon")
            return &m_icon;
        if (name == u"text")
            return &m_text;
        return nullptr;
    }
    CDialog* GetControl() override { return this; }
    // Shows an icon (image slot "contents") and a text.
    void Show(const CStr& icon, const CStr& text)
    {
        m_icon.SetImage(u"contents", icon);
        m_text.SetText(text);
    }

    CPicture m_icon;
    CLabel m_text;
};
