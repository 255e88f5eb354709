// Keyboard layouts: the character tables behind the on-screen keyboard's
// keys. A key's caption in the skin is a key-text id; TranslateKeyText turns
// it into the key's text (the character typed without and with shift) from
// "loc/<code>/kbd.xml". The file follows the keyboard's script ("charsetID"),
// not its language: every Cyrillic keyboard language uses "rus", every Latin
// one "eng".
//
//     InitKeyboardLayoutTable();               // once, by the application frame
//     SetKeyboardLanguage(2);                  // "bgr": Cyrillic, loc/rus/kbd.xml
//     CStr key(u"@kbA10");
//     TranslateKeyText(key);                   // the text of that key
//
// Each file is read once and kept for the whole run. Main thread only.
//
// Key ids in data/loc/eng/kbd.xml: kbA, kbQ, kbAB, kbQB + key number (0-35
// letters, 36 space, 37 backspace "\b\b", 38-49 the top row). Each keyboard
// file is read once per run; a missing one is kept as an empty layout (never
// the previous file's keys). Key texts read while the script is Arabic get the
// lam-alef and bracket rule (ApplyArabicKeyRule).
#pragma once

#include "core/cvar.h"
#include "core/signal.h"
#include "core/str.h"
#include "gui/localize.h"
#include "gui/script_flags.h"

// "kbdLangID": the language number of the keyboard; 0 while none is chosen.
extern CIntCVar g_kbdLangID;
// "charsetID": the keyboard's script, one of the kScript values.
extern CIntCVar g_charsetID;
// "xmlDlg.keybLayoutType" (KeyboardLayoutTypeVar of gui/dialog.h): the
// on-screen keyboard's layout type, 0 or 1; -1 tells text-entry dialogs to
// leave the layout as it is.
extern CIntCVar& g_keybLayoutType;
// The keyboard mode of the text-entry dialog on top (0 or 1), set by the
// application frame when such a dialog comes to the top.
extern i32 g_keyboardMode;

// Fills the keyboard language table and makes changes of "kbdLangID" select
// the layout of the new language's script. Later calls change nothing.
void InitKeyboardLayoutTable();
// The folder code of a keyboard language; empty for one the table lacks.
CStr GetKeyboardLanguageCode(int number);
// Chooses the keyboard language: 0 clears "kbdLangID"; another number is
// taken only when the keyboard table holds it.
void SetKeyboardLanguage(int number);
// Sets "charsetID" to the script of a keyboard language (0: of "kbdLangID").
void SetCharsetFromKeyboardLanguage(int number);
// The script of a keyboard language: Greek, Arabic, Cyrillic ("bgr", "rus"),
// Hebrew, Latin for every other.
i32 ScriptOfKeyboardLanguage(int number);
// The language whose folder holds the keyboard file of a script.
i32 KeyboardFileLanguage(i32 script);

// Selects the layout of the current script, reading its file on first use,
// then emits OnKeyboardLayoutChanged. changed is "kbdLangID" when it has just
// changed (its script is taken first), otherwise null.
void LoadKeyboardLayouts(const CVar* changed);
CSignalPtr<void()>& OnKeyboardLayoutChanged();
// The layout selected last; null before the first selection.
const CTextTable* GetCurrentKeyboardLayout();

// Translates a key-text id in place through the current layout: "~" marks a
// literal text, a leading "@" is dropped; an id the layout lacks, or any id
// before a layout is selected, stays as it is.
void TranslateKeyText(CStr& text);

// The rule for key texts read while the script is Arabic: a text beginning
// with lam and alef begins with the lam-alef ligatures U+FEFB U+FEF7
// instead; otherwise a second character "(" or ")" becomes "<" or ">".
// Texts shorter than two characters stay.
void ApplyArabicKeyRule(CStr& text);

// Forgets the cached layouts and the selection, as at program start.
void ResetKeyboardLayouts();
