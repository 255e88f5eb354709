/*
 * Reads sentence and length files into two maps and expands commands, with their parameters, into
 * flat sound lists. During parsing OnXmlElement sorts start elements by path: a command element
 * sets m_current, the items under it are appended there, and length elements fill the other map.
 * Expansion then walks the command map depth first, and lengths are looked up by sound name. The
 * mutex is not recursive, so the methods named Locked expect it held and must not take it.
 */
#include "speech/speech_table.h"

#include "core/fsys.h"
#include "core/log.h"
#include "core/text_convert.h"

#include <charconv>
#include <cstdio>

namespace speechnav
{
const char16_t* const kSpeechFiles[4] = {u"spx_xml/speech.xml", u"spxUNI_xml/uni.xml", u"spx_xml/len.xml",
                                          u"spxUNI_xml/len.xml"};

namespace
{
constexpr char16_t kCommandPath[] = u"/speechnav/command";
constexpr char16_t kSoundPath[] = u"/speechnav/command/sound";
constexpr char16_t kSubCommandPath[] = u"/speechnav/command/command";
constexpr char16_t kLengthPath[] = u"/speechnav/sounds/sound";

// A decimal number in the "C" locale's form, read as far as it goes (leading
// blanks and a "+" allowed); 0 when it does not begin with one.
double ParseDecimal(const CStr& text)
{
    const std::string s = WideToUtf8String(text);
    size_t at = s.find_first_not_of(" \t\r\n");
    if (at == std::string::npos)
        return 0.0;
    // from_chars accepts no leading blanks or plus sign, so both are passed over here. "+0.42s"
    // gives 0.42; "+-1" keeps its plus and gives 0.
    if (s[at] == '+' && at + 1 < s.size() && s[at + 1] != '-')
        at++;
    double value = 0.0;
    const auto result = std::from_chars(s.data() + at, s.data() + s.size(), value, std::chars_format::general);
    return result.ec == std::errc() ? value : 0.0;
}
} // namespace

void CSpeechTable::Clear()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_commands.clear();
    m_lengths.clear();
    // It points into m_commands, whose lists were just destroyed.
    m_current = nullptr;
    m_xmlReader.Reset();
}

bool CSpeechTable::ParseSpeechXml(const char* text, size_t size, XmlParseError* error)
{
    // Must not run under m_lock, which each element handler takes for itself.
    return ParseXmlString(this, text, size, error);
}

SpeechLoadReport CSpeechTable::LoadSpeechTable(fsys::CFileSystem* fs)
{
    fsys::CFileSystem& tree = fs ? *fs : fsys::CFileSystem::Instance();
    SpeechLoadReport report;
    // Parsed aside: readers keep the old table until the new one is whole.
    CSpeechTable fresh;
    for (const char16_t* path : kSpeechFiles)
    {
        const fsys::CFileRef file = tree.Open(path);
        if (file.IsEmpty())
            continue;
        report.filesRead++;
        // An empty file adds nothing, like a missing one.
        if (file.GetSize() == 0)
            continue;
        CStrA bytes;
        if (!file.ReadAll(bytes))
        {
            report.errors.push_back(WideToUtf8String(CStr(path)) + ": cannot be read");
            continue;
        }
        XmlParseError error;
        if (!fresh.ParseSpeechXml(bytes.GetData(), bytes.GetLength(), &error))
        {
            char where[64];
            std::snprintf(where, sizeof where, ":%u:%u: ", error.line, error.column);
            report.errors.push_back(WideToUtf8String(CStr(path)) + where + error.message);
        }
    }
    for (const std::string& e : report.errors)
        LogPrintf("speech: %s", e.c_str());
    {
        // Done whatever the report says: if no file was found, an empty table replaces the old
        // one. The second lock belongs to a local object, so the pair cannot deadlock.
        std::lock_guard<std::mutex> lock(m_lock);
        std::lock_guard<std::mutex> freshLock(fresh.m_lock);
        // Map swaps keep their nodes: the command being read stays valid.
        m_commands.swap(fresh.m_commands);
        m_lengths.swap(fresh.m_lengths);
        m_current = fresh.m_current;
        // The old maps are now in fresh and are freed with it on return, after both locks are
        // released.
        fresh.m_current = nullptr;
        m_xmlReader.Reset();
    }
    return report;
}

