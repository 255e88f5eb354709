// The main menu's model: a tree of menu items held in memory, built in code
// by the menu's tree builders and shown one list at a time by
// CMainMenuDialog (main_menu_dialog.h).
//
// CMenuNode is a list of child items. Every CMenuItem embeds one node for
// its sub-menu; the dialog owns one more, the root, which has no owner item.
// A node owns its children: removing an item or clearing the node destroys
// it, and destroying an item destroys its sub-tree. An item belongs to at
// most one node at a time.
//
// An item carries an icon name, a title id and a text id (text ids are kept
// untranslated; the labels translate them), a command posted when it is
// activated, flags, and enabled and visible states. A change of an item
// climbs the tree: each item and node on the way up emits its change signal,
// and the dialog, listening at the root, refills its buttons.
//
// A choice item shows one of its children at a time: each child is bound to
// the same integer configuration variable and stands for one value of it;
// activation steps to the next child and writes its value.
//
// Main thread only; signals take no locks.
#pragma once

#include "core/signal.h"
#include "core/str.h"
#include "core/trackable.h"
#include "core/types.h"

#include <vector>

class CMenuItem;
class CVar;

class CMenuNode : public virtual CTrackable
{
public:
    CMenuNode() = default;
    // Clears the node, destroying every child.
    ~CMenuNode() override;
    CMenuNode(const CMenuNode&) = delete;
    CMenuNode& operator=(const CMenuNode&) = delete;

    // The child at the index; null past the end.
    CMenuItem* GetChild(u32 index) const;
    u32 GetChildCount() const { return static_cast<u32>(m_children.size()); }
    // The item that embeds this node; null for the dialog's root.
    CMenuItem* GetOwner() const { return m_owner; }

    // Appends an item without notifying. A null item is ignored; an item that
    // already has a parent is destroyed and nothing is added (use
    // CMenuItem::SetParent to move an item).
    void AddChild(CMenuItem* item);
    // Destroys the item when the node holds it, then notifies in any case.
    void RemoveChild(CMenuItem* item);
    // Destroys every child, then notifies.
    void Clear();

    // The owner item's OnChanged, then the node's change signal.
    virtual void OnChanged();

    CSignalPtr<void()> m_onChanged;

private:
    friend class CMenuItem;
    // Takes a dying item out of the list and notifies.
    void Unlink(CMenuItem* item);

    std::vector<CMenuItem*> m_children;
    CMenuItem* m_owner = nullptr;
};

class CMenuItem : public virtual CTrackable
{
public:
    // Enabled and visible, every flag clear, no command, no parent, an empty
    // sub-menu; the activation signal reaches OnActivated.
    CMenuItem(const CStr& icon, const CStr& titleId, const CStr& textId);
    // Leaves the parent, destroys the sub-tree and drops the variable.
    ~CMenuItem() override;
    CMenuItem(const CMenuItem&) = delete;
    CMenuItem& operator=(const CMenuItem&) = delete;

    // Reached through the activation signal; does nothing here.
    virtual void OnActivated() {}
    // The parent node's OnChanged, then the item's change signal.
    virtual void OnChanged();

    // Moves the item: out of its old node (destroying nothing else), into the
    // new one (none for null).
    void SetParent(CMenuNode* node);
    CMenuNode* GetParent() const { return m_parent; }
    CMenuNode& GetChildren() { return m_children; }
    const CMenuNode& GetChildren() const { return m_children; }

    // A change notifies.
    void SetVisible(bool on);
    // Stores a change of the flag. With updateIcon 1 the icon also follows
    // the "_d" rule (MenuIconForState) and a changed icon notifies; otherwise
    // the change is silent.
    void SetEnabled(bool on, int updateIcon);
    // Assigns each text that differs; any change notifies.
    void SetTexts(const CStr& icon, const CStr& titleId, const CStr& textId);
    // Binds a choice option to an integer variable: only the first binding,
    // and only to a variable of the integer type. The variable's changes then
    // notify; the binding itself notifies once.
    void BindCVar(CVar* var);
    // A choice item shows its first option whose variable holds the option's
    // value; nothing changes when none does.
    void UpdateChoiceDisplay();
    // A choice item steps to the option after the current one (wrapping),
    // shows it, writes its value into the variable (notifying) when that
    // differs, and closes the top dialog.
    void CycleChoice();

    const CStr& GetIcon() const { return m_icon; }
    const CStr& GetTitleId() const { return m_titleId; }
    const CStr& GetTextId() const { return m_textId; }
    const CStr& GetCommand() const { return m_command; }
    void SetCommand(const CStr& command) { m_command = command; }
    i32 GetOptionValue() const { return m_optionValue; }
    void SetOptionValue(i32 value) { m_optionValue = value; }
    CVar* GetBoundVar() const { return m_var; }
    // Post the command before "CloseDialog" rather than after it.
    bool IsCommandFirst() const { return m_commandFirst; }
    void SetCommandFirst(bool on) { m_commandFirst = on; }
    // Post no "CloseDialog" on activation.
    bool IsKeepOpen() const { return m_keepOpen; }
    void SetKeepOpen(bool on) { m_keepOpen = on; }
    bool IsChoice() const { return m_choice; }
    void SetChoice(bool on) { m_choice = on; }
    bool IsEnabled() const { return m_enabled; }
    bool IsVisible() const { return m_visible; }
    // Whether the bound variable holds the option value.
    bool IsCurrentOption() const;

    CSignalPtr<void()> m_onActivated;
    CSignalPtr<void()> m_onChanged;

private:
    friend class CMenuNode;
    void OnVarChanged(CVar& var);

    CMenuNode* m_parent = nullptr;
    CStr m_icon;
    CStr m_titleId;
    CStr m_textId;
    CStr m_command;
    CMenuNode m_children;
    i32 m_optionValue = 0;
    CVar* m_var = nullptr;
    bool m_commandFirst = false;
    bool m_keepOpen = false;
    bool m_choice = false;
    bool m_enabled = true;
    bool m_visible = true;
    CConnectionPtr m_varConnection;
};

// The icon a menu item shows in a new enabled state. The skins hold a dimmed
// picture of each menu icon under its name plus "_d":
//   enabled:  the last "_d" goes when it ends the name, or when it is
//             followed by "_" and one more character; otherwise no change;
//   disabled: names longer than 2 characters get "_d" appended when their
//             third-last character is not "_" and their second-last is not
//             "d"; when the third-last is not "_" and the second-last is "d",
//             "_d" goes before the last three characters; otherwise no change.
// "ico_trackend" <-> "ico_trackend_d"; "ico_trackpause_sp" stays as it is.
CStr MenuIconForState(const CStr& icon, bool enabled);
