/*
 * Keeps the on/off settings of two paged dialogs, lets a click change them directly and tells the
 * program afterwards what changed. The switches are globals, so both dialogs can edit the same
 * one. Each derived constructor hands its boxes to Attach, which builds two parallel lists, the
 * edited switches and their snapshot. OnShow renews the snapshot and then loads the boxes; Back
 * writes the snapshot back, and OK compares the switches with it to choose its commands. Attach
 * therefore has to run before the first show.
 */
#include "dialogs/settings/display_dialog.h"

#include "gui/app_hooks.h"
#include "shell/dialog_helpers.h"

// The rest of the program reads a switch by this name, so changing the spelling cuts those readers
// off. The second argument is the default.
CBoolCVar g_displayStreetsInNav(u"displaydlg.streetsInNav", true);
CBoolCVar g_displayPoiInNav(u"displaydlg.poiInNav", true);
CBoolCVar g_displayRoadName(u"displaydlg.roadName", true);
CBoolCVar g_displayNextRoadName(u"displaydlg.nextRoadName", true);
CBoolCVar g_displayCityName(u"displaydlg.cityName", true);
CBoolCVar g_displayElevation(u"displaydlg.ele", true);
CBoolCVar g_displayRuler(u"displaydlg.ruler", true);
CBoolCVar g_displayRoadNamesOnOneLine(u"displaydlg.roadNamesOnOneLine", true);
CBoolCVar g_displayClickStreet(u"displaydlg.clickStreet", true);
CBoolCVar g_displayDrivingBans(u"displaydlg.drivingBans", true);
CBoolCVar g_displayDirections(u"displaydlg.directions", true);
CBoolCVar g_displayDrivingBansInMap(u"displaydlg.drivingBansInMap", true);
CBoolCVar g_displayDirectionsInMap(u"displaydlg.directionsInMap", true);
CBoolCVar g_displayBatteryStatus(u"displaydlg.batterystatus", true);
CBoolCVar g_displaySpeedInMapMode(u"displaydlg.showSpeedInMapMode", true);
CBoolCVar g_displayShowLicenceText(u"displaydlg.showLicenceText", false);
// The tourism values are separate from the "displaydlg." ones: hiding the ruler here leaves
// g_displayRuler as it is.
CBoolCVar g_tourismElevation(u"displaytourismdlg.ele", true);
CBoolCVar g_tourismSpeed(u"displaytourismdlg.speed", true);
CBoolCVar g_tourismRuler(u"displaytourismdlg.ruler", true);
CBoolCVar g_tourismDrivingBansInMap(u"displaytourismdlg.drivingBansInMap", false);
CBoolCVar g_tourismDirectionsInMap(u"displaytourismdlg.directionsInMap", false);

// --- the shared part ---

CSwitchPagesDialog::CSwitchPagesDialog(u8 pageCount) : m_pageCount(pageCount)
{
    // OnOk is not virtual and differs between the derived dialogs, so each of them connects
    // m_okButton itself.
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeDelegate(this, &CSwitchPagesDialog::OnBack)));
    KeepConnection(CSignal::Connect(m_leftButton.m_onClicked, MakeDelegate(this, &CSwitchPagesDialog::PrevPage)));
    KeepConnection(CSignal::Connect(m_rightButton.m_onClicked, MakeDelegate(this, &CSwitchPagesDialog::NextPage)));
}

// Has to be called from the body of the derived constructor, because the box array is a member
// there and does not exist yet while this base class is constructed. Only the pointer is kept, so
// the array must live as long as the dialog. A second call would connect the clicks again.
void CSwitchPagesDialog::Attach(Box* boxes, size_t count, std::vector<CBoolCVar*> extra)
{
    m_boxes = boxes;
    m_boxCount = count;
    m_edited.clear();
    for (size_t i = 0; i < count; i++)
    {
        // A box without a switch gets neither a snapshot entry nor a click handler, which is why
        // OnBoxClicked can use the pointer without testing it.
        if (!boxes[i].var)
            continue;
        m_edited.push_back(boxes[i].var);
        // The handler is bound to the index in the box array, not to the position in m_edited; the
        // two part after a skipped box.
        KeepConnection(CSignal::Connect(
            boxes[i].button.m_onClicked,
            MakeBoundDelegate(MakeDelegate(this, &CSwitchPagesDialog::OnBoxClicked), static_cast<i32>(i))));
    }
    m_edited.insert(m_edited.end(), extra.begin(), extra.end());
    // This gives the snapshot its size. BeginEdit and RevertEdit index it by the position in
    // m_edited and do not grow it.
    m_snapshot.clear();
    for (CBoolCVar* var : m_edited)
        m_snapshot.push_back(var->Get());
}