void CSpeechTable::OnXmlElement(CXmlReader& reader, bool end)
{
    if (end)
        return;
    // Whole paths are compared, so an item nested one level deeper, or a command under another
    // root, is passed over.
    const CStr& path = reader.GetPath();
    if (path == kCommandPath)
        OnCommandElement(reader);
    else if (path == kSoundPath || path == kSubCommandPath)
        OnSoundElement(reader.GetName(), reader);
    else if (path == kLengthPath)
        OnSoundLength(reader);
}

void CSpeechTable::OnCommandElement(const CXmlReader& element)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (u32 i = 0; i < element.GetAttributeCount(); i++)
    {
        // Indexing adds an empty list for a new id, so a command without items is still known; a
        // repeated id goes on filling its earlier list. Later insertions into the std::map leave
        // the pointer valid.
        if (element.GetAttributeName(i) == u"id")
            m_current = &m_commands[element.GetAttributeValue(i)];
    }
}

void CSpeechTable::OnSoundElement(const CStr& elementName, const CXmlReader& element)
{
    SpeechItem item;
    item.isCommand = elementName != u"sound";
    for (u32 i = 0; i < element.GetAttributeCount(); i++)
    {
        const CStr& name = element.GetAttributeName(i);
        if (name == u"name")
            item.name = element.GetAttributeValue(i);
        else
            item.conditions[name] = element.GetAttributeValue(i);
    }
    std::lock_guard<std::mutex> lock(m_lock);
    // No command read yet: the item has nothing to join.
    if (m_current)
        m_current->push_back(std::move(item));
}

void CSpeechTable::OnSoundLength(const CXmlReader& element)
{
    const CStr* id = element.FindAttribute(u"id");
    const CStr* length = element.FindAttribute(u"length");
    if (!id || id->IsEmpty())
        return;
    // A missing or unreadable length is stored as 0 and still replaces an earlier one.
    const CFixed value(length ? ParseDecimal(*length) : 0.0);
    std::lock_guard<std::mutex> lock(m_lock);
    m_lengths[*id] = value;
}

// A condition type = "turning" matches the parameters type = "turning", first = "true" and fails
// against an empty set. Parameters that no condition names are ignored, and an item without
// conditions matches.
bool CSpeechTable::ConditionsMatch(const std::map<CStr, CStr>& conditions, const std::map<CStr, CStr>& parameters)
{
    for (const auto& [key, value] : conditions)
    {
        const auto it = parameters.find(key);
        if (it == parameters.end() || it->second != value)
            return false;
    }
    return true;
}

void CSpeechTable::ExpandLocked(const ItemList& items, const std::map<CStr, CStr>& parameters, SoundList& sounds,
                                const ItemList** path, u32 depth, u32& budget)
{
    // path[0] to path[depth] are the lists now being expanded, outermost first; deeper slots are
    // overwritten by the next sub-command.
    path[depth] = &items;
    for (const SpeechItem& item : items)
    {
        // A file whose sub-commands fan out without end is cut off.
        if (budget == 0)
            return;
        // Items whose conditions fail cost a visit too. The count is shared by the whole
        // recursion, so at 0 every level returns and the sounds found so far stay.
        budget--;
        if (!ConditionsMatch(item.conditions, parameters))
            continue;
        if (!item.isCommand)
        {
            sounds.push_back(item.name);
            continue;
        }
        const auto it = m_commands.find(item.name);
        // The top command is at depth 0, so 15 is the deepest, which also keeps path within its 16
        // slots. An unknown sub-command is skipped without failing the expansion.
        if (it == m_commands.end() || depth + 1 >= kMaxSpeechNesting)
            continue;
        // A command already being expanded adds nothing: no endless cycle.
        bool onPath = false;
        // Only open lists are compared, so a command named twice side by side is expanded twice.
        for (u32 d = 0; d <= depth && !onPath; d++)
            onPath = path[d] == &it->second;
        if (!onPath)
            ExpandLocked(it->second, parameters, sounds, path, depth + 1, budget);
    }
}

