// A menu tree as text, one item per line, indented two blanks per level:
//
//     icon | title id | text id | command | flags
//
// (blanks at the end of a line dropped), with the flags K (keep open), F
// (command first), choice, value=N and var=NAME (a choice option), disabled,
// hidden and id=ID (registered under the id). Tests compare it with the trees written out in tests/data/menus/.
#pragma once

#include "core/cvar.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "tests/support/app_test_doubles.h"

#include <string>

inline void DumpMenuNode(const CMenuNode& node, const std::map<CStr, CMenuItem*>& ids, int depth, std::string& out)
{
    for (u32 i = 0; i < node.GetChildCount(); i++)
    {
        const CMenuItem& item = *node.GetChild(i);
        std::string flags;
        auto flag = [&flags](const std::string& f) { flags += (flags.empty() ? "" : " ") + f; };
        if (item.IsKeepOpen())
            flag("K");
        if (item.IsCommandFirst())
            flag("F");
        if (item.IsChoice())
            flag("choice");
        if (item.GetBoundVar())
        {
            flag("value=" + std::to_string(item.GetOptionValue()));
            flag("var=" + CTestAppFrame::Narrow(item.GetBoundVar()->GetName()));
        }
        if (!item.IsEnabled())
            flag("disabled");
        if (!item.IsVisible())
            flag("hidden");
        for (const auto& [id, registered] : ids)
        {
            if (registered == &item)
                flag("id=" + CTestAppFrame::Narrow(id));
        }
        std::string line = std::string(static_cast<size_t>(depth) * 2, ' ') + CTestAppFrame::Narrow(item.GetIcon())
                           + " | " + CTestAppFrame::Narrow(item.GetTitleId()) + " | "
                           + CTestAppFrame::Narrow(item.GetTextId()) + " | " + CTestAppFrame::Narrow(item.GetCommand())
                           + " | " + flags;
        // No blanks at the ends of the lines.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
        DumpMenuNode(item.GetChildren(), ids, depth + 1, out);
    }
}

inline std::string DumpMenuTree(CMainMenuDialog& menu)
{
    std::string out;
    DumpMenuNode(menu.GetRoot(), menu.GetItemIds(), 0, out);
    return out;
}
