// A dialog's fixed control names, looked up for GetControlByName: a table
// of name and control in place of a chain of comparisons.
#pragma once

#include "core/str.h"

#include <initializer_list>

class CControl;

struct NamedControl
{
    const char16_t* name;
    CControl* control;
};

// The control named so in the table; nullptr when none is.
inline CControl* FindNamedControl(const CStr& name, std::initializer_list<NamedControl> table)
{
    for (const NamedControl& entry : table)
    {
        if (name == entry.name)
            return entry.control;
    }
    return nullptr;
}
