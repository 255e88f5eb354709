// The itinerary, quick volume and screen-lock dialogs of the navigation
// screen.
#include "navscreen/nav_small_dialogs.h"

#include "core/cvar.h"
#include "gui/app_hooks.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "navscreen/nav_dialog.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"

#include <algorithm>

namespace
{
// Runs three small dialogs: the route's itinerary, the quick volume and the screen lock. For the
// itinerary, the list model creates rows through the dialog, and each row's Bind returns to it
// through the global pointer so that FillRow can read the controller and the road network. In the
// quick volume, slider changes lead to the voice settings and each use restarts the closing time.
// The buttons mostly act by queueing commands, whose order matters where several are posted.
CItineraryDialog* g_itineraryDialog = nullptr;
constexpr i32 kUnsetCoordinate = 0x7fffffff;

// Stands for "no place": it is the position of a fresh row, of a row whose link has no geometry,
// and of the dialog before a row is touched.
CGeoPoint UnsetPoint()
{
    return CGeoPoint(kUnsetCoordinate, kUnsetCoordinate);
}
} // namespace

// ---- itinerary rows ----

CControl* CItineraryRow::GetControlByName(const CStr& name)
{
    // These strings are the control names used by the skin "it_item", so a rename has to be made
    // in both places. Unknown names give null.
    if (name == u"arrow")
        return &m_arrow;
    if (name == u"blackBrush")
        return &m_blackBrush;
    if (name == u"maneuver")
        return &m_maneuver;
    if (name == u"location")
        return &m_location;
    if (name == u"desc")
        return &m_desc;
    return nullptr;
}

// A row holds no pointer to its dialog and asks for the current one; with none, it keeps what it
// shows.
void CItineraryRow::Bind(i32 index)
{
    if (CItineraryDialog* dialog = CItineraryDialog::Current())
        dialog->FillRow(index, *this);
}

void CItineraryRow::OnClick()
{
    CDialog::OnClick();
    CItineraryDialog* dialog = CItineraryDialog::Current();
    if (!dialog)
        return;
    // Stored before the commands are queued, because "SetItineraryPos" reads it from the dialog.
    dialog->m_selectedPosition = m_position;
    QueueCommand(CStr(u"SetItineraryPos"));
    QueueCommand(CStr(u"CloseDialog"));
    QueueCommand(CStr(u"CloseMenu"));
}

// ---- itinerary ----

CItineraryDialog* CItineraryDialog::Current()
{
    return g_itineraryDialog;
}

// The newest dialog becomes the one that rows reach. Setting the factory lets the list call Create
// for its rows.
CItineraryDialog::CItineraryDialog() : m_selectedPosition(UnsetPoint())
{
    g_itineraryDialog = this;
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(+[] {
                                        QueueCommand(CStr(u"CloseDialog"));
                                    })));
    m_list.GetItemModel().m_factory = this;
}

CItineraryDialog::~CItineraryDialog()
{
    // The signal is cut first, so a new route cannot call OnShow on a dialog being destroyed. The
    // rows are dropped before the factory pointer is cleared.
    m_routeConnection.Disconnect();
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    // Cleared only if it still points here, since a dialog constructed later may have taken the
    // place.
    if (g_itineraryDialog == this)
        g_itineraryDialog = nullptr;
}

CControl* CItineraryDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"itinerary")
        return &m_list;
    return nullptr;
}

void CItineraryDialog::AttachNavController(navcon::CNavController* controller)
{
    // The old connection ends before the new one is made, so a former controller no longer
    // refreshes the list. Passing null detaches; the list is not refreshed by this call itself.
    m_routeConnection.Disconnect();
    m_controller = controller;
    if (controller)
        m_routeConnection = CSignal::Connect(controller->RouteComputed, MakeDelegate(this, &CItineraryDialog::OnShow));
}

// Makes an unfilled row from the skin; its texts and position come later through Bind. The dialog
// keeps no pointer to the row it returns.
CItemRow* CItineraryDialog::Create(CItemList* list)
{
    auto* row = new CItineraryRow();
    row->m_position = UnsetPoint();
    row->LoadSkin(u"it_item", /*asTemplate=*/true, list);
    // The pictures take no press of their own: the whole row is the button.
    row->m_arrow.SetClickThrough(true);
    row->m_blackBrush.SetClickThrough(true);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    return row;
}

// Brings the model to zero rows before OnShow counts afresh; without a controller the list stays
// empty.
void CItineraryDialog::OnSkinLoaded()
{
    CItemListModel& model = m_list.GetItemModel();
    model.m_factory = this;
    model.m_count = 0;
    model.SetRowCount(0);
    model.NotifyChanged();
    OnShow();
}

