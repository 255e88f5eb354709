/*
 * Shows the distance and time driven, ahead and in total, plus the list of route points. Routing
 * results and new routes change the counters and the copied points under m_lock; a result then
 * sets m_refreshAsked, so that the next tick rewrites the labels. The driven values are not
 * stored: they are the total less what is ahead. List rows reach the dialog through
 * g_summaryDialog, which the constructor sets, so rows can be filled only while a dialog exists.
 */
#include "dialogs/route/summary_dialog.h"

#include "core/signal.h"
#include "gui/localize.h"
#include "navscreen/nav_dialog.h"
#include "shell/dialog_helpers.h"

namespace
{
CSummaryDialog* g_summaryDialog = nullptr;

CStr Translated(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    return text;
}

void SetLabel(CLabel& label, const CStr& text)
{
    if (label.GetText() != text)
        label.SetText(text);
}
} // namespace

CSummaryDialog* GetSummaryDialog()
{
    return g_summaryDialog;
}

// --- rows ---

CControl* CSummaryItemRow::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"text")
        return &m_text;
    return nullptr;
}

void CSummaryItemRow::Bind(i32 index)
{
    if (g_summaryDialog)
        g_summaryDialog->BindRow(*this, index);
}

// --- the dialog ---

CSummaryDialog::CSummaryDialog()
{
    g_summaryDialog = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(&PostCloseDialog)));
}

CSummaryDialog::~CSummaryDialog()
{
    // The signal is cut first, so that no new route calls into a dialog being torn down. The list
    // then drops its rows before it loses its factory, which is this object.
    m_newRouteConnection.Disconnect();
    m_waypoints.GetItemModel().SetRowCount(0);
    m_waypoints.GetItemModel().m_factory = nullptr;
    // A newer dialog may already have put itself in the pointer, which must then stay.
    if (g_summaryDialog == this)
        g_summaryDialog = nullptr;
}

CControl* CSummaryDialog::GetControlByName(const CStr& name)
{
    const std::pair<const char16_t*, CControl*> controls[] = {
        {u"okButton", &m_okButton},           {u"waypoints", &m_waypoints},
        {u"distanceDriven", &m_distanceDriven}, {u"distanceAhead", &m_distanceAhead},
        {u"distanceTotal", &m_distanceTotal}, {u"timeDriven", &m_timeDriven},
        {u"timeAhead", &m_timeAhead},         {u"timeTotal", &m_timeTotal},
        {u"routeType", &m_routeType},
    };
    for (const auto& [controlName, control] : controls)
    {
        if (name == controlName)
            return control;
    }
    return nullptr;
}

CItemRow* CSummaryDialog::Create(CItemList* list)
{
    auto* row = new CSummaryItemRow();
    row->LoadSkin(u"summary_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    return row;
}

void CSummaryDialog::OnSkinLoaded()
{
    m_waypoints.GetItemModel().m_factory = this;
    m_waypoints.GetItemModel().SetRowCount(0);
    RefreshTexts();
}

void CSummaryDialog::OnShow()
{
    RefreshTexts();
    CItemListModel& model = m_waypoints.GetItemModel();
    // Passing through zero gives the list a change of count even when the new route has as many
    // points as the old one.
    model.m_count = 0;
    model.NotifyChanged();
    model.m_count = static_cast<i32>(GetPointCount());
    model.NotifyChanged();
}

void CSummaryDialog::OnTick(u32)
{
    // exchange reads and clears the request in one step, so one that arrives during RefreshTexts
    // is kept for the next tick.
    if (m_refreshAsked.exchange(false))
        RefreshTexts();
}

void CSummaryDialog::AccumulateDrivenStats(const navcon::RoutingResult& result)
{
    AccumulateDrivenStats(result.destinationDistance, result.destinationTime);
}

void CSummaryDialog::AccumulateDrivenStats(CFixed length, CFixed time)
{
    // One negative value drops the pair: no counter changes and no refresh is asked.
    if (length.HighWord() < 0 || time.HighWord() < 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_counters.aheadDistance = length;
        m_counters.aheadTime = time;
        // Only the first result after OnNewRoute adds to the totals. Later ones just change what
        // is ahead: with a total of 10000, 9000 ahead means 1000 driven.
        if (m_counters.newRoute)
        {
            m_counters.totalDistance += m_counters.aheadDistance;
            m_counters.totalTime += m_counters.aheadTime;
            m_counters.newRoute = 0;
        }
        m_counters.valid = 1;
    }
    // The labels belong to the main thread: its next tick refreshes them.
    m_refreshAsked = true;
}

void CSummaryDialog::OnNewRoute()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_counters.newRoute = 1;
    // Takes the undriven part back, so that the distance already covered carries over: a total of
    // 10000 with 6000 ahead becomes 4000, and a first result of 7000 then makes it 11000, still
    // with 4000 driven.
    if (m_counters.totalDistance > CFixed())
        m_counters.totalDistance -= m_counters.aheadDistance;
    if (m_counters.totalTime > CFixed())
        m_counters.totalTime -= m_counters.aheadTime;
    if (routeEditor)
    {
        m_points = g_routePlan.Get().points;
        m_startFromGps = g_routePlan.Get().startFromGps;
    }
}

