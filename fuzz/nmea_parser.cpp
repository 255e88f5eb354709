// Receiver bytes of any kind through the stream parser: NMEA sentences, SiRF
// frames and noise. The first byte chooses how the rest is cut into blocks,
// since the tokenizer must give the same result whatever the cuts. A released
// fix must have passed the range check, and a GPS fix without a fix carries
// no position.
#include <cstddef>
#include <cstdint>

#include "gps/nmea_parser.h"

namespace
{
void CheckFix(const GpsFixEvent& event)
{
    const CGpsFix& fix = event.fix;
    if ((fix.mask & FIX_POSITION) &&
        !(fix.latitude >= -90 && fix.latitude <= 90 && fix.longitude >= -180 && fix.longitude <= 180))
        __builtin_trap();
    if ((fix.mask & FIX_SPEED) && !(fix.speed >= 0 && fix.speed <= 10000))
        __builtin_trap();
}

void CheckGpsFix(const GpsFixEvent& event)
{
    CheckFix(event);
    if (event.fix.fixType == 0 && (event.fix.mask & FIX_POSITION))
        __builtin_trap();
}

void Sink(const CStrA&) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t block = data[0] % 16 + 1;
    data++;
    size--;

    CNmeaParser parser;
    parser.SetGlonassEnabled(true);
    CSignal::Connect(parser.sigGpsFix, MakeFunctionDelegate(&CheckGpsFix));
    CSignal::Connect(parser.sigGlonassFix, MakeFunctionDelegate(&CheckFix));
    CSignal::Connect(parser.sigSend, MakeFunctionDelegate(&Sink));
    parser.RequestProtocol(PROTOCOL_NMEA, 4800);
    for (size_t i = 0; i < size; i += block)
        parser.ParseBytes(data + i, size - i < block ? size - i : block);
    parser.Feed(reinterpret_cast<const char*>(data), static_cast<int>(size));
    return 0;
}