void CItineraryDialog::OnShow()
{
    if (!m_controller)
        return;
    CItemListModel& model = m_list.GetItemModel();
    // Going through zero forces a rebind. If an old and a new route both had 12 items, the count
    // test below would see no difference and the old rows would stay.
    if (model.m_count != 0)
    {
        model.m_count = 0;
        model.NotifyChanged();
    }
    const i32 count = m_controller->GetRoutingState().GetItineraryItemCount();
    if (count != model.m_count)
    {
        model.m_count = count;
        // The first pass makes the template row, whose height lays out the
        // second.
        model.NotifyChanged();
        model.NotifyChanged();
    }
}

// Besides the icon it can give a base name that FillRow uses as a text id. Exits and roundabouts
// each share one base name whatever icon was chosen, and the icon "." (no picture) gives an empty
// one, even for those kinds.
CStr CItineraryDialog::GetItineraryIconName(i32 kind, i32 value, i32 exitNumber, CStr* baseName)
{
    const CStr icon = CNavDialog::GetManeuverIconName(kind, value, exitNumber);
    if (baseName)
    {
        if (icon == u".")
            *baseName = CStr();
        else if (kind == navcon::kManoeuvreExit)
            *baseName = CStr(u"nav_exit");
        else if (kind == navcon::kManoeuvreRoundabout)
            *baseName = CStr(u"nav_roundabout");
        else
            *baseName = icon;
    }
    return icon;
}

CStr CItineraryDialog::FormatDistance(double metres)
{
    CStr text;
    if (metres < 1000.0)
        text.Format(u"%d m", static_cast<i32>(metres));
    else
        text.Format(u"%0.1lf km", metres / 1000.0);
    return text;
}

void CItineraryDialog::FillRow(i32 index, CItineraryRow& row)
{
    navcon::ItineraryPart item;
    // Without a controller, or for an index the route does not have, the picture and texts are
    // blanked, as a row bound again would otherwise keep its earlier contents.
    if (!m_controller || m_controller->GetRoutingState().GetItineraryItem(index, item) == 0)
    {
        row.m_arrow.SetImage(u"contents", u".");
        row.m_arrow.Invalidate(true);
        row.m_maneuver.SetText(CStr());
        row.m_location.SetText(CStr());
        row.m_desc.SetText(CStr());
        return;
    }
    navcon::CRoutingState& state = m_controller->GetRoutingState();

    CStr baseName;
    row.m_arrow.SetImage(u"contents", GetItineraryIconName(item.kind, item.value, item.exitNumber, &baseName));
    row.m_arrow.Invalidate(true);
    // The base name doubles as the text id, which TranslateText replaces in place.
    CStr maneuver = baseName;
    TranslateText(maneuver);
    row.m_maneuver.SetText(maneuver);

    // The place: the link the next manoeuvre is reached on, the last row its own.
    navcon::ItineraryPart next;
    const u32 linkId = state.GetItineraryItem(index + 1, next) != 0 ? next.linkId : item.linkId;
    CLinkInfo link;
    const bool found = m_network && m_network->GetLinkInfo(linkId, link) != 0;
    // CGeoPoint is given y first and x second; swapping them would move the position. The link is
    // read only if it was found and has at least one point.
    row.m_position = found && !link.polyline.empty() ? CGeoPoint(link.polyline.front().y, link.polyline.front().x)
                                                     : UnsetPoint();
    if (found && link.name.IsNotEmpty())
    {
        CStr first;
        CStr second;
        // A label with two parts reads "=> A7, Main Street"; if the first part is empty it is "=>
        // Main Street".
        SplitMapLabel(link.name, first, second);
        CStr location(u"=> ");
        if (first.IsNotEmpty())
            location += first + u", " + second;
        else
            location += second;
        row.m_location.SetText(location);
    }
    else
    {
        row.m_location.SetText(CStr());
    }

    // The first row has no item before it, so it shows no distances.
    if (index == 0)
    {
        row.m_desc.SetText(CStr());
        return;
    }
    CStr prefix(u"nav_in_prefix");
    TranslateText(prefix);
    CStr toTarget(u"dist_to_target");
    TranslateText(toTarget);
    // With distances of 350 and 12400 the line holds the translated prefix, "350 m, ", the
    // translated target text and "12.4 km".
    row.m_desc.SetText(prefix + u" " + FormatDistance(item.firstDistance.ToDouble()) + u", " + toTarget + u" "
                       + FormatDistance(item.secondDistance.ToDouble()));
}

// ---- quick volume ----

CQuickVolumeDialog::CQuickVolumeDialog()
{
    KeepConnection(CSignal::Connect(m_slideLeft.m_onClicked, MakeDelegate(this, &CQuickVolumeDialog::OnSlideLeft)));
    KeepConnection(CSignal::Connect(m_slideRight.m_onClicked, MakeDelegate(this, &CQuickVolumeDialog::OnSlideRight)));
    KeepConnection(CSignal::Connect(m_backButton.m_onClicked, MakeFunctionDelegate(+[] {
                                        QueueCommand(CStr(u"CloseDialog"));
                                    })));
    KeepConnection(CSignal::Connect(m_muteCheck.m_onClicked, MakeDelegate(this, &CQuickVolumeDialog::OnMuteClicked)));
    // The step buttons change the slider rather than the voice, so this handler is the one place
    // here that passes a volume on.
    KeepConnection(
        CSignal::Connect(m_slider.m_onValueChanged, MakeDelegate(this, &CQuickVolumeDialog::OnSliderChanged)));
    m_slider.SetHorizontal(true);
}