CControl* CSwitchPagesDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"backButton")
        return &m_backButton;
    if (name == u"leftButton")
        return &m_leftButton;
    if (name == u"rightButton")
        return &m_rightButton;
    if (name == u"pager")
        return &m_pager;
    for (i32 i = 0; i < kPanels; i++)
    {
        // Panel 0 answers to "page_01" and panel 3 to "page_04", also in a dialog that has only
        // two pages.
        CStr panel;
        panel.Format(u"page_%02d", i + 1);
        if (name == panel)
            return &m_pages[i];
    }
    for (size_t i = 0; i < m_boxCount; i++)
    {
        if (name == m_boxes[i].name)
            return &m_boxes[i].button;
    }
    return nullptr;
}

void CSwitchPagesDialog::OnShow()
{
    // Taken before the boxes are touched, so the snapshot holds the values found on opening. The
    // boxes are loaded anew at each show because a switch may have changed since, for example
    // through the other dialog.
    BeginEdit();
    for (size_t i = 0; i < m_boxCount; i++)
    {
        if (m_boxes[i].var)
            m_boxes[i].button.SetChecked(m_boxes[i].var->Get());
    }
    m_page = 1;
    ShowPage();
}

void CSwitchPagesDialog::ShowPage()
{
    CStr text;
    text.Format(u"%d/%d", static_cast<i32>(m_page), static_cast<i32>(m_pageCount));
    m_pager.SetText(text); // repaints a change only
    if (m_page >= 1 && m_page <= m_pageCount)
    {
        for (i32 i = 0; i < m_pageCount && i < kPanels; i++)
            m_pages[i].SetVisible(i + 1 == m_page);
    }
    ShowOtherPanels();
}

void CSwitchPagesDialog::PrevPage()
{
    // The end is tested before subtracting, so the page never becomes 0: with four pages the order
    // is 4, 3, 2, 1, 4.
    m_page = m_page <= 1 ? m_pageCount : static_cast<u8>(m_page - 1);
    ShowPage();
}

void CSwitchPagesDialog::NextPage()
{
    m_page = m_page >= m_pageCount ? 1 : static_cast<u8>(m_page + 1);
    ShowPage();
}

void CSwitchPagesDialog::OnBoxClicked(i32 index)
{
    Box& box = m_boxes[index];
    box.var->Set(box.button.IsChecked()); // notifies only a change
}

void CSwitchPagesDialog::BeginEdit()
{
    for (size_t i = 0; i < m_edited.size(); i++)
        m_snapshot[i] = m_edited[i]->Get();
}

// Restores by position, so m_edited and m_snapshot must keep the same order and length. Switches
// without a box are restored too.
void CSwitchPagesDialog::RevertEdit()
{
    for (size_t i = 0; i < m_edited.size(); i++)
        m_edited[i]->Set(m_snapshot[i]);
}

// Looks the switch up by address. One that was not attached counts as unchanged, so asking about
// it triggers no command.
bool CSwitchPagesDialog::Changed(const CBoolCVar& var) const
{
    for (size_t i = 0; i < m_edited.size(); i++)
    {
        if (m_edited[i] == &var)
            return var.Get() != m_snapshot[i];
    }
    return false;
}

// Compares values, not clicks: a box ticked and then cleared again is no change, and OK then saves
// nothing.
bool CSwitchPagesDialog::AnyChanged() const
{
    for (size_t i = 0; i < m_edited.size(); i++)
    {
        if (m_edited[i]->Get() != m_snapshot[i])
            return true;
    }
    return false;
}

void CSwitchPagesDialog::OnBack()
{
    // The clicks have already written the switches, so closing alone would keep the edits.
    RevertEdit();
    PostCloseDialog();
}

// --- the display dialog ---

