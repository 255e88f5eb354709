/*
 * Holds the texts of one language in a shared TextState and answers lookups in it. A change of
 * g_langID leads to LoadStringsXml, which reads one XML file into the table and then emits the
 * loaded signal; the translate calls only read that state. LanguageCodeTable has to run first:
 * until then the number-to-code map is empty, so SetLanguage accepts only 0, and no change handler
 * is connected.
 */
#include "gui/localize.h"

#include "core/fsys.h"
#include "core/xml_reader.h"

CIntCVar g_langID(u"langID", 0);

// Language numbers and folder codes; Thai has no keyboard of its own.
const LanguageListRow kLanguageList[] = {
    {5, u"cze", true},  {9, u"eng", true},  {27, u"svk", true}, {21, u"pol", true}, {7, u"deu", true},
    {12, u"fre", true}, {16, u"ita", true}, {10, u"spa", true}, {14, u"hun", true}, {25, u"rus", true},
    {19, u"dut", true}, {6, u"dan", true},  {36, u"slo", true}, {37, u"est", true}, {39, u"ltu", true},
    {38, u"lta", true}, {1, u"are", true},  {2, u"bgr", true},  {30, u"tha", false}, {8, u"grc", true},
    {13, u"isr", true}, {-1, nullptr, false},
};

namespace
{
struct TextState
{
    std::map<i32, CStr> languages;
    CTextTable texts;
    // The language whose file was asked for last; -1 so that the first
    // request loads whatever "langID" holds.
    i32 loadedLanguage = -1;
    CStr dialogPrefix;
    CSignalPtr<void()> onTextsLoaded;
    bool connected = false;
};

// The static is built at the first call, so code running during static initialization can use it
// whatever the order of the source files.
TextState& State()
{
    static TextState state;
    return state;
}

void OnLanguageVarChanged(CVar&)
{
    LoadStringsXml();
}

// Gathers ("id", "text") of every "entry" element, at any depth.
class CEntryReader : public CXmlHandler
{
public:
    CEntryReader(CTextTable& table, TextEntryFilter filter) : m_table(table), m_filter(filter) {}

    // The start event only collects the attributes; the entry is stored at its end event.
    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        if (!end)
        {
            if (reader.GetName() != u"entry")
                return;
            for (u32 i = 0; i < reader.GetAttributeCount(); i++)
            {
                const CStr& name = reader.GetAttributeName(i);
                if (name == u"id")
                    m_id = reader.GetAttributeValue(i);
                else if (name == u"text")
                    m_text = reader.GetAttributeValue(i);
            }
            return;
        }
        // Without this test the end of an enclosing element would store the cleared id and text as
        // an entry with an empty id.
        if (!EndsWithEntry(reader.GetPath()))
            return;
        if (m_filter)
            m_filter(m_text);
        m_table[m_id] = m_text;
        // Cleared so that an attribute missing from the next entry reads as empty instead of
        // keeping this entry's value.
        m_id.Clear();
        m_text.Clear();
    }

private:
    // At an end event the path still names the ending element.
    static bool EndsWithEntry(const CStr& path)
    {
        // The slash keeps out names that merely end in "entry": "/strings/entry" passes,
        // "/strings/reentry" does not.
        static const CStr kTail(u"/entry");
        const u32 n = path.GetLength();
        // The length is tested first because the unsigned subtraction would wrap for a shorter
        // path.
        return n >= kTail.GetLength() && path.Mid(n - kTail.GetLength()) == kTail;
    }

    CTextTable& m_table;
    TextEntryFilter m_filter;
    CStr m_id;
    CStr m_text;
};

// The "~" and "@" marks. Returns true for a literal text, which is then
// final; otherwise text is the id to look up.
bool ApplyMarks(CStr& text, const CStr& prefix)
{
    // A lone "~" or "@" is an ordinary id; the test also guards the read of text[1].
    if (text.GetLength() < 2)
        return false;
    const char16_t first = text[0];
    if (first == text[1])
        return false;
    if (first == u'~')
    {
        text.Delete(0);
        return true;
    }
    // The prefix is joined as it stands, with no separator: "dlg_x_" and "@title" give
    // "dlg_x_title".
    if (first == u'@')
        text = prefix + text.Mid(1);
    return false;
}
} // namespace

