// Fuzz target for the speed restriction files and time domains. The first
// byte picks what the rest is:
//   0  a decoded block of conditions (section 0), see address_block.h
//   1  a decoded block of time-domain texts (section 1)
//   2  a time-domain text after six bytes of local time (year, month, day,
//      hour, minute, second), any of them out of range; or, when the text
//      is empty, the table entry the first time byte picks
//   3  a whole file, read as the lookup reads it: header, both section
//      headers, conditions 0 to 15 and the texts they name
#include "addressdb/speed_restriction.h"
#include "addressdb/time_domain.h"
#include "fuzz/address_block.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
int FuzzTimeDomain(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    const auto field = [&](size_t i, int scale) { return static_cast<i32>(static_cast<int8_t>(data[i])) * scale; };
    const std::string text(reinterpret_cast<const char*>(data + 6), size - 6);
    const i32 year = 2000 + field(0, 9);
    const i32 month = field(1, 1);
    const i32 day = field(2, 1);
    const i32 hour = field(3, 1);
    const i32 minute = field(4, 1);
    const i32 second = field(5, 1);
    const TimeDomainEntry* entry = FindTimeDomain(text.c_str());
    const bool holds = EvaluateTimeDomain(text.c_str(), year, month, day, hour, minute, second);
    // Unknown texts are true; a text with a NUL inside is read up to it.
    AddressFuzzCheck(entry || holds);
    if (text.empty())
    {
        const auto table = TimeDomainTable();
        const TimeDomainEntry& pick = table[data[0] % table.size()];
        AddressFuzzCheck(FindTimeDomain(pick.text) == &pick);
        EvaluateTimeDomain(pick.text, year, month, day, hour, minute, second);
    }
    return 0;
}

int FuzzFile(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream)
        return 0;
    CDataFile file(stream);
    DataSectionTable conditions, texts;
    if (!file.ReadHeader(kSpeedRestrictionMagic) || !file.ReadSectionHeader(kSpeedSectionConditions, conditions) ||
        !file.ReadSectionHeader(kSpeedSectionTexts, texts))
        return 0;
    for (u32 i = 0; i < 16 && i < conditions.recordCount; i++)
    {
        SpeedCondition c;
        if (!ReadSpeedCondition(file, conditions, i, &c))
            continue;
        CStr text;
        if (c.textIndex != -1)
            ReadSpeedConditionText(file, texts, static_cast<u32>(c.textIndex), &text);
    }
    return 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    switch (data[0] & 3)
    {
    case 0:
    {
        CSpeedConditionBlock block;
        return FuzzAddressBlock(data + 1, size - 1, block);
    }
    case 1:
    {
        CSpeedTextBlock block;
        return FuzzAddressBlock(data + 1, size - 1, block);
    }
    case 2:
        return FuzzTimeDomain(data + 1, size - 1);
    default:
        return FuzzFile(data + 1, size - 1);
    }
}
