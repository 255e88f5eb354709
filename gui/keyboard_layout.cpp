/*
 * Selects and caches the table that gives each key id its characters. A change of "kbdLangID" sets
 * the script, the script picks one representative language, and that language's folder code forms
 * the file path. TranslateKeyText then reads whichever table was selected last. All of this shares
 * one state object, and InitKeyboardLayoutTable must run first, because without its language table
 * the folder codes are empty.
 */
#include "gui/keyboard_layout.h"

#include "gui/dialog.h"

#include <map>

CIntCVar g_kbdLangID(u"kbdLangID", 0);
CIntCVar g_charsetID(u"charsetID", kScriptLatin);
CIntCVar& g_keybLayoutType = KeyboardLayoutTypeVar();
i32 g_keyboardMode = 0;

namespace
{
constexpr i32 kLangEnglish = 9;
constexpr i32 kLangRussian = 25;
constexpr i32 kLangBulgarian = 2;
constexpr i32 kLangArabic = 1;
constexpr i32 kLangGreek = 8;
constexpr i32 kLangHebrew = 13;

struct LayoutState
{
    std::map<i32, CStr> languages;
    // One table per keyboard file path; entries stay for the whole run, so
    // pointers into the map stay valid.
    std::map<CStr, CTextTable> cache;
    // Points into cache, so the two must be cleared together.
    const CTextTable* current = nullptr;
    CSignalPtr<void()> onLayoutChanged;
    bool connected = false;
};

LayoutState& State()
{
    static LayoutState state;
    return state;
}

void OnKeyboardLanguageVarChanged(CVar& var)
{
    LoadKeyboardLayouts(&var);
}

void ArabicFilterWhileArabic(CStr& text)
{
    if (g_charsetID.Get() == kScriptArabic)
        ApplyArabicKeyRule(text);
}
} // namespace

void InitKeyboardLayoutTable()
{
    LayoutState& s = State();
    if (s.connected)
        return;
    // Guards against filling the table and connecting the handler twice, which would load the
    // layout twice per change.
    s.connected = true;
    for (const LanguageListRow* row = kLanguageList; row->number >= 0; row++)
        if (row->keyboard)
            s.languages.emplace(row->number, CStr(row->code));
    CSignal::Connect(g_kbdLangID.m_onChanged, MakeFunctionDelegate(&OnKeyboardLanguageVarChanged));
}

CStr GetKeyboardLanguageCode(int number)
{
    const auto& languages = State().languages;
    auto it = languages.find(number);
    return it != languages.end() ? it->second : CStr();
}

// A number the table lacks leaves the current language as it was.
void SetKeyboardLanguage(int number)
{
    if (number == 0 || State().languages.count(number))
        g_kbdLangID.Set(number);
}

i32 ScriptOfKeyboardLanguage(int number)
{
    switch (number)
    {
    case kLangGreek:
        return kScriptGreek;
    case kLangArabic:
        return kScriptArabic;
    case kLangBulgarian:
    case kLangRussian:
        return kScriptCyrillic;
    case kLangHebrew:
        return kScriptHebrew;
    default:
        return kScriptLatin;
    }
}

void SetCharsetFromKeyboardLanguage(int number)
{
    if (number == 0)
        number = g_kbdLangID.Get();
    g_charsetID.Set(ScriptOfKeyboardLanguage(number));
}

// Several languages share one file: Bulgarian (2) gives Cyrillic, which gives Russian (25) and so
// "loc/rus/kbd.xml".
i32 KeyboardFileLanguage(i32 script)
{
    switch (script)
    {
    case kScriptCyrillic:
        return kLangRussian;
    case kScriptArabic:
        return kLangArabic;
    case kScriptGreek:
        return kLangGreek;
    case kScriptHebrew:
        return kLangHebrew;
    default:
        return kLangEnglish;
    }
}

void LoadKeyboardLayouts(const CVar* changed)
{
    // The cast of a null pointer gives null, so the script then stays as set by the caller. This
    // must precede the path, which depends on the script.
    if (const auto* language = dynamic_cast<const CIntCVar*>(changed))
        SetCharsetFromKeyboardLanguage(language->Get());
    LayoutState& s = State();
    const CStr code = GetKeyboardLanguageCode(KeyboardFileLanguage(g_charsetID.Get()));
    const CStr path = CStr(u"loc/") + code + u"/kbd.xml";
    auto it = s.cache.find(path);
    if (it == s.cache.end())
    {
        // A missing or unreadable file is cached as an empty layout, so its
        // keys show their ids rather than another script's characters.
        CTextTable table;
        // The filter reads "charsetID" while the file is parsed, so the Arabic rule is applied
        // once and its result is what the cache keeps.
        ReadTextEntries(path, table, &ArabicFilterWhileArabic);
        it = s.cache.emplace(path, std::move(table)).first;
    }
    s.current = &it->second;
    CSignal::EmitNoArgs(s.onLayoutChanged);
}

CSignalPtr<void()>& OnKeyboardLayoutChanged()
{
    return State().onLayoutChanged;
}

const CTextTable* GetCurrentKeyboardLayout()
{
    return State().current;
}

void TranslateKeyText(CStr& text)
{
    // "~ab" becomes "ab" with no lookup, and "@kbA10" is looked up as "kbA10". A single "~" or
    // "@", or a doubled one such as "~~", is no marker and is looked up whole.
    if (text.GetLength() >= 2 && text[0] != text[1])
    {
        if (text[0] == u'~')
        {
            text.Delete(0);
            return;
        }
        if (text[0] == u'@')
            text.Delete(0);
    }
    const CTextTable* layout = State().current;
    if (!layout)
        return;
    auto it = layout->find(text);
    if (it != layout->end())
        text = it->second;
}

// Only the first two characters, the two shift levels, can change: "9(" becomes "9<", and anything
// after them stays.
void ApplyArabicKeyRule(CStr& text)
{
    if (text.GetLength() < 2)
        return;
    if (text[0] == u'\u0644' && text[1] == u'\u0627')
    {
        text.SetAt(0, u'\uFEFB');
        text.SetAt(1, u'\uFEF7');
    }
    else if (text[1] == u'(')
        text.SetAt(1, u'<');
    else if (text[1] == u')')
        text.SetAt(1, u'>');
}

// The language table and the signal connection are kept, so layouts can be loaded again without
// another InitKeyboardLayoutTable. Pointers obtained from GetCurrentKeyboardLayout become invalid.
void ResetKeyboardLayouts()
{
    LayoutState& s = State();
    s.cache.clear();
    s.current = nullptr;
}