CControl* CQuickVolumeDialog::GetControlByName(const CStr& name)
{
    if (name == u"slide_left")
        return &m_slideLeft;
    if (name == u"slide_right")
        return &m_slideRight;
    if (name == u"btnBack")
        return &m_backButton;
    if (name == u"checkMute")
        return &m_muteCheck;
    if (name == u"slider_vol")
        return &m_slider;
    return nullptr;
}

void CQuickVolumeDialog::OnSkinLoaded()
{
    // The range and page step are set before SetPos, and a later skin load skips all three once
    // the maximum is in place.
    if (m_slider.m_maximum != kMaximum)
    {
        m_slider.m_maximum = kMaximum;
        m_slider.m_pageStep = kStep;
        m_slider.SetPos();
    }
}

void CQuickVolumeDialog::OnShow()
{
    // The flag is set only on success, so the search is repeated at each show until a "voiceDlg"
    // that implements IVoiceVolume is found.
    if (!m_voiceLookedUp)
    {
        m_voice = dynamic_cast<IVoiceVolume*>(FindDialog(CStr(u"voiceDlg")));
        m_voiceLookedUp = m_voice ? 1 : 0;
    }
    if (!m_voice)
        return;
    // The default of 43690 is two thirds of the slider's 65535. A stored value outside the range
    // is clamped before it reaches the slider.
    i32 volume = ReadCVarInt(u"voicedlg.volume", 43690);
    volume = std::clamp(volume, 0, m_slider.m_maximum);
    if (volume != m_slider.GetValue())
        m_slider.SetValue(volume);
    // The mute box shows the sound switched off; its state changes without
    // a click, so no mute command runs.
    m_muteCheck.SetChecked(!m_voice->IsSoundOn());
    m_lastUse = plat::TickMs();
}

// A step is 65535 * 0.05 = 3276.75, cut to 3276. From 64000 a step up would give 67276 and stops
// at 65535; at either end the value is unchanged and SetValue is not called.
void CQuickVolumeDialog::Step(bool up)
{
    const i32 step = static_cast<i32>(m_slider.m_maximum * 0.05);
    const i32 value = std::clamp(m_slider.GetValue() + (up ? step : -step), 0, m_slider.m_maximum);
    if (value != m_slider.GetValue())
        m_slider.SetValue(value);
}

void CQuickVolumeDialog::OnSlideLeft()
{
    // Stamped here directly, so a press at volume 0, where Step changes nothing, still keeps the
    // dialog open.
    m_lastUse = plat::TickMs();
    Step(/*up=*/false);
}

void CQuickVolumeDialog::OnSlideRight()
{
    // Use counts only through the change: at the top the closing is not put off.
    Step(/*up=*/true);
}

void CQuickVolumeDialog::OnSliderChanged()
{
    m_lastUse = plat::TickMs();
    // Without voice settings the slider can still move; only the time of use is noted.
    if (m_voice)
        m_voice->SetVolume(m_slider.GetValue());
}

// The box's own state is not read; the command does the switching, and the next OnShow sets the
// box from IsSoundOn.
void CQuickVolumeDialog::OnMuteClicked()
{
    m_lastUse = plat::TickMs();
    RunCommand(CStr(u"Volume -mute"));
}

void CQuickVolumeDialog::OnTick(u32)
{
    // The gap must exceed the limit, so at exactly 4000 ms the dialog is still open. The close is
    // queued rather than carried out inside the dialog's own tick.
    if (IsShown() && plat::TickMs() - m_lastUse > kCloseAfterMs)
        QueueCommand(CStr(u"CloseDialog"));
}

// ---- screen lock ----

CLockScreenDialog::CLockScreenDialog()
{
    // This button only closes the dialog; it queues no unlock.
    KeepConnection(CSignal::Connect(m_okButton.m_onClicked, MakeFunctionDelegate(+[] {
                                        QueueCommand(CStr(u"CloseDialog"));
                                    })));
    KeepConnection(CSignal::Connect(m_unlockButton.m_onClicked, MakeFunctionDelegate(+[] {
                                        // The unlock is queued ahead of the close, so it comes
                                        // first in the queue.
                                        QueueCommand(CStr(u"LockScreen -unlock"));
                                        QueueCommand(CStr(u"CloseDialog"));
                                    })));
}

CControl* CLockScreenDialog::GetControlByName(const CStr& name)
{
    if (name == u"okButton")
        return &m_okButton;
    if (name == u"unlockButton")
        return &m_unlockButton;
    return nullptr;
}