void CSummaryDialog::ConnectNewRouteSignal()
{
    if (!navDialog)
        return;
    // A second connection would run OnNewRoute twice for one route and take the ahead values off
    // twice.
    m_newRouteConnection.Disconnect();
    m_newRouteConnection = CSignal::Connect(navDialog->NewRouteSignal, MakeDelegate(this, &CSummaryDialog::OnNewRoute));
}

CSummaryDialog::Counters CSummaryDialog::GetCounters()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_counters;
}

size_t CSummaryDialog::GetPointCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_points.size();
}

void CSummaryDialog::RefreshTexts()
{
    // Works on a copy, so that m_lock is not held while texts are translated and labels set.
    const Counters c = GetCounters();
    const CFixed ahead = c.valid ? c.aheadDistance : CFixed();
    const CFixed aheadTime = c.valid ? c.aheadTime : CFixed();
    SetLabel(m_distanceAhead, FormatDistance(ahead));
    SetLabel(m_timeAhead, FormatTime(aheadTime));
    SetLabel(m_distanceTotal, FormatDistance(c.totalDistance));
    SetLabel(m_timeTotal, FormatTime(c.totalTime));
    SetLabel(m_distanceDriven, FormatDistance(c.totalDistance - ahead));
    SetLabel(m_timeDriven, FormatTime(c.totalTime - aheadTime));
}

void CSummaryDialog::BindRow(CSummaryItemRow& row, i32 index)
{
    CStr text;
    CStr icon;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The points can change after OnShow has set the row count; a row past their end keeps its
        // old content.
        if (index < 0 || static_cast<size_t>(index) >= m_points.size())
            return;
        if (index == 0 && m_startFromGps)
        {
            text = Translated(u"start_from_gps");
            icon = u"wp_gps";
        }
        else
        {
            text = m_points[index].text;
            icon = m_points[index].icon;
        }
    }
    row.m_text.SetText(text);
    row.m_icon.SetImage(u"contents", icon);
}

CStr CSummaryDialog::FormatDistance(CFixed metres)
{
    // The whole metres pick the form: 850 prints as 850 metres, 12345 as 12.3 kilometres and
    // 1234567 as 1235 kilometres.
    const i32 m = metres.HighWord();
    CStr text;
    if (m < 1000)
        text.Format(u"%0.0lf%s", metres.ToDouble(), Translated(u"dlg_navdistunit_m"));
    else if (m < 1000000)
        text.Format(u"%0.1lf%s", metres.ToDouble() * 0.001, Translated(u"dlg_navdistunit_km"));
    else
        text.Format(u"%0.0lf%s", metres.ToDouble() * 0.001, Translated(u"dlg_navdistunit_km"));
    return text;
}

CStr CSummaryDialog::FormatTime(CFixed seconds)
{
    const i32 s = seconds.HighWord();
    const i32 hours = s / 3600;
    // Seconds are cut off, not rounded: 7379 gives 2 hours and 122 % 60 = 2 minutes.
    const i32 minutes = (s / 60) % 60;
    CStr text;
    if (hours != 0)
        text.Format(u"%d%s : %02d%s", hours, Translated(u"unit_h"), minutes, Translated(u"unit_min"));
    else
        text.Format(u"%2d%s", minutes, Translated(u"unit_min"));
    return text;
}
