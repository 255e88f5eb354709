// Texts in the chosen language. Every dialog, menu and message asks for its
// texts by id ("dlg_address_showmap"); TranslateText turns the id into the
// current language's text, read from "loc/<code>/strings.xml" whenever
// "langID" changes.
//
//     LanguageCodeTable();                       // once, by the application frame
//     SetLanguage(FindLanguageByCode(u"deu"));   // loads loc/deu/strings.xml
//     CStr title(u"dlg_settings_title");
//     TranslateText(title);                      // the German text, or the id
//
// Text ids may be marked: "~Text" is literal text (the "~" goes, nothing is
// looked up); "@name" is looked up as the current dialog text prefix followed
// by "name". A doubled mark ("~~", "@@") is not a mark.
//
// Main thread only; nothing here takes a lock.
//
// In: "loc/<code>/strings.xml" from the virtual file system ("app/loc.fpak"
// mounted at "/", "loc" linked to "/loc"; the kit step scripts/kit.d/30-loc
// packs data/loc); "langID", "kbdLangID", "charsetID". SetLanguage →
// LoadStringsXml → OnTextsLoaded(); TranslateText keeps unknown ids as they
// are, TranslatedText gives "" for them; FindTextIdsContaining lists ids by
// prefix. SetKeyboardLanguage → "charsetID" → LoadKeyboardLayouts →
// OnKeyboardLayoutChanged() (keyboard_layout.h); TranslateKeyText;
// g_keybLayoutType and g_keyboardMode for the on-screen keyboard. A missing
// strings.xml keeps the texts in force. script_flags.h holds the script bits,
// shared with the address files.
#pragma once

#include <map>

#include "core/cvar.h"
#include "core/signal.h"
#include "core/str.h"
#include "core/types.h"

// Ids to texts, in CStr order.
using CTextTable = std::map<CStr, CStr>;

// The fixed list behind the language tables, ended by a negative number.
struct LanguageListRow
{
    i32 number;
    const char16_t* code;
    bool keyboard;      // also a keyboard language
};
extern const LanguageListRow kLanguageList[];

// "langID": the language number of the texts; 0 while none is chosen.
extern CIntCVar g_langID;

// Fills the language table (number to folder code) and makes changes of
// "langID" load the texts. Later calls change nothing.
void LanguageCodeTable();
// The number whose code is exactly code; 0 when none.
int FindLanguageByCode(const CStr& code);
// The folder code of a language number; empty for a number the table lacks.
CStr GetLanguageCode(int number);
// Chooses the text language: 0 clears "langID"; another number is taken
// only when the table holds it. A change loads its texts.
void SetLanguage(int number);

// Loads "loc/<code>/strings.xml" of the current "langID" unless that language
// was the last one asked for, then emits OnTextsLoaded (also when the file is
// missing: the earlier texts then stay in force).
void LoadStringsXml();
// Emitted after each load of the texts, whatever the load gave.
CSignalPtr<void()>& OnTextsLoaded();

// Translates a text id in place; an id without a text stays as it is.
void TranslateText(CStr& text);
// The translation of an id: the literal text of a "~" text, the stored text
// of a known id, and an empty text for an unknown one.
CStr TranslatedText(const CStr& id);
// Replaces out with every text whose id begins with prefix (all for "").
void FindTextIdsContaining(const CStr& prefix, CTextTable& out);

// The prefix of "@" texts: the text prefix of the dialog on top, set by the
// dialog manager as dialogs are shown and closed; empty while none is open.
void SetDialogTextPrefix(const CStr& prefix);
const CStr& GetDialogTextPrefix();

// Called on each "text" value before it is stored (the keyboard's rule for
// Arabic key texts).
using TextEntryFilter = void (*)(CStr& text);

// Reads the "entry" elements of an XML text file of the virtual file system:
// the table is emptied, then filled "id" to "text" (a later entry replaces
// an earlier one of the same id; a missing attribute counts as empty). False,
// with the table unchanged, for a missing or empty file. A malformed file
// keeps the entries read before the fault.
bool ReadTextEntries(const CStr& path, CTextTable& table, TextEntryFilter filter = nullptr);
// The same over an XML text in memory; the table is always emptied first.
void ParseTextEntries(const char* xml, size_t size, CTextTable& table, TextEntryFilter filter = nullptr);

// Forgets the loaded texts, the loaded language and the dialog text prefix,
// as at program start (the language table and its connection stay).
void ResetTexts();