CDisplayDialog::CDisplayDialog()
    : CSwitchPagesDialog(4), m_displayBoxes{
                                 {u"showStreetsInNav", &g_displayStreetsInNav, {}},
                                 {u"poiCheckBox", &g_displayPoiInNav, {}},
                                 {u"rulerCheckBox", &g_displayRuler, {}},
                                 {u"cityName", &g_displayCityName, {}},
                                 {u"roadName", &g_displayRoadName, {}},
                                 {u"nextRoadName", &g_displayNextRoadName, {}},
                                 {u"roadNamesOnOneLine", &g_displayRoadNamesOnOneLine, {}},
                                 {u"showDirectionsInNav", &g_displayDirections, {}},
                                 {u"showDrivingBanInNav", &g_displayDrivingBans, {}},
                                 {u"showDirectionsInMap", &g_displayDirectionsInMap, {}},
                                 {u"showDrivingBanInMap", &g_displayDrivingBansInMap, {}},
                                 {u"showBatteryStatus", &g_displayBatteryStatus, {}},
                                 {u"clickStreet", &g_displayClickStreet, {}},
                                 {u"check_4_2", &g_displayShowLicenceText, {}},
                                 {u"check_4_3", nullptr, {}},
                                 {u"check_4_4", nullptr, {}},
                             }
{
    // Fourteen boxes with a switch and these two make sixteen snapshot entries. The two cannot be
    // clicked here, but if they change elsewhere while the dialog is open, OK saves that change
    // and Back undoes it.
    Attach(m_displayBoxes, kBoxes, {&g_displayElevation, &g_displaySpeedInMapMode});
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CDisplayDialog::OnOk)));
}

void CDisplayDialog::OnSkinLoaded()
{
    // Boxes are addressed by their place in the constructor's list: 0 to 2 are streets, POI and
    // ruler, 13 is "check_4_2", 14 and 15 have no switch. Reordering that list means changing
    // these numbers as well.
    for (size_t i = 0; i < 3; i++)
        m_displayBoxes[i].button.SetKindName(u"checkbox"); // repaints a change
    CButton& licence = m_displayBoxes[13].button;
    // The option is looked at only here, so SetLicenceOption has to be called before the skin is
    // loaded.
    if (m_licenceOption)
        licence.SetCaption(CStr(u"dlg_display_showlicence"));
    else
        licence.SetVisible(false);
    m_displayBoxes[14].button.SetVisible(false);
    m_displayBoxes[15].button.SetVisible(false);
}

void CDisplayDialog::OnOk()
{
    // The close is only posted, and the snapshot stays as it is until the next show, so the
    // comparisons below still work.
    PostCloseDialog();
    if (!AnyChanged())
        return;
    QueueCommand(CStr(u"SaveCVars"));
    // The switches have held their new values since the click, so a command run at once already
    // finds them. A change of the ruler alone posts the save and nothing more.
    if (Changed(g_displayStreetsInNav))
        RunCommand(CStr(u"OnNavModeChange"));
    if (Changed(g_displayCityName) || Changed(g_displayRoadName) || Changed(g_displayNextRoadName))
        QueueCommand(CStr(u"SetDispStreetName"));
    if (Changed(g_displayDirections) || Changed(g_displayDirectionsInMap))
        QueueCommand(CStr(u"ShowDirectionsChange"));
    if (Changed(g_displayDrivingBans) || Changed(g_displayDrivingBansInMap))
        QueueCommand(CStr(u"ShowDrivingBansChange"));
    if (Changed(g_displayPoiInNav))
        RunCommand(CStr(u"POIStatusChanged"));
}

// --- the tourism dialog ---

CDisplayTourismDialog::CDisplayTourismDialog()
    : CSwitchPagesDialog(2), m_tourismBoxes{
                                 {u"dispElevation", &g_tourismElevation, {}},
                                 {u"rulerCheckBox", &g_tourismRuler, {}},
                                 {u"showDirectionsInMap", &g_tourismDirectionsInMap, {}},
                                 {u"showDrivingBanInMap", &g_tourismDrivingBansInMap, {}},
                                 {u"showBatteryStatus", &g_displayBatteryStatus, {}},
                                 {u"clickStreet", &g_displayClickStreet, {}},
                                 {u"speedInfo", &g_tourismSpeed, {}},
                                 {u"check_2_4", nullptr, {}},
                             }
{
    // Seven of the eight boxes have a switch, which gives seven snapshot entries. Two of these
    // switches belong to the display dialog as well, but each dialog compares with its own
    // snapshot.
    Attach(m_tourismBoxes, kBoxes, {});
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeDelegate(this, &CDisplayTourismDialog::OnOk)));
}

void CDisplayTourismDialog::OnSkinLoaded()
{
    m_tourismBoxes[7].button.SetVisible(false);
}

void CDisplayTourismDialog::ShowOtherPanels()
{
    // ShowPage switches only as many panels as there are pages, here 0 and 1; without this,
    // "page_03" and "page_04" would keep whatever visibility they had.
    m_pages[2].SetVisible(false);
    m_pages[3].SetVisible(false);
}

void CDisplayTourismDialog::OnOk()
{
    PostCloseDialog();
    if (AnyChanged())
        QueueCommand(CStr(u"SaveCVars"));
}
