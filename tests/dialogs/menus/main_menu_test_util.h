// Shared by the main menu's tests: a menu whose help probe and item lists the
// test chooses, the choice variables the map view menu binds, and the
// hardware-key flag set for a test's lifetime.
#pragma once

#include "core/cvar.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "gui/screen_flags.h"

#include <map>
#include <memory>

// The main menu with a help file or not, and optionally a root list of
// plain items ("~Item N", command "Item N") in place of the default tree.
class CTestMainMenu : public CMainMenuDialog
{
public:
    bool m_help = false;
    i32 m_plainItems = -1; // -1: the default tree

    void BuildDefaultMenu() override
    {
        if (m_plainItems < 0)
        {
            CMainMenuDialog::BuildDefaultMenu();
            return;
        }
        for (i32 i = 0; i < m_plainItems; i++)
        {
            CStr title;
            title.Format(u"~Item %d", i);
            CStr command;
            command.Format(u"Item %d", i);
            auto* item = new CMenuItem(CStr(u"ico_settings"), title, CStr(u"~text"));
            item->SetCommand(command);
            item->SetKeepOpen(true);
            GetRoot().AddChild(item);
        }
        GetRoot().OnChanged();
    }

protected:
    bool HelpFileExists() const override { return m_help; }
};

// The integer variable of a name: the registered one when there is one (the
// variables of the map view's choice items belong to other screens), else
// one made for the tests.
inline CIntCVar& ChoiceVar(const char16_t* name)
{
    static std::map<CStr, std::unique_ptr<CIntCVar>> own;
    if (CVar* var = CVarRegistry::Instance().Find(CStr(name)))
        return *static_cast<CIntCVar*>(var);
    auto& slot = own[CStr(name)];
    slot = std::make_unique<CIntCVar>(CStr(name), 0);
    return *slot;
}

// Hardware-key navigation on (or off) while it lives.
class ScopedKeyNavigation
{
public:
    explicit ScopedKeyNavigation(bool on) : m_old(g_bSmartphone) { g_bSmartphone = on ? 1 : 0; }
    ~ScopedKeyNavigation() { g_bSmartphone = m_old; }
    ScopedKeyNavigation(const ScopedKeyNavigation&) = delete;
    ScopedKeyNavigation& operator=(const ScopedKeyNavigation&) = delete;

private:
    u8 m_old;
};
