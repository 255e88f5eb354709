#include "routing/route_search_params.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <cctype>
#include <filesystem>

namespace
{
constexpr u32 kValuesPerGroup = 5;
// fgets buffer: a longer line comes in pieces of 255 characters.
constexpr int kLineBufferSize = 256;

u32& Field(RouteSearchParams& params, u32 index)
{
    switch (index)
    {
    case 0:
        return params.farDistance;
    case 1:
        return params.nearDistance;
    case 2:
        return params.farFactor;
    case 3:
        return params.middleFactor;
    default:
        return params.nearFactor;
    }
}
} // namespace

bool ScanUnsigned(const char* text, u32& value)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (std::isspace(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (!std::isdigit(*p))
        return false;
    u64 v = 0;
    for (; std::isdigit(*p); p++)
    {
        v = v * 10 + static_cast<u64>(*p - '0');
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // "%u" would hand back -5 as 4294967291; a negative number is no value.
    if (negative && v != 0)
        return false;
    value = static_cast<u32>(v);
    return true;
}

u32 RouteParameterGroups(const CStr& regionCode)
{
    const bool rus = regionCode.GetLength() >= 3 && regionCode.GetAt(0) == u'r' && regionCode.GetAt(1) == u'u' &&
                     regionCode.GetAt(2) == u's';
    return rus ? 2 : 1;
}

u32 ReadRouteParameters(std::FILE* file, RouteSearchParams& params, u32 groups)
{
    // The group counter starts at -1 and the reading ends when it reaches
    // groups - 1; the later groups write the same fields again.
    const i32 lastGroup = static_cast<i32>(groups) - 1;
    i32 group = -1;
    u32 field = 0;
    u32 taken = 0;
    char line[kLineBufferSize];
    while (group < lastGroup && std::fgets(line, sizeof line, file))
    {
        u32 value = 0;
        if (!ScanUnsigned(line, value))
            continue;
        Field(params, field) = value;
        taken++;
        if (++field == kValuesPerGroup)
        {
            field = 0;
            group++;
        }
    }
    return taken;
}

CStr RouteParameterFilePath(const RoutingContext& context)
{
    if (context.parameterFile.IsNotEmpty())
        return context.parameterFile;
    CStr path = GetAppFolder();
    path += u"/hl.cfg";
    return path;
}

void LoadRouteParameterFile(RoutingContext& context, const CStr& regionCode)
{
    context.params.laterModeBudget = kLaterModeBudget;
    context.params.firstModeBudget = kFirstModeBudget;

    const std::string path = WideToUtf8String(RouteParameterFilePath(context));
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file)
    {
        // The case-insensitive look lists the folder: done again only when
        // the folder changed since the file was last found missing.
        std::error_code ec;
        const auto stamp = std::filesystem::last_write_time(std::filesystem::path(path).parent_path(), ec);
        if (!ec && context.missingParameterFile == path && context.missingParameterStamp == stamp)
            return;
        file = std::fopen(plat::ResolvePath(path).c_str(), "r");
        if (!file)
        {
            context.missingParameterFile = ec ? std::string() : path;
            context.missingParameterStamp = stamp;
            return;
        }
    }
    context.missingParameterFile.clear();
    ReadRouteParameters(file, context.params, RouteParameterGroups(regionCode));
    std::fclose(file);
}
