// CKeyboardDialog: the on-screen keyboard of every text-entry screen. The
// application frame makes the one instance and keeps it for the run; the
// dialog manager moves it under whichever shown dialog wants a keyboard, so
// it appears as part of that dialog.
//
// The skin (the keyboard's template: "keyb_uni" unless the language's texts
// name another under "keyboardXMLTemplate") holds eight complete layouts of
// 50 keys each, in panels "keybArea-<code>"; one is shown. The layout follows three inputs:
//
//     index = layout type ("xmlDlg.keybLayoutType": 0 alphabetical, 1 QWERTY)
//           + 2 * (script "charsetID" is not Latin)
//           + 4 * keyboard mode (of the text-entry dialog on top)
//
//     0 N   1 NQ   2 RU   3 RQ   4 NB   5 NQB   6 RB   7 RQB
//
// Each key's caption in the skin is a key-text id; its text comes from the
// keyboard layout of the current script (gui/keyboard_layout.h). A key text
// holds the character typed at shift level 0, then the one at level 1;
// "\b" is backspace, "\n" and "\t" are line feed and tab, and a backslash
// before any other character stands for it. Ordinary keys type on release;
// the backspace key types on press and repeats while held (350 ms, then
// every 150 ms). Search dialogs narrow the keys to the characters that may
// come next (SetAllowedChars); key 36 always stays enabled.
//
// Keys, shift and script buttons never take the focus, so it stays in the
// edit box of the dialog. Main thread only.
//
// The template is loaded by the frame on a language or layout change
// (LoadTemplate; "keyb_uni" also when the texts name a skin the kit lacks).
// The skin "keyb_uni" (data/skins/keyb_uni_n.skin, written by
// tools/keybskin/make_keyboard_skin.py) has keys "<prefix>key0..49",
// "<prefix>keySwitch" and "<prefix>keyCharsetSwitch" (the prefix is empty for
// N). Calls: ShowLayout, SetAllowedChars (the backspace keys stay enabled
// too), UpdateKeys, ToggleShift, SwitchCharset (type, then the next script
// offered by "langID" or the script mask the shell sets from the loaded map
// data), SendKey → the character target the frame installs
// (SetCharacterTarget). Repeats are driven by OnTick (BroadcastDialogTick). A
// layout type or mode outside 0 and 1 never indexes past the eight layouts;
// key texts are read two characters at most, a trailing backslash dropped.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/edit.h"
#include "gui/panel.h"

#include <functional>

// A key: a button whose pressed look the keyboard can drop.
class CKeyboardKey : public CButton
{
public:
    using CButton::SetPressed;
};

class CKeyboardDialog : public CDialog
{
public:
    static constexpr i32 kLayoutCount = 8;
    static constexpr i32 kKeyCount = 50;
    // The key that no filter disables.
    static constexpr i32 kAlwaysEnabledKey = 36;
    static constexpr i32 kFirstRepeatDelayMs = 350;
    static constexpr i32 kRepeatIntervalMs = 150;

    CKeyboardDialog();
    ~CKeyboardDialog() override;

    // The element names of the skin: "keybArea-" + code, and prefix +
    // "keySwitch", "keyCharsetSwitch", "key0" to "key49", where the prefix is
    // empty for layout 0 and the layout's code for the others; "edittest".
    CControl* GetControlByName(const CStr& name) override;
    // Relabels the shown layout from the saved skin captions and the current
    // keyboard layout table; drops the shift level and any held key.
    void OnSkinLoaded() override;
    // Key repetition of a held backspace key.
    void OnTick(u32 elapsedMs) override;

    // The script buttons' action: the next layout type, then the next script
    // offered (the text language's own and those of the script mask), and
    // after the last back to Latin.
    virtual void SwitchCharset();
    // The shift buttons' action.
    virtual void ToggleShift();
    // Types the character of key `key` of the shown layout.
    virtual void SendKey(i32 key);
    // Shows the layout of the current inputs; reload loads the skin first
    // when it is not loaded. Nothing while suspended.
    virtual void ShowLayout(bool reload);
    // The template operation: name is the text "keyboardXMLTemplate"
    // translated. A text that names no template (empty, or the id left
    // untranslated) stands for "keyb_uni". A new template is loaded (a
    // template that does not load gives "keyb_uni" again); then the layout of
    // the current inputs is shown.
    void LoadTemplate(const CStr& name);
    const CStr& GetTemplateName() const { return m_templateName; }
    // The text id that names the template in a language's texts.
    static constexpr const char16_t* kTemplateTextId = u"keyboardXMLTemplate";
    static constexpr const char16_t* kDefaultTemplate = u"keyb_uni";

