/*
 * Lists the installed skin packs, lets the user choose one for day and one for night, and mounts
 * the chosen pack at "/skin". ScanSkins fills two parallel lists, a skin type is an index into
 * them, and LoadSkin takes such an index, tries the pack, mounts it and has the screens reload.
 * The buttons write the configuration variables at once, so OnShow first takes a process-wide
 * snapshot, which OnBack writes back and OnOk compares with to decide about saving. m_loadedSkin
 * and m_previewedSkin decide whether a load may be skipped.
 */
#include "dialogs/settings/skin_dialog.h"

#include "dialogs/settings/pack_description.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "gui/app_hooks.h"
#include "gui/keyboard_dialog.h"
#include "gui/named_controls.h"
#include "gui/resource_locator.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"
#include "shell/app_frame.h"
#include "shell/dialog_helpers.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include <algorithm>
#include <optional>

// -1 means that no skin was chosen yet; ScanSkins replaces it with the application's setting or
// the default.
CIntCVar g_daySkinType(u"appDlg.daySkinType", -1);
CIntCVar g_nightSkinType(u"appDlg.nightSkinType", -1);
// Entry i of this list and of g_skinIds belong to the same pack, so both must be cleared, filled
// and restored together.
CStringListCVar g_skinFiles(u"appDlg.skinFiles");
CStringListCVar g_skinIds(u"appDlg.skinIds");
// Two digits, a separator and two digits, because ParseClockTime reads by position.
CStringCVar g_skinNightFrom(u"skinDlg.nightFrom", u"20:00");
CStringCVar g_skinNightTo(u"skinDlg.nightTo", u"08:00");
CBoolCVar g_skinAutoDayNight(u"skingDlg.autoDayNight", true);

namespace
{
// The dialog constructed last, until it is destroyed.
CSkinDialog* g_skinDialog = nullptr;

// Where a description pack is mounted while its "id.tag" is read, and where a
// skin pack is tried before it replaces the mounted one.
constexpr char16_t kScanMount[] = u"/?skntmp";
constexpr char16_t kSkinMount[] = u"/skin";
constexpr u32 kMinutesPerDay = 24 * 60;

// The main-menu button counts every load fixes, and the slot each screen
// class takes (the fourth slot serves no class).
constexpr i32 kMenuButtonCounts[CSkinDialog::kMenuCountSlots] = {9, 8, 6, 9, 10, 12, 12, 10, 12, 18};
// Class 16 takes slot 5 and so 12 buttons. A class not listed takes slot 0 with 9 buttons, while
// class 0 has slot 1 with 8.
i32 MenuCountSlot(i32 screenClass)
{
    switch (screenClass)
    {
    case 0:
        return 1;
    case 2:
        return 2;
    case 4:
        return 4;
    case 16:
        return 5;
    case 32:
        return 6;
    case 64:
        return 7;
    case 128:
        return 8;
    case 256:
        return 9;
    default:
        return 0;
    }
}

// The edit snapshot, process-wide so that a second one is refused while one
// is pending.
struct SkinSnapshot
{
    // True from BeginEdit to EndEdit; the other fields count as a snapshot to restore during that
    // time alone.
    bool pending = false;
    i32 dayType = -1;
    i32 nightType = -1;
    std::vector<CStr> files;
    std::vector<CStr> ids;
    CStr nightFrom;
    CStr nightTo;
    bool autoDayNight = true;
};
SkinSnapshot g_snapshot;

// A decimal number as wcstol reads one: leading blanks, an optional sign,
// digits; no digits give 0, and a value past the 32-bit range is clamped.
i32 ReadDecimal(const CStr& text, u32 from)
{
    const u32 length = text.GetLength();
    u32 i = from;
    while (i < length && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r' ||
                          text[i] == u'\v' || text[i] == u'\f'))
        i++;
    bool negative = false;
    if (i < length && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    i64 value = 0;
    for (; i < length && text[i] >= u'0' && text[i] <= u'9'; i++)
    {
        value = value * 10 + (text[i] - u'0');
        // Capping at every digit keeps the 64-bit value from overflowing however long the number
        // is. The cap is 2147483648, so that the lowest negative value still comes through; the
        // clamp at the end brings a positive one down to 2147483647.
        if (value > 0x80000000LL)
            value = 0x80000000LL;
    }
    if (negative)
        value = -value;
    return static_cast<i32>(std::clamp<i64>(value, INT32_MIN, INT32_MAX));
}

// The index of the first occurrence of needle in text; text's length when
// there is none.
u32 FindText(const CStr& text, const char16_t* needle)
{
    const CStr n(needle);
    const u32 length = text.GetLength();
    // Adding to i instead of subtracting the needle's length from an unsigned length keeps a
    // needle longer than the text from wrapping round; the loop is then not entered.
    for (u32 i = 0; i + n.GetLength() <= length; i++)
    {
        if (text.Mid(i, n.GetLength()) == n)
            return i;
    }
    return length;
}

// Gives -1 for a button outside the array, which is how OnSkinButton tells a night button from a
// day button.
i32 IndexOf(const CControl* sender, const CButton (&buttons)[CSkinDialog::kChoiceButtons])
{
    for (i32 i = 0; i < CSkinDialog::kChoiceButtons; i++)
    {
        if (sender == &buttons[i])
            return i;
    }
    return -1;
}
} // namespace

