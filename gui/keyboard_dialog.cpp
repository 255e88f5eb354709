/*
 * Turns presses on the on-screen keys into characters for one process-wide target. The skin's key
 * captions are saved as ids, translated into key texts for the shown layout, and reduced by
 * UpdateKeys to one character per key according to shift level and filter. ShowLayout picks the
 * panel from layout type, script and mode, and needs the keyboard to be no longer suspended.
 * Press, release and tick handlers share m_pressedKey and the repeat counters to decide when
 * SendKey runs. Captions must be saved before the first UpdateKeys, because that overwrites them.
 */
#include "gui/keyboard_dialog.h"

#include "core/arabic.h"
#include "core/translit.h"
#include "gui/keyboard_layout.h"
#include "gui/localize.h"
#include "gui/sdf_reader.h"
#include "gui/skin_files.h"

#include <algorithm>
#include <climits>

namespace
{
// The order is fixed by the sum in LayoutIndex: bit 0 is the layout type, bit 1 a script other
// than Latin, bit 2 the keyboard mode. The same codes form the element names looked up in
// GetControlByName.
constexpr const char16_t* kLayoutCodes[CKeyboardDialog::kLayoutCount] = {u"N",  u"NQ",  u"RU", u"RQ",
                                                                          u"NB", u"NQB", u"RB", u"RQB"};
constexpr char16_t kBackspace = 8;

// The language numbers whose script the script button always offers.
constexpr i32 kLangRussian = 25;
constexpr i32 kLangArabic = 1;
constexpr i32 kLangGreek = 8;
constexpr i32 kLangHebrew = 13;

// A function-local static, built on first use and shared by every instance, so SetCharacterTarget
// can run before a keyboard exists. It starts empty, which SendKey checks.
std::function<void(char16_t)>& CharacterTarget()
{
    static std::function<void(char16_t)> target;
    return target;
}

bool StartsWith(const CStr& text, const CStr& head)
{
    return text.GetLength() >= head.GetLength() && text.Left(head.GetLength()) == head;
}

// "0" to "49" exactly as written by the skin: decimal, no sign, no leading
// zero. -1 for anything else.
i32 ParseKeyNumber(const CStr& digits)
{
    // "49" gives 4 * 10 + 9 = 49; "07" fails on its leading zero, and "50" parses but is out of
    // range, so both give -1.
    const u32 n = digits.GetLength();
    if (n == 0 || n > 2 || (n == 2 && digits[0] == u'0'))
        return -1;
    i32 value = 0;
    for (u32 i = 0; i < n; i++)
    {
        const char16_t c = digits[i];
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value < CKeyboardDialog::kKeyCount ? value : -1;
}

// Any value other than these four counts as Latin when the layout is chosen.
bool IsOtherScript(i32 script)
{
    return script == kScriptCyrillic || script == kScriptArabic || script == kScriptGreek ||
           script == kScriptHebrew;
}
} // namespace

CKeyboardDialog::CKeyboardDialog()
{
    m_suspended = 1;
    // All keys of all eight layouts are connected once. The handlers look only at the shown layout
    // through m_layoutIndex, so a layout change needs no new connections.
    for (CKeyboardKey& key : m_keys)
    {
        KeepConnection(CSignal::Connect(key.m_onPressed, MakeDelegate(this, &CKeyboardDialog::OnKeyPressed)));
        KeepConnection(CSignal::Connect(key.m_onReleased, MakeDelegate(this, &CKeyboardDialog::OnKeyReleased)));
        key.SetPressed(false);
    }
    for (i32 i = 0; i < kLayoutCount; i++)
    {
        KeepConnection(
            CSignal::Connect(m_shiftButtons[i].m_onClicked, MakeDelegate(this, &CKeyboardDialog::ToggleShift)));
        KeepConnection(
            CSignal::Connect(m_charsetButtons[i].m_onClicked, MakeDelegate(this, &CKeyboardDialog::SwitchCharset)));
    }
}

CKeyboardDialog::~CKeyboardDialog()
{
    // The keys are members: cut the connections into them before they go.
    ReleaseConnections();
}

void CKeyboardDialog::SetCharacterTarget(std::function<void(char16_t)> target)
{
    CharacterTarget() = std::move(target);
}

i32 CKeyboardDialog::LayoutIndex(i32 layoutType, i32 script, i32 keyboardMode)
{
    // For example, type 1 with Cyrillic and mode 0 gives 1 + 2 + 0 = 3, "RQ". Each term is reduced
    // to 0 or 1 first, so the result stays within 0 to 7 whatever the inputs hold.
    return (layoutType == 1 ? 1 : 0) + 2 * (IsOtherScript(script) ? 1 : 0) + 4 * (keyboardMode != 0 ? 1 : 0);
}

const char16_t* CKeyboardDialog::LayoutCode(i32 layout)
{
    return kLayoutCodes[ClampLayout(layout)];
}

// The position in out is the shift level. The text "\b\b" gives 8 at both levels, "aA" gives a
// then A, and a one-character text has nothing to type at level 1. Entries of out past the
// returned count are not written.
u32 CKeyboardDialog::ParseKeyText(const CStr& text, char16_t out[2])
{
    u32 count = 0;
    const u32 n = text.GetLength();
    for (u32 i = 0; i < n && count < 2; i++)
    {
        char16_t c = text[i];
        if (c == u'\\')
        {
            if (++i >= n)
                break; // a backslash at the end is dropped
            c = text[i];
            if (c == u'b')
                c = kBackspace;
            else if (c == u'n')
                c = u'\n';
            else if (c == u't')
                c = u'\t';
        }
        out[count++] = c;
    }
    return count;
}

CControl* CKeyboardDialog::GetControlByName(const CStr& name)
{
    if (name == u"edittest")
        return &m_testEdit;
    static const CStr kArea(u"keybArea-");
    if (StartsWith(name, kArea))
    {
        const CStr code = name.Mid(kArea.GetLength());
        for (i32 i = 0; i < kLayoutCount; i++)
            if (code == kLayoutCodes[i])
                return &m_keyAreas[i];
        return nullptr;
    }
    // Layout 0 has no prefix, so "key7" is its key, while "RUkey7" matches i = 2 and gives
    // m_keys[2 * 50 + 7], entry 107. Since "key" is part of the compared head, "NQkey7" cannot be
    // taken for an "NQB" key.
    for (i32 i = 0; i < kLayoutCount; i++)
    {
        const CStr head = CStr(i == 0 ? u"" : kLayoutCodes[i]) + u"key";
        if (!StartsWith(name, head))
            continue;
        const CStr rest = name.Mid(head.GetLength());
        if (rest == u"Switch")
            return &m_shiftButtons[i];
        if (rest == u"CharsetSwitch")
            return &m_charsetButtons[i];
        const i32 key = ParseKeyNumber(rest);
        if (key >= 0)
            return &m_keys[i * kKeyCount + key];
    }
    return nullptr;
}

// Keeps the skin's captions, which are key-text ids, before UpdateKeys replaces them with
// characters. The flag stops a second call from saving those characters as ids; it is cleared only
// when the template changes.
void CKeyboardDialog::SaveLabels()
{
    if (m_labelsSaved)
        return;
    for (i32 i = 0; i < kLayoutCount * kKeyCount; i++)
    {
        m_savedLabels[i] = m_keys[i].GetCaption();
        m_savedLabels[i].MakeUnique();
    }
    m_labelsSaved = true;
}

void CKeyboardDialog::ResetRepeat()
{
    m_repeatState = 0;
    m_delayLeft = 0;
    m_repeatLeft = 0;
}

void CKeyboardDialog::ShowLayout(bool reload)
{
    if (m_suspended)
        return;
    const i32 oldIndex = m_layoutIndex;
    // Set before any loading, so that an OnSkinLoaded call made meanwhile labels the new layout
    // and not the old one.
    m_layoutIndex = LayoutIndex(g_keybLayoutType.Get(), g_charsetID.Get(), g_keyboardMode);

    if (reload || IsSkinLoadPending())
    {
        // Read before the skin is loaded and set again afterwards, so the keyboard ends under the
        // dialog that held it. Without a parent it is hidden.
        CControl* parent = GetParent();
        if (m_templateName != kDefaultTemplate && !HasSkinFile(m_templateName))
        {
            // A language naming a template this kit lacks keeps the keyboard.
            m_templateName = kDefaultTemplate;
            m_labelsSaved = false;
        }
        SetSkinName(m_templateName);
        if (IsSkinLoadPending())
            LoadSkin(m_templateName, /*asTemplate=*/false, nullptr);
        if (parent)
            SetParent(parent);
        else
            SetVisible(false);
        SaveLabels();
        for (CPanel& area : m_keyAreas)
            area.SetVisible(false);
    }

    // Hide first, then show: when the index has not changed, both lines address the same panel and
    // it must end up visible.
    m_keyAreas[oldIndex].SetVisible(false);
    m_keyAreas[m_layoutIndex].SetVisible(true);
    if (!reload)
        OnSkinLoaded();
}

// Reads the whole dialog file just to learn whether it can be loaded. Without a host or skin files
// the answer is false, which makes ShowLayout fall back to the default template.
bool CKeyboardDialog::HasSkinFile(const CStr& name)
{
    ISkinHost* host = GetSkinHost();
    SkinFiles* files = host ? host->GetSkinFiles() : nullptr;
    CStrA bytes;
    return files && files->LoadDialogFile(name, bytes);
}

void CKeyboardDialog::LoadTemplate(const CStr& name)
{
    const CStr chosen = name.IsEmpty() || name == kTemplateTextId ? CStr(kDefaultTemplate) : name;
    const bool changed = chosen != m_templateName;
    if (changed)
    {
        // Another template has captions of its own.
        m_templateName = chosen;
        m_labelsSaved = false;
    }
    // An unchanged name still refreshes the layout, but reads the skin only if its load is
    // pending.
    ShowLayout(/*reload=*/changed);
}

void CKeyboardDialog::OnSkinLoaded()
{
    // Must come before UpdateKeys below, which overwrites the captions. The translation always
    // starts from the saved ids, so it can be repeated after each script change.
    SaveLabels();
    const i32 base = m_layoutIndex * kKeyCount;
    for (i32 n = 0; n < kKeyCount; n++)
    {
        CStr text = m_savedLabels[base + n];
        TranslateKeyText(text);
        m_keyTexts[n] = text;
        CKeyboardKey& key = m_keys[base + n];
        key.SetFlag(kFlagFocusable, false);
        key.SetPressed(false);
    }
    m_shiftButtons[m_layoutIndex].SetFlag(kFlagFocusable, false);
    m_charsetButtons[m_layoutIndex].SetFlag(kFlagFocusable, false);
    m_shiftLevel = 0;
    ResetRepeat();
    m_pressedKey = -1;
    UpdateKeys();
}

void CKeyboardDialog::UpdateKeys()
{
    // Without saved captions the key texts are not filled yet, and writing captions now would
    // destroy the ids SaveLabels needs.
    if (!m_labelsSaved)
        return;
    // The filter is converted to the form the key characters have in the current script, so that
    // the two can be compared.
    CStr allowed;
    if (m_hasFilter)
    {
        const i32 script = g_charsetID.Get();
        if (script == kScriptArabic)
            allowed = UnshapeArabic(m_allowedChars);
        else if (script == kScriptGreek)
            allowed = LatinToGreek(m_allowedChars);
        else
            allowed = m_allowedChars;
    }
    for (i32 n = 0; n < kKeyCount; n++)
    {
        char16_t chars[2] = {};
        const u32 count = ParseKeyText(m_keyTexts[n], chars);
        m_keyChars[n] = 0;
        CStr caption;
        bool enable = !m_hasFilter;
        // A key without a character at this shift level gets an empty caption and character 0. It
        // is disabled under a filter; without one it stays enabled, but SendKey ignores the 0.
        if (static_cast<u32>(m_shiftLevel) < count)
        {
            const char16_t c = chars[m_shiftLevel];
            m_keyChars[n] = c;
            // Backspace, line feed and tab lie below 32 and get no caption, though they are still
            // typed.
            if (c >= 32)
                caption.AppendChar(c);
            const char16_t upper = static_cast<char16_t>(UnicodeToUpper(c));
            if (upper == kBackspace || (m_hasFilter && allowed.Find(upper) < allowed.GetLength()))
                enable = true;
        }
        CKeyboardKey& key = ShownKey(n);
        key.SetCaption(caption);
        key.Enable(enable);
    }
    ShownKey(kAlwaysEnabledKey).Enable(true);
}

void CKeyboardDialog::SetAllowedChars(const char16_t* chars)
{
    m_hasFilter = false;
    m_allowedChars.Clear();
    if (!chars || !*chars)
    {
        // No filter enables every key; an empty one disables them all (and
        // stays no filter, so the next UpdateKeys enables them again).
        for (i32 n = 0; n < kKeyCount; n++)
            ShownKey(n).Enable(chars == nullptr);
        return;
    }
    m_allowedChars = chars;
    // UpdateKeys compares upper-cased key characters, so the filter must be upper-cased too; "a"
    // then enables the key for both a and A.
    m_allowedChars.MakeUpper();
    m_hasFilter = true;
    UpdateKeys();
}

// The level holds until the next toggle, SetShiftLevel or relabelling; SendKey does not drop it
// after a character.
void CKeyboardDialog::ToggleShift()
{
    m_shiftLevel = m_shiftLevel == 0 ? 1 : 0;
    UpdateKeys();
}

void CKeyboardDialog::SwitchCharset()
{
    // Type 0 moves to 1 with the script unchanged. Type 1 wraps to 0, and only then does the
    // script advance.
    const i32 type = g_keybLayoutType.Get() + 1;
    g_keybLayoutType.Set(type);
    if (type >= 2)
    {
        g_keybLayoutType.Set(0);
        // The next script after the current one that is offered: the text
        // language's own, or one of the script mask. Past the last, Latin.
        const i32 language = g_langID.Get();
        struct Offer
        {
            i32 script;
            i32 language;
        };
        const Offer offers[] = {{kScriptCyrillic, kLangRussian},
                                {kScriptArabic, kLangArabic},
                                {kScriptGreek, kLangGreek},
                                {kScriptHebrew, kLangHebrew}};
        i32 candidate = 2 * g_charsetID.Get();
        i32 script = kScriptLatin;
        for (const Offer& offer : offers)
        {
            if (candidate != offer.script)
                continue;
            if (language == offer.language || (m_scriptMask & offer.script))
            {
                script = offer.script;
                break;
            }
            // Doubling steps to the next script, so the script values must double in the order of
            // the table. A candidate that matches no row leaves Latin.
            candidate *= 2;
        }
        g_charsetID.Set(script);
        // Null keeps the script just set; a language variable would replace it. The table must be
        // selected before ShowLayout, whose relabelling translates through it.
        LoadKeyboardLayouts(nullptr);
    }
    ShowLayout(false);
}

void CKeyboardDialog::OnKeyPressed(const CPoint& point)
{
    (void)point;
    // The signal does not say which key sent it, so the shown keys are searched for the first one
    // that is down.
    i32 pressed = -1;
    for (i32 n = 0; n < kKeyCount && pressed < 0; n++)
        if (ShownKey(n).IsPressed())
            pressed = n;
    if (pressed < 0)
        return;
    m_pressedKey = pressed;
    const CStr& text = m_keyTexts[pressed];
    // Compares the raw key text, where backspace is still a backslash followed by b. Such a key
    // types now, and m_repeating keeps its release from typing again.
    if (text.GetLength() >= 2 && text[0] == u'\\' && text[1] == u'b')
    {
        m_repeating = 1;
        SendKey(pressed);
    }
    ResetRepeat();
}

void CKeyboardDialog::OnKeyReleased(const CPoint& point)
{
    (void)point;
    // m_pressedKey is -1 if OnTick saw the finger leave the key, and a repeating key was already
    // typed on press; neither types here.
    if (m_pressedKey >= 0 && !m_repeating)
        SendKey(m_pressedKey);
    m_repeating = 0;
    m_pressedKey = -1;
    ResetRepeat();
}

void CKeyboardDialog::SendKey(i32 key)
{
    if (key < 0 || key >= kKeyCount)
        return;
    const char16_t c = m_keyChars[key];
    std::function<void(char16_t)>& target = CharacterTarget();
    if (c != 0 && target)
        target(c);
}

void CKeyboardDialog::OnTick(u32 elapsedMs)
{
    if (m_pressedKey < 0)
        return;
    if (!ShownKey(m_pressedKey).IsPressed())
    {
        // The finger slid off the key: its release types nothing.
        m_pressedKey = -1;
        return;
    }
    if (!m_repeating)
        return;
    // The cap keeps the value positive as an i32 and the subtractions below from overflowing.
    const i32 elapsed = static_cast<i32>(std::min<u32>(elapsedMs, INT_MAX / 2));
    // The first tick only starts the delay. Its elapsed time is not counted, since part of it may
    // lie before the press.
    if (m_repeatState == 0)
    {
        m_repeatState = 1;
        m_delayLeft = m_firstDelay;
        return;
    }
    if (m_delayLeft > 0)
    {
        // With 100 ms ticks, 350 falls to 250, 150, 50 and -50; the fourth tick ends the delay and
        // sets 150 for the first repetition. The 50 ms overshoot is not carried over.
        m_delayLeft -= elapsed;
        if (m_delayLeft <= 0)
        {
            m_delayLeft = 0;
            m_repeatLeft = m_repeatInterval;
        }
        return;
    }
    const i32 key = m_pressedKey;
    m_repeatLeft -= elapsed;
    // A late tick catches up: with 150 left and 400 elapsed, -250 becomes -100 and then 50, typing
    // twice. The key is compared again each round because the target called by SendKey may end the
    // press.
    while (m_repeatLeft <= 0 && m_pressedKey == key)
    {
        m_repeatLeft += m_repeatInterval;
        SendKey(key);
    }
}