void ParseTextEntries(const char* xml, size_t size, CTextTable& table, TextEntryFilter filter)
{
    table.clear();
    CEntryReader reader(table, filter);
    // A parse error ends the reading; what was read before it stays.
    ParseXmlString(&reader, xml, size);
}

bool ReadTextEntries(const CStr& path, CTextTable& table, TextEntryFilter filter)
{
    fsys::CFileRef file = fsys::CFileSystem::Instance().Open(path);
    CStrA bytes;
    // Leaves before ParseTextEntries, which empties the table, so a failed read keeps the earlier
    // texts.
    if (file.IsEmpty() || file.GetSize() == 0 || !file.ReadAll(bytes))
        return false;
    ParseTextEntries(bytes.GetData(), bytes.GetLength(), table, filter);
    return true;
}

void LanguageCodeTable()
{
    TextState& s = State();
    if (s.connected)
        return;
    s.connected = true;
    for (const LanguageListRow* row = kLanguageList; row->number >= 0; row++)
        s.languages.emplace(row->number, CStr(row->code));
    // Connected after the map is filled, since the handler's load takes the folder code from it.
    CSignal::Connect(g_langID.m_onChanged, MakeFunctionDelegate(&OnLanguageVarChanged));
}

int FindLanguageByCode(const CStr& code)
{
    for (const auto& [number, rowCode] : State().languages)
        if (rowCode == code)
            return number;
    // No row has the number 0, so it can mean "not found"; handed to SetLanguage it clears the
    // choice.
    return 0;
}

CStr GetLanguageCode(int number)
{
    const auto& languages = State().languages;
    auto it = languages.find(number);
    return it != languages.end() ? it->second : CStr();
}

void SetLanguage(int number)
{
    // No load is called here: it follows from the variable's change signal.
    if (number == 0 || State().languages.count(number))
        g_langID.Set(number);
}

void LoadStringsXml()
{
    TextState& s = State();
    const i32 language = g_langID.Get();
    if (language == s.loadedLanguage)
        return;
    // Noted before the read, so a missing file is not tried again for the same language, and a
    // handler of the signal that calls back in returns at once.
    s.loadedLanguage = language;
    // A number the table lacks gives "loc//strings.xml", which names nothing.
    const CStr path = CStr(u"loc/") + GetLanguageCode(language) + u"/strings.xml";
    ReadTextEntries(path, s.texts);
    CSignal::EmitNoArgs(s.onTextsLoaded);
}

CSignalPtr<void()>& OnTextsLoaded()
{
    return State().onTextsLoaded;
}

void TranslateText(CStr& text)
{
    TextState& s = State();
    if (ApplyMarks(text, s.dialogPrefix))
        return;
    auto it = s.texts.find(text);
    if (it != s.texts.end())
        text = it->second;
}

CStr TranslatedText(const CStr& id)
{
    TextState& s = State();
    // ApplyMarks edits its argument, so it works on a copy of the caller's id.
    CStr text(id);
    if (ApplyMarks(text, s.dialogPrefix))
        return text;
    auto it = s.texts.find(text);
    return it != s.texts.end() ? it->second : CStr();
}

// Marks are not applied to the prefix; it is compared as given.
void FindTextIdsContaining(const CStr& prefix, CTextTable& out)
{
    out.clear();
    const u32 n = prefix.GetLength();
    for (const auto& [id, text] : State().texts)
        if (id.GetLength() >= n && id.Left(n) == prefix)
            out.emplace(id, text);
}

void SetDialogTextPrefix(const CStr& prefix)
{
    State().dialogPrefix = prefix;
}

const CStr& GetDialogTextPrefix()
{
    return State().dialogPrefix;
}

void ResetTexts()
{
    TextState& s = State();
    s.texts.clear();
    // Makes the next LoadStringsXml read the file even if "langID", which is not reset here, still
    // has the same value.
    s.loadedLanguage = -1;
    s.dialogPrefix.Clear();
}
