// Route files and the route record of the configuration file: the input is
// parsed as a whole route file (either layout) and as a "rteddlg.route"
// record. What parses must save and parse again to the same plan; what does
// not must leave the plan and the variable as they were.
#include <cstddef>
#include <cstdint>

#include "routeplan/route_files.h"
#include "routeplan/route_plan.h"

namespace
{
RoutePlan Marker()
{
    RoutePlan plan;
    plan.startFromGps = 0;
    RoutePoint point;
    point.text = u"marker";
    plan.points.push_back(point);
    return plan;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 17))
        return 0;
    RoutePlan plan = Marker();
    if (ParseRouteFile(data, size, plan))
    {
        const CStrA image = BuildRouteFile(plan);
        RoutePlan again;
        if (image.GetLength() <= kMaxRouteFileSize &&
            (!ParseRouteFile(image.GetBytes(), image.GetLength(), again) || !(again == plan)))
            __builtin_trap();
    }
    else if (!(plan == Marker()))
        __builtin_trap();

    CRouteCVar var{CStr()};
    var.Get() = Marker();
    const CStrA record(data, static_cast<u32>(size));
    u32 position = 0;
    if (var.LoadBinary(record, position))
    {
        if (position > size)
            __builtin_trap();
        CStrA saved;
        var.SaveBinary(saved);
        CRouteCVar back{CStr()};
        u32 at = 0;
        if (!back.LoadBinary(saved, at) || at != saved.GetLength() || !(back.Get() == var.Get()))
            __builtin_trap();
    }
    else if (position != 0 || !(var.Get() == Marker()))
        __builtin_trap();
    return 0;
}
