// Feeds arbitrary bytes to the speech sentence table as two of its files and
// says every command it then holds, with every condition it names as a
// parameter and with none, alone and as one sentence: the table must neither
// crash nor run without end (sub-command cycles, deep chains, fan-out), and a
// sentence's length must be the sum of its parts' lengths.
#include "speech/speech_table.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    speechnav::CSpeechTable table;
    XmlParseError error;
    // The same bytes as a sentence file and as the common one: commands join.
    table.ParseSpeechXml(reinterpret_cast<const char*>(data), size, &error);
    table.ParseSpeechXml(reinterpret_cast<const char*>(data), size, &error);

    std::map<CStr, CStr> conditions;
    speechnav::Sentence sentence;
    for (const CStr& id : table.GetCommandIds())
    {
        for (const speechnav::SpeechItem& item : table.GetItems(id))
            conditions.insert(item.conditions.begin(), item.conditions.end());
        sentence.push_back({id, {}});
        if (sentence.size() == 64)
            break;
    }
    CFixed sum;
    for (speechnav::SentencePart& part : sentence)
    {
        speechnav::SoundList sounds;
        if (!table.ExpandCommand(part.commandId, sounds))
            std::abort();
        part.parameters = conditions;
        sum += table.GetSentenceLength({part});
    }
    speechnav::SoundList sounds;
    if (!table.BuildSentence(sentence, sounds))
        std::abort();
    if (table.GetSentenceLength(sentence).raw != sum.raw)
        std::abort();
    return 0;
}
