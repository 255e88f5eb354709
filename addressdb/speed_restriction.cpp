/*
 * Finds the conditional speed limit in force on a link at a given time.
 * CGeocoder::LookupSpeedRestriction turns the link's id into a country, keeps that country's file
 * open in m_speedFile and has CSpeedRestrictionFile::Lookup walk a chain of conditions, loading
 * each record from the file by its number. A condition is weighed by direction first and then by
 * its time text, through EvaluateTimeDomain. The open file and its section tables are shared
 * between calls, so the geocoder's lookup and close both hold m_speedLock while they use them.
 */
#include "addressdb/speed_restriction.h"

#include "addressdb/geocoder.h"
#include "addressdb/time_domain.h"
#include "core/text_convert.h"

#include <string>

bool SpeedCondition::Parse(CDataBlock& block)
{
    // Read unsigned and cast below, so the stored 0xFFFFFFFF becomes the -1 that Lookup tests for.
    // The reads follow the file layout and take 4 + 2 + 1 + 1 = 8 bytes, which is
    // kSpeedConditionSize.
    u32 text = 0;
    if (!block.ReadU32(text) || !block.ReadU16(speed) || !block.ReadU8(directionType) || !block.ReadU8(more))
        return false;
    textIndex = static_cast<i32>(text);
    return true;
}

namespace
{
// Record n of a section read header-only, through a temporary block.
template <class Block, class Record>
bool ReadRecord(CDataFile& file, u32 section, const DataSectionTable& table, u32 n, Record& out)
{
    // A section without records per block has no record to find.
    if (table.recordsPerBlock == 0)
        return false;
    // With 100 records per block, record 250 is slot 50 of block 2.
    const u32 block = n / table.recordsPerBlock;
    const u32 slot = n % table.recordsPerBlock;
    DataBlockEntry entry;
    if (block >= table.blockCount || !file.ReadSectionEntry(section, block, table, entry))
        return false;
    Block records;
    // The slot is checked against the records actually decoded, since a block can hold fewer than
    // the section's records per block.
    if (!file.Seek(entry.blockOffset) || !file.ReadBlock(records) || slot >= records.Records().size())
        return false;
    out = records.Records()[slot];
    return true;
}
} // namespace

u32 ReadSpeedCondition(CDataFile& file, const DataSectionTable& section0, u32 n, SpeedCondition* out)
{
    return out && ReadRecord<CSpeedConditionBlock>(file, kSpeedSectionConditions, section0, n, *out) ? 1 : 0;
}

u32 ReadSpeedConditionText(CDataFile& file, const DataSectionTable& section1, u32 n, CStr* out)
{
    SpeedConditionText record;
    if (!out || !ReadRecord<CSpeedTextBlock>(file, kSpeedSectionTexts, section1, n, record))
        return 0;
    *out = record.text;
    return 1;
}

bool SpeedConditionApplies(u32 direction, u8 directionType)
{
    // Refuses just the two contradicting pairs, so any other value on either side lets the
    // condition through: direction 0 accepts type 3, and direction 2 accepts type 1.
    return !(direction == kSpeedStartToEnd && directionType == kSpeedEndToStart) &&
           !(direction == kSpeedEndToStart && directionType == kSpeedStartToEnd);
}

// ---- CSpeedRestrictionFile ---------------------------------------------------

u32 CSpeedRestrictionFile::Open(const std::vector<CStr>& folders, const CStr& country)
{
    // Closing first means that a failed search leaves neither an old file nor an old country
    // behind.
    Close();
    if (country.IsEmpty())
        return 0;
    for (const CStr& folder : folders)
    {
        // No separator is added, so a folder must end with its own: "maps\eu\" and "XX" give
        // "maps/eu/XX.sr".
        std::string path = WideToUtf8String(folder) + WideToUtf8String(country) + ".sr";
        for (char& c : path)
        {
            if (c == '\\')
                c = '/';
        }
        auto file = std::make_unique<CDataFile>(path);
        if (!file->IsOpen() || !file->ReadHeader(kSpeedRestrictionMagic))
            continue;
        // Kept even if the sections prove unreadable: LookupSpeedRestriction then sees a matching
        // open file and does not search the folders again.
        m_country = country;
        m_file = std::move(file);
        // Both section headers; entries are read as records are asked for.
        // Records are found by dividing by the records per block: a section
        // without any cannot be read.
        m_sectionsRead = m_file->ReadSectionHeader(kSpeedSectionConditions, m_conditions) &&
                         m_file->ReadSectionHeader(kSpeedSectionTexts, m_texts) &&
                         m_conditions.recordsPerBlock != 0 && m_texts.recordsPerBlock != 0;
        return 1;
    }
    return 0;
}

