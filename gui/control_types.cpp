/*
 * Fills the desktop's control factory by pairing each type name with a pointer to an instance of
 * the Create template. Nothing is built during registration; a control comes into being when its
 * creator is called, and the caller gets a raw CControl pointer.
 */
#include "gui/control_types.h"

#include "gui/button.h"
#include "gui/custom_button.h"
#include "gui/desktop.h"
#include "gui/edit.h"
#include "gui/edit_button.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "gui/progress_bar.h"
#include "gui/scroll_bar.h"

#include <new>

namespace
{
// A creator returns null when memory runs out; the skin reader then makes no
// control for that record.
template <class T>
CControl* Create()
{
    // The nothrow form covers the allocation only; an exception thrown by T's constructor would
    // still reach the caller.
    return new (std::nothrow) T();
}
} // namespace

void RegisterControlTypes(CDesktop& desktop)
{
    // A class listed here needs a default constructor and a pointer conversion to CControl.
    desktop.RegisterControlType(u"panel", &Create<CPanel>);
    desktop.RegisterControlType(u"label", &Create<CLabel>);
    desktop.RegisterControlType(u"button", &Create<CButton>);
    desktop.RegisterControlType(u"custombutton", &Create<CCustomButton>);
    desktop.RegisterControlType(u"checkbox", &Create<CButton>);
    desktop.RegisterControlType(u"radio", &Create<CButton>);
    desktop.RegisterControlType(u"progress", &Create<CProgressBar>);
    desktop.RegisterControlType(u"edit", &Create<CEdit>);
    desktop.RegisterControlType(u"editbutton", &Create<CEditButton>);
    desktop.RegisterControlType(u"scrollbar", &Create<CScrollBar>);
    desktop.RegisterControlType(u"listbox", &Create<CListBox>);
    desktop.RegisterControlType(u"combobox", &Create<CComboBox>);
    desktop.RegisterControlType(u"picture", &Create<CPicture>);
}