// Reads by position, the hour from the first two characters and the minute from the fourth on, so
// the hour needs its leading zero: "08:30" gives 8 and 30, but "8:30" gives 8 and 0. A text of
// three characters or fewer has minute 0, and an empty one gives a default ClockTime.
ClockTime ParseClockTime(const CStr& text)
{
    ClockTime time;
    if (text.IsEmpty())
        return time;
    time.hour = ReadDecimal(text.Left(2), 0);
    time.minute = text.GetLength() > 3 ? ReadDecimal(text, 3) : 0;
    return time;
}

CStr FormatClockTime(i32 hour, i32 minute)
{
    // In 64 bits, so that no sum of the two overflows.
    const i64 total = static_cast<i64>(hour) * 60 + minute;
    const i64 day = kMinutesPerDay;
    // The remainder of a negative number is negative in C++, hence the second step. Hour 0 and
    // minute -15 make -15, then 1425, which is written as "23:45".
    const i64 inDay = ((total % day) + day) % day;
    CStr text;
    text.Format(u"%02d:%02d", static_cast<i32>(inDay / 60), static_cast<i32>(inDay % 60));
    return text;
}

// The position in the table is the skin type, whatever the case of the letters: "Orange" gives 2.
// An unknown name gives -1.
i32 SkinNameToIndex(const CStr& text)
{
    static const char16_t* const kNames[] = {u"blue", u"black", u"orange", u"green", u"white"};
    CStr lower = text;
    lower.MakeLower();
    for (i32 i = 0; i < static_cast<i32>(std::size(kNames)); i++)
    {
        if (lower == kNames[i])
            return i;
    }
    return -1;
}