bool CSpeechTable::ExpandIdLocked(const CStr& commandId, const std::map<CStr, CStr>& parameters, SoundList& sounds)
{
    const auto it = m_commands.find(commandId);
    if (it == m_commands.end())
        return false;
    const ItemList* path[kMaxSpeechNesting] = {};
    // New for each call, so every part of a sentence has its own 4096 visits.
    u32 budget = kMaxSpeechItemVisits;
    ExpandLocked(it->second, parameters, sounds, path, 0, budget);
    return true;
}

bool CSpeechTable::Expand(const CStr& commandId, const std::map<CStr, CStr>& parameters, SoundList& sounds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return ExpandIdLocked(commandId, parameters, sounds);
}

bool CSpeechTable::ExpandCommand(const CStr& commandId, SoundList& sounds)
{
    return Expand(commandId, {}, sounds);
}

bool CSpeechTable::BuildSentence(const Sentence& sentence, SoundList& sounds, bool)
{
    // Held for the whole sentence, so a reload cannot mix two tables in it.
    std::lock_guard<std::mutex> lock(m_lock);
    u32 longParts = 0;
    for (const SentencePart& part : sentence)
    {
        const size_t before = sounds.size();
        if (!ExpandIdLocked(part.commandId, part.parameters, sounds))
            return false;
        // For parts giving 1, 2, 3 and 1 sounds, the third part is the second long one: the list
        // ends with six sounds, and the last part is not even looked up.
        if (sounds.size() - before >= 2 && ++longParts == 2)
            break;
    }
    return true;
}

CFixed CSpeechTable::LengthLocked(const CStr& name) const
{
    const auto it = m_lengths.find(name);
    return it == m_lengths.end() ? CFixed() : it->second;
}

CFixed CSpeechTable::GetSoundLength(const CStr& name)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return LengthLocked(name);
}

CFixed CSpeechTable::SumSoundLengths(const SoundList& sounds)
{
    std::lock_guard<std::mutex> lock(m_lock);
    CFixed sum;
    for (const CStr& name : sounds)
        sum += LengthLocked(name);
    return sum;
}

CFixed CSpeechTable::GetSentenceLength(const Sentence& sentence)
{
    std::lock_guard<std::mutex> lock(m_lock);
    CFixed sum;
    SoundList sounds;
    for (const SentencePart& part : sentence)
    {
        sounds.clear();
        // The result is ignored: an unknown id leaves the cleared list empty. Parts that
        // BuildSentence would drop count here, so parts of 1, 2, 3 and 1 sounds add up seven
        // lengths.
        ExpandIdLocked(part.commandId, part.parameters, sounds);
        for (const CStr& name : sounds)
            sum += LengthLocked(name);
    }
    return sum;
}

size_t CSpeechTable::GetCommandCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_commands.size();
}

std::vector<CStr> CSpeechTable::GetCommandIds()
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<CStr> ids;
    ids.reserve(m_commands.size());
    for (const auto& entry : m_commands)
        ids.push_back(entry.first);
    return ids;
}

size_t CSpeechTable::GetLengthCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lengths.size();
}

std::vector<SpeechItem> CSpeechTable::GetItems(const CStr& commandId)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_commands.find(commandId);
    // Copied under the lock, so a reload cannot change what the caller holds.
    return it == m_commands.end() ? std::vector<SpeechItem>() : it->second;
}
}
