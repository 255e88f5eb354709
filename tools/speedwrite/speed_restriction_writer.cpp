/*
 * Collects speed conditions and their texts in memory, then lays them out as two record sections
 * of one data file. AddChain turns rules into consecutive conditions and takes their text indexes
 * from AddText. Build serialises each record on its own and hands both lists to DataFileWriter,
 * and Write puts the resulting bytes on disk. Indexes are positions in vectors that only grow, so
 * a number once returned stays valid whatever is added later.
 */
#include "tools/speedwrite/speed_restriction_writer.h"

#include "core/text_convert.h"
#include "tools/addresswrite/address_db_writer.h"
#include "tools/mapwrite/container_writer.h"

void PutSpeedCondition(ByteWriter& w, const SpeedCondition& c)
{
    w.PutI32(c.textIndex); // -1 is stored as 0xFFFFFFFF
    w.PutU16(c.speed);
    w.PutU8(c.directionType);
    w.PutU8(c.more);
}

void PutSpeedConditionText(ByteWriter& w, const CStr& text)
{
    PutAddressText(w, text);
}

SpeedRestrictionWriter::SpeedRestrictionWriter(const SpeedRestrictionOptions& options) : m_options(options) {}

std::optional<uint32_t> SpeedRestrictionWriter::AddChain(const std::vector<SpeedRule>& rules)
{
    if (rules.empty())
        return std::nullopt;
    if (const auto found = m_chains.find(rules); found != m_chains.end())
        return found->second;
    // Only the start is tested, since a link refers to a chain by its first condition. The test
    // comes before any text or condition is added, so a refused chain leaves nothing behind.
    const uint32_t first = GetConditionCount();
    if (first > kSpeedMaxChainIndex)
        return std::nullopt;
    for (size_t i = 0; i < rules.size(); i++)
    {
        SpeedCondition c;
        c.textIndex = rules[i].timeDomain.empty() ? -1 : static_cast<i32>(AddText(rules[i].timeDomain));
        c.speed = rules[i].speed;
        c.directionType = rules[i].directionType;
        // The conditions of a chain lie side by side and this byte marks where it ends: three
        // rules store 1, 1, 0.
        c.more = i + 1 < rules.size() ? 1 : 0;
        m_conditions.push_back(c);
    }
    m_chains.emplace(rules, first);
    return first;
}

uint32_t SpeedRestrictionWriter::AddCondition(const SpeedCondition& c)
{
    m_conditions.push_back(c);
    return GetConditionCount() - 1;
}

uint32_t SpeedRestrictionWriter::AddText(const std::string& utf8)
{
    // The count before the push is the index a new text will take, so the third distinct text gets
    // 2. For a known text emplace changes nothing and yields the old index.
    const auto [it, added] = m_textIndex.emplace(utf8, GetTextCount());
    if (added)
        m_texts.push_back(utf8);
    return it->second;
}

bool SpeedRestrictionWriter::Build(std::vector<uint8_t>& out, std::string& error,
                                   DataFileWriter::Layout* layout) const
{
    std::vector<std::vector<uint8_t>> conditions;
    conditions.reserve(m_conditions.size());
    for (const SpeedCondition& c : m_conditions)
    {
        ByteWriter w;
        PutSpeedCondition(w, c);
        conditions.push_back(std::move(w.Bytes()));
    }
    std::vector<std::vector<uint8_t>> texts;
    texts.reserve(m_texts.size());
    for (const std::string& t : m_texts)
    {
        ByteWriter w;
        PutSpeedConditionText(w, Utf8ToWide(t.data(), t.size()));
        texts.push_back(std::move(w.Bytes()));
    }

    DataFileWriter file(kSpeedRestrictionMagic, m_options.version);
    file.AddSection(kSpeedSectionConditions, m_options.conditionsPerBlock);
    file.AddSection(kSpeedSectionTexts, m_options.textsPerBlock);
    if (m_options.conditionsPerBlock == 0 || m_options.textsPerBlock == 0)
    {
        error = "a section needs at least one record per block";
        return false;
    }
    if (!file.AddRecordBlocks(kSpeedSectionConditions, conditions) ||
        !file.AddRecordBlocks(kSpeedSectionTexts, texts))
    {
        error = "cannot pack a block of the speed restrictions";
        return false;
    }
    out = file.Build(layout);
    return true;
}

bool SpeedRestrictionWriter::Write(const std::string& path, std::string& error) const
{
    std::vector<uint8_t> bytes;
    return Build(bytes, error) && WriteFileAtomically(path, bytes, error);
}