CSkinDialog::CSkinDialog()
{
    g_skinDialog = this;
    SetSkinName(u"skin");
    auto click = [this](CButton& button, void (CSkinDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    // For handlers that serve several buttons and tell them apart by the sender's address.
    auto clickBy = [this](CButton& button, void (CSkinDialog::*handler)(CControl*)) {
        KeepConnection(CSignal::Connect(button.m_onClickedSender, MakeDelegate(this, handler)));
    };
    click(m_okButton, &CSkinDialog::OnOk);
    click(m_backButton, &CSkinDialog::OnBack);
    click(m_nightTitle, &CSkinDialog::OnAutoDayNightClicked);
    click(m_leftButton, &CSkinDialog::OnLeft);
    click(m_rightButton, &CSkinDialog::OnRight);
    clickBy(m_previewDayButton, &CSkinDialog::OnPreview);
    clickBy(m_previewNightButton, &CSkinDialog::OnPreview);
    for (i32 i = 0; i < kChoiceButtons; i++)
    {
        clickBy(m_dayButtons[i], &CSkinDialog::OnSkinButton);
        clickBy(m_nightButtons[i], &CSkinDialog::OnSkinButton);
    }
    for (CButton* step : {&m_fromUp, &m_fromDown, &m_toUp, &m_toDown})
        clickBy(*step, &CSkinDialog::OnTimeStep);
    // The variable also changes without a click on the check box, for instance in RevertEdit, and
    // the box has to follow.
    KeepConnection(
        CSignal::Connect(g_skinAutoDayNight.m_onChanged, MakeDelegate(this, &CSkinDialog::OnAutoDayNightChanged)));
}

CSkinDialog::~CSkinDialog()
{
    // A dialog constructed later has taken the pointer over and must keep it.
    if (g_skinDialog == this)
        g_skinDialog = nullptr;
}

CSkinDialog* CSkinDialog::Instance()
{
    return g_skinDialog;
}

fsys::CFileSystem& CSkinDialog::FileSystem() const
{
    // A file system given to this dialog goes before the process-wide one; Locator does the same.
    return m_fs ? *m_fs : fsys::CFileSystem::Instance();
}

ResourceLocator& CSkinDialog::Locator() const
{
    return m_locator ? *m_locator : ResourceLocator::Instance();
}

CControl* CSkinDialog::GetControlByName(const CStr& name)
{
    if (CControl* control = FindNamedControl(name, {
                                                       {u"okButton", &m_okButton},
                                                       {u"backButton", &m_backButton},
                                                       {u"previewDayButton", &m_previewDayButton},
                                                       {u"previewNightButton", &m_previewNightButton},
                                                       {u"daySkinNameCombo", &m_daySkinNameCombo},
                                                       {u"nightSkinNameCombo", &m_nightSkinNameCombo},
                                                       {u"nightTitle", &m_nightTitle},
                                                       {u"from", &m_from},
                                                       {u"to", &m_to},
                                                       {u"fromUp", &m_fromUp},
                                                       {u"fromDown", &m_fromDown},
                                                       {u"toUp", &m_toUp},
                                                       {u"toDown", &m_toDown},
                                                       {u"leftButton", &m_leftButton},
                                                       {u"rightButton", &m_rightButton},
                                                       {u"pager", &m_pager},
                                                   }))
        return control;
    // "btnDaySkin1".."5", "borderDaySkin1".., the night twins, "page01"..
    auto numbered = [&name](const char16_t* prefix, i32 count) -> i32 {
        // The name must be the prefix and exactly one digit from 1 to count: "btnDaySkin3" gives
        // index 2, while "btnDaySkin12" fails on its length and "btnDaySkin0" on its digit.
        const CStr head(prefix);
        if (name.GetLength() != head.GetLength() + 1 || name.Left(head.GetLength()) != head)
            return -1;
        const i32 digit = name[head.GetLength()] - u'1';
        return digit >= 0 && digit < count ? digit : -1;
    };
    i32 i = -1;
    if ((i = numbered(u"btnDaySkin", kChoiceButtons)) >= 0)
        return &m_dayButtons[i];
    if ((i = numbered(u"borderDaySkin", kChoiceButtons)) >= 0)
        return &m_dayMarks[i];
    if ((i = numbered(u"btnNightSkin", kChoiceButtons)) >= 0)
        return &m_nightButtons[i];
    if ((i = numbered(u"borderNightSkin", kChoiceButtons)) >= 0)
        return &m_nightMarks[i];
    if ((i = numbered(u"page0", kPageCount)) >= 0)
        return &m_pages[i];
    return nullptr;
}

// Rebuilds the lists from the "*.inf" files of the skins folder. As a type is a mere position, the
// chosen packs are remembered by file name and looked up again: with packs a and c and type 1,
// adding b moves c to position 2, and the type becomes 2.
void CSkinDialog::ScanSkins()
{
    fsys::CFileSystem& fs = FileSystem();
    const CStr folder = fs.GetRealPath(u"skins");

    // Runs for a type that is still negative. A setting with an unknown name counts like a missing
    // one, and the fallback is taken.
    auto initial = [](CIntCVar& type, const char16_t* key, i32 fallback) {
        if (type.Get() >= 0)
            return;
        const CStr value = GetIniString(u"application", key);
        if (value.IsNotEmpty())
        {
            const i32 index = SkinNameToIndex(value);
            if (index != type.Get() && index >= 0)
                type.Set(index);
        }
        if (type.Get() < 0)
            type.Set(fallback);
    };
    initial(g_daySkinType, u"skin_day", kDefaultDaySkin);
    initial(g_nightSkinType, u"skin_night", kDefaultNightSkin);

    auto fileOf = [](i32 type) {
        return type >= 0 && static_cast<u32>(type) < g_skinFiles.GetSize() ? g_skinFiles.GetAt(static_cast<u32>(type))
                                                                           : CStr();
    };
    // Has to be read before the lists are cleared, since afterwards the old indexes name nothing.
    const CStr oldDay = fileOf(g_daySkinType.Get());
    const CStr oldNight = fileOf(g_nightSkinType.Get());
    g_skinFiles.Clear();
    g_skinIds.Clear();

    std::vector<CStr> names;
    if (folder.IsNotEmpty())
        ListFilesByPattern(folder + u"/*.inf", names, /*includeHidden=*/false);
    i32 newDay = -1;
    i32 newNight = -1;
    if (!names.empty())
    {
        // Sorting makes the positions depend on the file names and not on the order in which the
        // folder is listed.
        std::sort(names.begin(), names.end(), [](const CStr& a, const CStr& b) { return a.Compare(b) < 0; });
        for (const CStr& name : names)
        {
            // A pack without a readable description gets no entry in either list, so the packs
            // after it move up.
            const std::optional<CStr> description = ReadPackDescription(fs, folder + u"/" + name, kScanMount);
            if (!description)
                continue;
            u32 end = FindText(name, u".inf");
            if (end >= name.GetLength())
                end = FindText(name, u".INF");
            // The description "blue.inf" belongs to the pack "blue.fpak"; the suffix is looked for
            // in both spellings.
            const CStr pack = end < name.GetLength() ? name.Left(end) + u".fpak" : CStr();
            g_skinFiles.Append(pack);
            g_skinIds.Append(*description);
            const i32 position = static_cast<i32>(g_skinFiles.GetSize()) - 1;
            if (pack == oldDay)
                newDay = position;
            if (pack == oldNight)
                newNight = position;
        }
        // A pack that was found again decides the index. If it is gone, the old index stays while
        // the new list still reaches that far, and otherwise the first pack is taken.
        auto keep = [](CIntCVar& type, i32 found) {
            if (found >= 0)
                type.Set(found);
            else if (static_cast<u32>(type.Get()) >= g_skinFiles.GetSize())
                type.Set(0);
        };
        keep(g_daySkinType, newDay);
        keep(g_nightSkinType, newNight);
    }

    if (g_skinFiles.GetSize() == 0 || g_skinIds.GetSize() == 0)
        FatalAppError("no skin paks found - please reinstall");
}

// Mounts the pack at this position of the list; a negative index counts as 0, and one past the end
// loads nothing. m_loadedSkin changes after a successful mount alone, so an index that failed is
// tried again by the next call. Force is for remounting the index that is already loaded.
void CSkinDialog::LoadSkin(i32 index, bool force)
{
    if (index < 0)
        index = 0;
    if (!force && index == m_loadedSkin)
        return;
    // An optional, because the cursor must last until the method returns and yet not be made
    // during start-up.
    std::optional<CWaitCursor> wait;
    if (!g_frameState.starting)
        wait.emplace();
    Locator().ForgetCachedFile(u"screen");
    if (static_cast<u32>(index) >= g_skinFiles.GetSize())
        return;
    fsys::CFileSystem& fs = FileSystem();
    const std::string path =
        WideToUtf8String(fs.GetRealPath(u"skins") + u"/" + g_skinFiles.GetAt(static_cast<u32>(index)));
    // The pack is tried at a mount of its own first: a damaged pack counts as
    // one that does not open, and the mounted skin stays.
    fsys::CStdioStream* trial = fsys::CStdioStream::Open(path);
    if (!trial)
        return;
    const fsys::PackResult tried = fs.MountPack(kScanMount, trial);
    // Removed whatever the result was, because ScanSkins uses the same mount point for reading
    // descriptions.
    fs.Remove(kScanMount);
    if (tried != fsys::PackResult::Ok)
        return;
    // The first stream was handed to the trial mount, so the real mount gets one of its own.
    fsys::CStdioStream* stream = fsys::CStdioStream::Open(path);
    if (!stream)
        return;
    fs.Remove(kSkinMount);
    if (fs.MountPack(kSkinMount, stream) != fsys::PackResult::Ok)
        return;
    std::copy(std::begin(kMenuButtonCounts), std::end(kMenuButtonCounts), m_menuButtonCounts);
    // Must follow the mount, as the screens read their skins anew from it. This dialog is among
    // them: its OnSkinLoaded scans the packs again and resets m_previewedSkin.
    RunCommand(CStr(u"OnSkinChanged"));
    m_loadedSkin = index;
    if (IAppFrameHooks* hooks = GetAppFrameHooks())
    {
        // The cast gives null for a missing keyboard and for one of another class; both are passed
        // over.
        if (auto* keyboard = dynamic_cast<CKeyboardDialog*>(hooks->GetKeyboardDialog()))
            keyboard->ShowLayout(/*reload=*/true);
    }
}

// The marks show the two chosen types, which need not be the skin that is mounted.
void CSkinDialog::SetCurrentSkin(bool force)
{
    LoadSkin(m_nightMode ? g_nightSkinType.Get() : g_daySkinType.Get(), force);
    ShowDaySkinMark(g_daySkinType.Get());
    ShowNightSkinMark(g_nightSkinType.Get());
}

// With equal start and end the night is that single minute.
bool CSkinDialog::IsNightAt(i32 hour, i32 minute)
{
    const ClockTime from = ParseClockTime(g_skinNightFrom.Get());
    const ClockTime to = ParseClockTime(g_skinNightTo.Get());
    const i64 t = static_cast<i64>(hour) * 60 + minute;
    const i64 start = static_cast<i64>(from.hour) * 60 + from.minute;
    const i64 end = static_cast<i64>(to.hour) * 60 + to.minute;
    // The circular interval [start, end], both ends included.
    if (start <= end)
        return start <= t && t <= end;
    // The night runs over midnight. From 20:00 to 08:00 start is 1200 and end 480: 23:30 is 1410
    // and night, 08:00 is 480 and still night, 12:00 is 720 and day.
    return t >= start || t <= end;
}

bool CSkinDialog::IsNightTime() const
{
    const plat::DateTime now = plat::LocalNow();
    return IsNightAt(now.hour, now.minute);
}

i32 CSkinDialog::GetMenuButtonCount(i32 screenClass) const
{
    return m_menuButtonCounts[MenuCountSlot(screenClass)];
}

void CSkinDialog::ShowMark(CPicture (&marks)[kChoiceButtons], i32 type)
{
    // As an unsigned byte -1 becomes 255, so one comparison turns it away together with types that
    // have no button. The marks then stay as they were.
    const u8 k = static_cast<u8>(type);
    if (k >= kChoiceButtons)
        return;
    for (i32 i = 0; i < kChoiceButtons; i++)
        marks[i].SetVisible(i == k);
}

void CSkinDialog::ShowDaySkinMark(i32 type)
{
    ShowMark(m_dayMarks, type);
}

void CSkinDialog::ShowNightSkinMark(i32 type)
{
    ShowMark(m_nightMarks, type);
}

void CSkinDialog::ShowPage()
{
    CStr text;
    text.Format(u"%d/%d", m_page, m_pageCount);
    m_pager.SetText(text);
    // Pages count from 1 and the array from 0. For a page without a panel the visible one stays,
    // though the pager text has changed.
    if (m_page < 1 || m_page > kPageCount)
        return;
    for (u8 i = 0; i < kPageCount; i++)
        m_pages[i].SetVisible(i + 1 == m_page);
}

void CSkinDialog::ShowNightTimes()
{
    m_from.SetText(g_skinNightFrom.Get());
    m_to.SetText(g_skinNightTo.Get());
}

void CSkinDialog::OnSkinLoaded()
{
    CWaitCursor wait;
    // OnAutoDayNightClicked reads the title's checked state, so a kind the skin named otherwise is
    // replaced before the state is set.
    if (m_nightTitle.GetKind() != CButton::kCheckBox)
    {
        m_nightTitle.SetKindName(u"checkbox");
        m_nightTitle.Invalidate(true);
    }
    m_nightTitle.SetChecked(g_skinAutoDayNight.Get());
    ScanSkins();
    ShowNightTimes();
    // A freshly loaded skin counts as no preview; OnPreview sets its type again after its own
    // load.
    m_previewedSkin = -1;
    // A reload while the dialog is open (a preview) keeps its page and marks.
    ShowPage();
    ShowDaySkinMark(g_daySkinType.Get());
    ShowNightSkinMark(g_nightSkinType.Get());
}

void CSkinDialog::OnShow()
{
    m_suppressAutoSwitch = false;
    {
        CWaitCursor wait;
        // Taken before the scan, so an index that the scan moves differs from the snapshot and
        // makes OnOk save.
        BeginEdit();
        ScanSkins();
        ShowNightTimes();
    }
    m_nightTitle.SetChecked(g_skinAutoDayNight.Get());
    ShowDaySkinMark(g_daySkinType.Get());
    ShowNightSkinMark(g_nightSkinType.Get());
    m_page = 1;
    ShowPage();
}

void CSkinDialog::OnClose()
{
    // OK and Back have ended the edit already; any other close keeps the
    // values as they are, so the next show takes a fresh snapshot.
    EndEdit();
}

// A second call while an edit is pending returns false and leaves the first snapshot alone;
// otherwise Back would restore values that were already edited.
bool CSkinDialog::BeginEdit()
{
    if (g_snapshot.pending)
        return false;
    g_snapshot.pending = true;
    g_snapshot.dayType = g_daySkinType.Get();
    g_snapshot.nightType = g_nightSkinType.Get();
    g_snapshot.files = g_skinFiles.Get();
    g_snapshot.ids = g_skinIds.Get();
    g_snapshot.nightFrom = g_skinNightFrom.Get();
    g_snapshot.nightTo = g_skinNightTo.Get();
    g_snapshot.autoDayNight = g_skinAutoDayNight.Get();
    return true;
}

// Drops the snapshot without writing anything back. A second call does no harm, which matters
// because OnClose calls it after OnOk or OnBack has.
void CSkinDialog::EndEdit()
{
    g_snapshot.files.clear();
    g_snapshot.ids.clear();
    g_snapshot.pending = false;
}

bool CSkinDialog::IsEditPending()
{
    return g_snapshot.pending;
}

// Does nothing once the edit has ended, so old values cannot come back later. The types and both
// lists are restored together, because the indexes fit the lists they were saved with.
void CSkinDialog::RevertEdit()
{
    if (!g_snapshot.pending)
        return;
    g_daySkinType.Set(g_snapshot.dayType);
    g_nightSkinType.Set(g_snapshot.nightType);
    g_skinNightFrom.Set(g_snapshot.nightFrom);
    g_skinNightTo.Set(g_snapshot.nightTo);
    g_skinAutoDayNight.Set(g_snapshot.autoDayNight);
    g_skinFiles.Set(g_snapshot.files);
    g_skinIds.Set(g_snapshot.ids);
    EndEdit();
}

i32 CSkinDialog::ActiveType() const
{
    return m_nightMode ? g_nightSkinType.Get() : g_daySkinType.Get();
}

// True when a preview left another skin mounted than the active one. With active type 0 and a
// preview of 3, closing forces 0 to load again; after a preview of 0 no forced load is needed.
bool CSkinDialog::ForceActiveLoad(i32 active) const
{
    return m_previewedSkin != -1 && m_previewedSkin != active;
}

void CSkinDialog::OnOk()
{
    const i32 active = ActiveType();
    LoadSkin(active, ForceActiveLoad(active));
    ShowDaySkinMark(g_daySkinType.Get());
    ShowNightSkinMark(g_nightSkinType.Get());
    // Compared before EndEdit, while the snapshot still stands.
    bool changed = g_daySkinType.Get() != g_snapshot.dayType || g_nightSkinType.Get() != g_snapshot.nightType ||
                   g_skinAutoDayNight.Get() != g_snapshot.autoDayNight;
    // The hours matter to the automatic switch alone, so with it off a change of them does not by
    // itself cause a save.
    if (g_skinAutoDayNight.Get() &&
        (g_skinNightFrom.Get() != g_snapshot.nightFrom || g_skinNightTo.Get() != g_snapshot.nightTo))
        changed = true;
    EndEdit();
    PostCloseDialog();
    if (changed)
        QueueCommand(CStr(u"SaveCVars"));
    // The hours or the switch may have just changed, so the mode is worked out anew from the
    // current time.
    if (g_skinAutoDayNight.Get() && !m_suppressAutoSwitch)
        QueueCommand(CStr(IsNightTime() ? u"DayNight -night" : u"DayNight -day"));
}

void CSkinDialog::OnBack()
{
    // Comes first, because ActiveType reads the restored variables; a skin mounted by a preview is
    // then replaced by the former one.
    RevertEdit();
    const i32 active = ActiveType();
    LoadSkin(active, ForceActiveLoad(active));
    ShowDaySkinMark(g_daySkinType.Get());
    ShowNightSkinMark(g_nightSkinType.Get());
    PostCloseDialog();
}

void CSkinDialog::OnLeft()
{
    // The pages go round: left from page 1 leads to the last page, and OnRight leads from the last
    // to page 1.
    m_page = m_page <= 1 ? m_pageCount : static_cast<u8>(m_page - 1);
    ShowPage();
}

void CSkinDialog::OnRight()
{
    m_page = m_page >= m_pageCount ? 1 : static_cast<u8>(m_page + 1);
    ShowPage();
}

// The button's position is the skin type, so the third day button stores 2. This moves the mark
// but mounts nothing; that waits for a preview or OK.
void CSkinDialog::OnSkinButton(CControl* sender)
{
    i32 k = IndexOf(sender, m_dayButtons);
    if (k >= 0)
    {
        if (g_daySkinType.Get() != k)
        {
            g_daySkinType.Set(k);
            ShowDaySkinMark(k);
        }
        return;
    }
    k = IndexOf(sender, m_nightButtons);
    if (k >= 0 && g_nightSkinType.Get() != k)
    {
        g_nightSkinType.Set(k);
        ShowNightSkinMark(k);
    }
}

void CSkinDialog::OnPreview(CControl* sender)
{
    // Previews the type stored for that half of the day, whatever mode is on now; m_nightMode is
    // left alone.
    const i32 type = sender == &m_previewNightButton ? g_nightSkinType.Get() : g_daySkinType.Get();
    m_previewedSkin = type;
    LoadSkin(type, /*force=*/true);
    // The load reloads this dialog's skin, which forgets the preview.
    m_previewedSkin = type;
    CStr text;
    text.Format(u"%d/%d", m_page, m_pageCount);
    m_pager.SetText(text);
}

// Steps from the text in the box and writes the result to both box and variable, so Back depends
// on the snapshot to undo it. The minute may leave 0..59 here; FormatClockTime carries it into the
// hour and round midnight.
void CSkinDialog::OnTimeStep(CControl* sender)
{
    const bool from = sender == &m_fromUp || sender == &m_fromDown;
    const bool up = sender == &m_fromUp || sender == &m_toUp;
    CEdit& box = from ? m_from : m_to;
    const ClockTime time = ParseClockTime(box.GetText());
    const CStr text = FormatClockTime(time.hour, time.minute + (up ? kStepMinutes : -kStepMinutes));
    box.SetText(text);
    (from ? g_skinNightFrom : g_skinNightTo).Set(text);
}

void CSkinDialog::OnAutoDayNightClicked()
{
    g_skinAutoDayNight.Set(m_nightTitle.IsChecked());
}

// The opposite direction of OnAutoDayNightClicked: the variable leads and the check box follows.
void CSkinDialog::OnAutoDayNightChanged(CVar&)
{
    m_nightTitle.SetChecked(g_skinAutoDayNight.Get());
}
