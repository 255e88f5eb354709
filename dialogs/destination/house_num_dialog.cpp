/*
 * Turns a tap into a close followed by a signal: the constructor wires the buttons to their
 * handlers, and the three answers meet in Choose, differing only in the value they pass, while
 * back has a signal of its own without a value.
 */
#include "dialogs/destination/house_num_dialog.h"

#include "gui/app_hooks.h"

CHouseNumDialog::CHouseNumDialog()
{
    KeepConnection(CSignal::Connect(m_hnButton.m_onClicked, MakeDelegate(this, &CHouseNumDialog::OnNumber)));
    KeepConnection(CSignal::Connect(m_jcButton.m_onClicked, MakeDelegate(this, &CHouseNumDialog::OnJunction)));
    KeepConnection(CSignal::Connect(m_dontCareButton.m_onClicked, MakeDelegate(this, &CHouseNumDialog::OnStreet)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CHouseNumDialog::OnBack)));
}

CControl* CHouseNumDialog::GetControlByName(const CStr& name)
{
    if (name == u"title")
        return &m_title;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"hnButton")
        return &m_hnButton;
    if (name == u"jcButton")
        return &m_jcButton;
    if (name == u"dontCareButton")
        return &m_dontCareButton;
    return nullptr;
}

void CHouseNumDialog::Choose(i32 choice)
{
    // Gone before the owner hears of it, so what it opens comes on top.
    RunCommand(u"CloseDialog");
    CSignal::EmitOneArg(choice, m_choiceMade);
}

void CHouseNumDialog::OnBack()
{
    // Same order as in Choose: after the emit, this command could close whatever the owner had
    // just opened.
    RunCommand(u"CloseDialog");
    CSignal::EmitNoArgs(m_backPressed);
}