    // The characters that may come next; null lifts the filter, an empty
    // text disables every key.
    void SetAllowedChars(const char16_t* chars);
    // Recomputes captions, typed characters and enabled keys.
    void UpdateKeys();

    i32 GetShiftLevel() const { return m_shiftLevel; }
    // Text-entry dialogs that want capitals or small letters set the level
    // (0 or 1) and call UpdateKeys.
    void SetShiftLevel(i32 level) { m_shiftLevel = level == 0 ? 0 : 1; }
    bool IsSuspended() const { return m_suspended != 0; }
    void SetSuspended(bool suspended) { m_suspended = suspended ? 1 : 0; }
    // Scripts offered besides the text language's own (kScript bits), set
    // by the shell from the map data sets it loaded.
    i32 GetScriptMask() const { return m_scriptMask; }
    void SetScriptMask(i32 mask) { m_scriptMask = mask; }
    i32 GetLayoutIndex() const { return m_layoutIndex; }
    i32 GetPressedKey() const { return m_pressedKey; }

    CPanel& GetKeyArea(i32 layout) { return m_keyAreas[ClampLayout(layout)]; }
    CButton& GetShiftButton(i32 layout) { return m_shiftButtons[ClampLayout(layout)]; }
    CButton& GetCharsetButton(i32 layout) { return m_charsetButtons[ClampLayout(layout)]; }
    CKeyboardKey& GetKey(i32 layout, i32 key) { return m_keys[ClampLayout(layout) * kKeyCount + ClampKey(key)]; }
    // The test edit box, bound to "edittest".
    CEdit& GetTestEdit() { return m_testEdit; }
    // The translated text and the typed character of a key of the shown layout.
    const CStr& GetKeyText(i32 key) const { return m_keyTexts[ClampKey(key)]; }
    char16_t GetKeyChar(i32 key) const { return m_keyChars[ClampKey(key)]; }

    // The layout index of a layout type, script and keyboard mode. A type
    // other than 1 counts as 0, a mode other than 0 as 1.
    static i32 LayoutIndex(i32 layoutType, i32 script, i32 keyboardMode);
    // The layout's code ("N", "NQ", ... "RQB").
    static const char16_t* LayoutCode(i32 layout);
    // Reads up to two characters of a key text into out; returns how many.
    static u32 ParseKeyText(const CStr& text, char16_t out[2]);

    // Where typed characters go: the application's main window, which
    // passes them down its character path to the focused control. Installed
    // by the application frame when its window exists; without it, keys
    // type nothing.
    static void SetCharacterTarget(std::function<void(char16_t)> target);

private:
    static i32 ClampLayout(i32 layout) { return layout >= 0 && layout < kLayoutCount ? layout : 0; }
    static i32 ClampKey(i32 key) { return key >= 0 && key < kKeyCount ? key : 0; }

    void OnKeyPressed(const CPoint& point);
    void OnKeyReleased(const CPoint& point);
    void SaveLabels();
    void ResetRepeat();
    // Whether the skin files hold a dialog of that name.
    static bool HasSkinFile(const CStr& name);
    CKeyboardKey& ShownKey(i32 key) { return m_keys[m_layoutIndex * kKeyCount + key]; }

    i32 m_repeatState = 0;     // 0: the held key has not started repeating
    i32 m_delayLeft = 0;       // ms until the first repetition
    i32 m_repeatLeft = 0;      // ms until the next repetition
    i32 m_layoutIndex = 0;
    u8 m_suspended = 1;
    i32 m_firstDelay = kFirstRepeatDelayMs;
    i32 m_repeatInterval = kRepeatIntervalMs;
    i32 m_shiftLevel = 0;
    CPanel m_keyAreas[kLayoutCount];
    CButton m_shiftButtons[kLayoutCount];
    CButton m_charsetButtons[kLayoutCount];
    CKeyboardKey m_keys[kLayoutCount * kKeyCount];
    CStr m_keyTexts[kKeyCount];
    CStr m_savedLabels[kLayoutCount * kKeyCount];
    bool m_labelsSaved = false;
    char16_t m_keyChars[kKeyCount] = {};
    CEdit m_testEdit;
    i32 m_scriptMask = 0;
    bool m_hasFilter = false;
    CStr m_allowedChars;       // upper-cased; meaningful while m_hasFilter
    i32 m_pressedKey = -1;
    u8 m_repeating = 0;        // the held key repeats and was typed on press
    CStr m_templateName{kDefaultTemplate};
};
