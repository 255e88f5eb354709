// The speech sentence table: voice commands → sound names.
//
// A sentence file maps each command id to an ordered list of items: sounds
// ("sound" elements) and sub-commands (any other element name under a
// command), each optionally guarded by conditions (every attribute but
// "name") that must equal the parameters of the command being said. Length
// files give each sound's playing time in seconds. The table expands a
// command, or a sentence of commands with parameters, into the sound list the
// sound queue plays, and tells how long a sentence takes to say.
//
//   <speechnav>
//     <command id="junction">
//       <sound name="then" first="false"/>
//       <command name="turn" type="turning"/>
//     </command>
//   </speechnav>
//   <speechnav><sounds><sound id="then" length="0.42"/></sounds></speechnav>
//
// LoadSpeechTable ("RebuildSentences") reads the four files of the mounted
// voice and common pack through the virtual file system, in this order:
// "spx_xml/speech.xml", "spxUNI_xml/uni.xml", "spx_xml/len.xml",
// "spxUNI_xml/len.xml". A command in both sentence files gets both item
// lists, the speaker's first; a length read later replaces an earlier one; a
// missing file adds nothing; a malformed one is reported and adds what came
// before its fault.
//
// A sub-command chain that leads back to a command being expanded adds
// nothing more, chains are cut at kMaxSpeechNesting levels and one expansion
// looks at kMaxSpeechItemVisits items at most. Item
// elements before any command element are ignored.
//
// Threads: the main thread loads and says; the routing thread asks lengths
// (GetSentenceLength) inside the navigation controller's lock. The table's own
// lock is a leaf: nothing else is taken while it is held. A reload is parsed
// aside and swapped in whole, so a reader sees the old table or the new one.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/xml_reader.h"
#include "routing/sentence_part.h"
#include "speech/sound_list.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fsys
{
class CFileSystem;
}

namespace speechnav
{
// The deepest chain of sub-commands expanded.
constexpr u32 kMaxSpeechNesting = 16;
// The most items one expansion looks at (sub-commands that fan out).
constexpr u32 kMaxSpeechItemVisits = 4096;

struct SpeechItem
{
    bool isCommand = false;           // false for a "sound" element
    CStr name;                        // the sound, or the sub-command's id
    std::map<CStr, CStr> conditions;  // every other attribute
};

// The four files of "RebuildSentences", in the order they are read.
extern const char16_t* const kSpeechFiles[4];

// What LoadSpeechTable met.
struct SpeechLoadReport
{
    u32 filesRead = 0; // files found (malformed ones included)
    // One line per malformed file: its path, the line and Expat's message.
    std::vector<std::string> errors;
};

class CSpeechTable : public CXmlHandler
{
public:
    CSpeechTable() = default;

    // Empties the commands, the lengths and the reader's text.
    void Clear();
    // Clear, then the four files from fs (the process-wide tree when null),
    // parsed aside and swapped in whole.
    SpeechLoadReport LoadSpeechTable(fsys::CFileSystem* fs = nullptr);
    // Parses one file's text into the table, as LoadSpeechTable does for each
    // file; false (with error set) when it is not well-formed.
    bool ParseSpeechXml(const char* text, size_t size, XmlParseError* error = nullptr);

    // The element handlers (start elements of the accepted paths).
    void OnCommandElement(const CXmlReader& element);
    void OnSoundElement(const CStr& elementName, const CXmlReader& element);
    void OnSoundLength(const CXmlReader& element);

    // True when every condition names a parameter with exactly that value.
    static bool ConditionsMatch(const std::map<CStr, CStr>& conditions, const std::map<CStr, CStr>& parameters);
    // Appends the sounds of a command whose items match the parameters; false
    // (nothing added) when the id is not in the table.
    bool Expand(const CStr& commandId, const std::map<CStr, CStr>& parameters, SoundList& sounds);
    // Expand with no parameters: only unconditional items.
    bool ExpandCommand(const CStr& commandId, SoundList& sounds);
    // Expands the parts in order into one list; after the second part that
    // gave two sounds or more the rest is dropped. False at the first part
    // whose command is unknown, keeping what came before. flag is not used.
    bool BuildSentence(const Sentence& sentence, SoundList& sounds, bool flag = false);

    // Seconds (in the length files' unit); 0 for a sound without a length.
    CFixed GetSoundLength(const CStr& name);
    CFixed SumSoundLengths(const SoundList& sounds);
    // The sum over every part (no limit of parts; unknown commands count 0).
    CFixed GetSentenceLength(const Sentence& sentence);

    size_t GetCommandCount();
    std::vector<CStr> GetCommandIds();
    size_t GetLengthCount();
    // A copy of a command's items (empty when unknown).
    std::vector<SpeechItem> GetItems(const CStr& commandId);

    void OnXmlElement(CXmlReader& reader, bool end) override;

private:
    using ItemList = std::vector<SpeechItem>;

    // Under the lock.
    void ExpandLocked(const ItemList& items, const std::map<CStr, CStr>& parameters, SoundList& sounds,
                      const ItemList** path, u32 depth, u32& budget);
    bool ExpandIdLocked(const CStr& commandId, const std::map<CStr, CStr>& parameters, SoundList& sounds);
    CFixed LengthLocked(const CStr& name) const;

    std::mutex m_lock;
    std::map<CStr, ItemList> m_commands;
    std::map<CStr, CFixed> m_lengths;
    ItemList* m_current = nullptr; // the command being read
};
}