void CSpeedRestrictionFile::Close()
{
    m_country = CStr();
    m_file.reset();
    m_sectionsRead = false;
    m_conditions = DataSectionTable();
    m_texts = DataSectionTable();
}

const CStr& CSpeedRestrictionFile::GetPath() const
{
    static const CStr kNone;
    return m_file ? m_file->GetPath() : kNone;
}

u32 CSpeedRestrictionFile::Lookup(u32 direction, u32 firstIndex, i32 year, i32 month, i32 day, i32 hour,
                                  i32 minute, i32 second, u32* speed)
{
    if (speed)
        *speed = 0;
    if (!m_file || !m_sectionsRead || !speed)
        return 0;
    // The record count ends the walk even if the last record's "more" byte is set.
    for (u32 i = firstIndex; i < m_conditions.recordCount; i++)
    {
        SpeedCondition condition;
        if (!ReadSpeedCondition(*m_file, m_conditions, i, &condition))
            return 0;
        CStr text;
        // The text is loaded before the direction is tested, so an unreadable one ends the walk
        // even on a condition for the other direction.
        if (condition.textIndex != -1 &&
            !ReadSpeedConditionText(*m_file, m_texts, static_cast<u32>(condition.textIndex), &text))
            return 0;
        if (SpeedConditionApplies(direction, condition.directionType))
        {
            bool holds = true;
            if (text.IsNotEmpty())
            {
                // The table's texts are 8-bit: each code unit gives its low byte.
                std::string narrow(text.GetLength(), '\0');
                for (u32 k = 0; k < text.GetLength(); k++)
                    narrow[k] = static_cast<char>(text[k] & 0xFF);
                holds = EvaluateTimeDomain(narrow.c_str(), year, month, day, hour, minute, second);
            }
            // The raw value goes out with bit 15 still in it: 50 km/h with the flag set arrives as
            // 0x8032.
            if (holds)
            {
                *speed = condition.speed;
                return 1;
            }
        }
        if (condition.more == 0)
            return 0;
    }
    return 0;
}

// ---- CGeocoder ---------------------------------------------------------------

u32 CGeocoder::LookupSpeedRestriction(u32 linkId, u32 direction, u32 firstIndex, u32 year, u32 month, i32 day,
                                      i32 hour, i32 minute, u32 second, u32* speed)
{
    if (speed)
        *speed = 0;
    if (!speed || !m_countries)
        return 0;
    // Held through the walk as well as the reopening, so no other lookup can replace the file
    // while its records are being read.
    std::lock_guard<std::mutex> lock(m_speedLock);
    const CStr country = CountryOfId(linkId);
    if (country.IsEmpty())
        return 0;
    // The last country's file stays open; another country's replaces it.
    if (!m_speedFile.IsOpen() || m_speedFile.GetCountry() != country)
    {
        if (!m_speedFile.Open(m_countries->GetDataPaths(), country))
            return 0;
    }
    return m_speedFile.Lookup(direction, firstIndex, static_cast<i32>(year), static_cast<i32>(month), day, hour,
                              minute, static_cast<i32>(second), speed);
}

void CGeocoder::CloseSpeedRestrictions()
{
    std::lock_guard<std::mutex> lock(m_speedLock);
    m_speedFile.Close();
}

// Needs m_countries to be set; LookupSpeedRestriction checks that before calling.
CStr CGeocoder::CountryOfId(u32 id)
{
    CStr country, stem;
    if (m_countries->FindById(id, country, stem))
        return country;
    // Countries given whole without regions carry their id range alone.
    for (u32 i = 0; i < m_countries->GetCountryCount(); i++)
    {
        const CountryEntry entry = m_countries->GetCountry(i);
        // The range is half-open: with firstId 100 and endId 200, id 199 belongs to the country
        // and 200 does not.
        if (entry.regions.empty() && entry.firstId <= id && id < entry.endId)
            return entry.code;
    }
    return CStr();
}
