/*
 * Carries out the requests of a controlling program and builds the replies and callbacks. Dispatch
 * runs on a transport's thread: it checks the header, bounds the payload and picks a handler by
 * code, which runs jobs on the main thread, posts commands or searches the address database under
 * its lock. Dispatch also remembers the transport, and SendCallback later sends over that one.
 * EndWaits releases the threads that wait in here and has to come before the transports are
 * joined.
 */
#include "traffic/commapi.h"

#include "traffic/bth_channels.h"

#include "core/byte_reader.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "shell/main_thread_jobs.h"
#include "traffic/traffic_client.h"

#include <cstring>
#include <mutex>

namespace
{
// The three transports share one message box event: one wait at a time.
std::mutex g_messageBoxWait;

// The Put and Get helpers work byte by byte, low byte first, so the layout does not depend on the
// machine and the offsets need no alignment.
void PutU16(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}
void PutU32(u8* p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<u8>(v >> (8 * i));
}
void PutU64(u8* p, u64 v)
{
    for (int i = 0; i < 8; i++)
        p[i] = static_cast<u8>(v >> (8 * i));
}
void PutF32(u8* p, float v)
{
    // Copies the bit pattern; a cast to u32 would convert the value and lose the fraction.
    u32 bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    PutU32(p, bits);
}
u32 GetU32(const u8* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
i32 GetI32(const u8* p)
{
    return static_cast<i32>(GetU32(p));
}

// A message header followed by room for size payload bytes.
CStrA MakeMessage(u32 code, u32 payloadSize)
{
    CStrA message;
    const u32 total = kCommHeaderSize + payloadSize;
    u8* p = reinterpret_cast<u8*>(message.GetBuffer(total));
    // Clears header and payload, so whatever the caller does not fill in goes out as zero.
    std::memset(p, 0, total);
    PutU32(p + kCommOffsetLength, total);
    PutU16(p + kCommOffsetVersion, kCommVersion);
    PutU16(p + kCommOffsetHeaderSize, static_cast<u16>(kCommHeaderSize));
    PutU32(p + kCommOffsetCode, code);
    message.ReleaseBuffer(total);
    return message;
}

// UTF-16LE units from bytes, up to the first 0 unit or maxUnits.
CStr ReadText(const u8* p, u32 maxUnits)
{
    CStr text;
    // The caller guarantees 2 * maxUnits readable bytes; the limit is tested before the unit is
    // read. The bytes 41 00 42 00 00 00 give n = 2 and the text "AB".
    u32 n = 0;
    while (n < maxUnits && (p[2 * n] | p[2 * n + 1]) != 0)
        n++;
    char16_t* out = text.GetBuffer(n);
    for (u32 i = 0; i < n; i++)
        out[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    text.ReleaseBuffer(n);
    return text;
}

CStrA Utf16Bytes(const CStr& text)
{
    // One unit more for the terminator: "AB" becomes the 6 bytes 41 00 42 00 00 00.
    const u32 units = text.GetLength() + 1;
    CStrA bytes;
    u8* p = reinterpret_cast<u8*>(bytes.GetBuffer(units * 2));
    for (u32 i = 0; i < units; i++)
        PutU16(p + 2 * i, i < text.GetLength() ? static_cast<u16>(text[i]) : 0);
    bytes.ReleaseBuffer(units * 2);
    return bytes;
}

// A zero in either coordinate counts as "no position"; the lookup leaves such records out.
bool HasZeroCoordinate(i32 latitude, i32 longitude)
{
    return latitude == 0 || longitude == 0;
}

// Holds the address database's lock taken by TakeGeocoderLock.
class GeocoderHold
{
public:
    // Takes over a lock that is already held and releases it on every way out of the scope; null
    // holds nothing.
    explicit GeocoderHold(CGeocoder* g) : m_g(g) {}
    ~GeocoderHold()
    {
        if (m_g)
            m_g->Unlock();
    }
    // A copy would unlock a second time.
    GeocoderHold(const GeocoderHold&) = delete;
    GeocoderHold& operator=(const GeocoderHold&) = delete;

private:
    CGeocoder* m_g;
};
} // namespace

// ---- records ------------------------------------------------------------------

CommAddressResult CommAddressResult::Make(i32 latitude, i32 longitude, u32 kind, const CStr& text)
{
    CommAddressResult r;
    u8* p = r.bytes.data();
    PutU32(p + kCommAddrLatitude, static_cast<u32>(latitude));
    PutU32(p + kCommAddrLongitude, static_cast<u32>(longitude));
    PutU32(p + kCommAddrKind, kind);
    // Longer text is cut to the record's limit, counted in UTF-16 units.
    const u32 n = text.GetLength() < kCommAddrMaxTextUnits ? text.GetLength() : kCommAddrMaxTextUnits;
    for (u32 i = 0; i < n; i++)
        PutU16(p + kCommAddrText + 2 * i, static_cast<u16>(text[i]));
    return r;
}

i32 CommAddressResult::Latitude() const
{
    return GetI32(bytes.data() + kCommAddrLatitude);
}

i32 CommAddressResult::Longitude() const
{
    return GetI32(bytes.data() + kCommAddrLongitude);
}

u32 CommAddressResult::Kind() const
{
    return GetU32(bytes.data() + kCommAddrKind);
}

CStr CommAddressResult::Text() const
{
    return ReadText(bytes.data() + kCommAddrText, kCommAddrMaxTextUnits + 1);
}

CommPositionRecord commapi::MakePositionRecord(const CGpsFix& fix)
{
    CommPositionRecord record;
    u8* p = record.bytes.data();
    PutU32(p + kCommPosMask, fix.mask);
    PutF32(p + kCommPosLatitude, fix.latitude);
    PutF32(p + kCommPosLongitude, fix.longitude);
    PutF32(p + kCommPosAltitude, fix.altitude);
    PutF32(p + kCommPosSpeed, fix.speed);
    PutF32(p + kCommPosCourse, fix.course);
    PutF32(p + kCommPosHdop, fix.hdop);
    PutF32(p + kCommPosVdop, fix.vdop);
    PutU32(p + kCommPosFixType, static_cast<u32>(fix.fixType));
    PutU64(p + kCommPosTime, fix.time);
    u32 n = 0;
    for (const auto& [number, sat] : fix.satsInView) // ascending by number
    {
        // Satellites beyond the record's room are left out. The count is written after the loop,
        // so it tells the entries stored, not the satellites in the fix.
        if (n == kCommMaxSatellites)
            break;
        u8* e = p + kCommPosSatsInView + n * kCommPosSatEntrySize;
        PutU32(e, static_cast<u32>(number));
        PutU16(e + 4, sat.elevation);
        PutU16(e + 6, sat.azimuth);
        PutU16(e + 8, sat.snr);
        n++;
    }
    PutU32(p + kCommPosSatsInViewCount, n);
    n = 0;
    for (const i32 number : fix.satsUsed)
    {
        if (n == kCommMaxSatellites)
            break;
        PutU32(p + kCommPosSatsUsed + 4 * n, static_cast<u32>(number));
        n++;
    }
    PutU32(p + kCommPosSatsUsedCount, n);
    PutU32(p + kCommPosTimeStamp, fix.tick);
    return record;
}

// Returns the text up to the next comma and moves position past that comma. For
// "Austria,Wien,Ring,5" position goes 0, 8, 13, 18 and then 20, one past the length of 19; from
// there on each call gives an empty field. An empty field between two commas still moves position
// by one.
CStr commapi::NextField(const CStr& text, u32& position)
{
    if (position >= text.GetLength())
        return CStr();
    const u32 end = text.Find(u',', position);
    CStr field = text.Mid(position, end - position);
    position += field.GetLength() + 1;
    return field;
}

CStrA commapi::TextPayload(const CStr& text)
{
    return Utf16Bytes(text);
}

CStr commapi::NavigateCommand(u32 flags)
{
    CStr command(u"Navigate");
    if (flags == 0)
        return command;
    i32 type = 0;
    // Two bits choose among four types: both set give 1, bit 0 alone 0, bit 2 alone 3, neither 2.
    // So flags with just the optimise bit give "Navigate 2#WP_OPTIM", while flags of 0 give the
    // bare command above.
    if (flags & kCommRouteFlagBit0)
        type = (flags & kCommRouteFlagBit2) ? 1 : 0;
    else
        type = (flags & kCommRouteFlagBit2) ? 3 : 2;
    CStr argument;
    if (flags & kCommRouteFlagOptimise)
        argument.Format(u" %i#WP_OPTIM", type);
    else
        argument.Format(u" %i", type);
    command += argument;
    return command;
}

// ---- the object -------------------------------------------------------------------

commapi::commapi(ICommApiHost& host) : m_host(host)
{
    // Reopens the job queue, which the EndWaits of an earlier object closes.
    OpenMainThreadJobs();
}

commapi::~commapi()
{
    // Waits of Dispatch end first (the message box, the main thread, the
    // address database), then the server's threads are joined, so no
    // transport thread is inside this object when it goes.
    EndWaits();
    if (m_serverClient)
    {
        // The client may outlive this object, so its pointer back is cleared before its server is
        // stopped.
        m_serverClient->m_serverStarter = nullptr;
        m_serverClient->StopServer();
    }
}

// Releases the waits inside Dispatch: the flag turns new requests away, the event ends the message
// box and address database waits, and closing the jobs ends waits for the main thread. A
// transport's Stop joins a thread that may be in one of these, so this comes first.
void commapi::EndWaits()
{
    m_closing = true;
    m_closingEvent.Set();
    CloseMainThreadJobs();
}

void commapi::ForgetServer(const CTrafficClient* client)
{
    // A client that goes away first must be forgotten here, or the destructor would use a dangling
    // pointer. Another client's call changes nothing.
    if (m_serverClient == client)
        m_serverClient = nullptr;
}

void commapi::SetGeocoder(CGeocoder* geocoder, const CStr& unnamedStreetText)
{
    {
        // Lookups copy this text on a transport thread, hence the lock. It is stored before the
        // geocoder, so a lookup that sees the new geocoder also finds its text.
        std::lock_guard<std::mutex> guard(m_unnamedStreetLock);
        m_unnamedStreet = unnamedStreetText;
    }
    m_geocoder = geocoder;
}

void commapi::Reply(CStrA& reply, u32 code) const
{
    reply = MakeMessage(code, 0);
}

void commapi::Dispatch(const CStrA& message, const u32& transport, CStrA& reply)
{
    // The reply stays empty, which the command server takes as "send nothing and close".
    if (m_closing)
        return;
    const u32 received = message.GetLength();
    if (received < kCommHeaderSize)
        return; // too short: no reply
    const u8* m = message.GetBytes();
    const u32 total = GetU32(m + kCommOffsetLength);
    const u32 headerSize = static_cast<u32>(m[kCommOffsetHeaderSize] | m[kCommOffsetHeaderSize + 1] << 8);
    const u32 code = GetU32(m + kCommOffsetCode);
    // Set before the request is carried out, so a callback it causes goes back over the same
    // transport.
    m_transport = transport;

    // The payload runs from the header size the header gives to the total
    // length, and never past the bytes received.
    const u32 end = total < received ? total : received;
    const u8* payload = m + (headerSize < end ? headerSize : end);
    const u32 size = headerSize < end ? end - headerSize : 0;

    // Handlers only ever clear this, so a request that finds nothing to object to is answered with
    // success.
    bool success = true;
    switch (code)
    {
    case kCommNavigateToPoint:
    case kCommNavigatePoints:
    case kCommNavigateAddresses:
        Navigate(code, payload, size, success);
        break;
    case kCommGetFix:
    {
        CGpsFix fix;
        m_host.GetCurrentFix(fix);
        const CommPositionRecord record = MakePositionRecord(fix);
        reply = MakeMessage(kCommReplySuccess, kCommPositionRecordSize);
        char* out = reply.GetBuffer();
        std::memcpy(out + kCommHeaderSize, record.bytes.data(), kCommPositionRecordSize);
        // The length is passed explicitly because the record is binary and may contain zero bytes.
        reply.ReleaseBuffer(kCommHeaderSize + kCommPositionRecordSize);
        return;
    }
    case kCommBringToFront:
        m_host.RunOnMainThread([this] { m_host.BringToFront(); }, kMainThreadWaitMs);
        break;
    case kCommMinimize:
        m_host.RunOnMainThread([this] { m_host.MinimizeToShell(); }, kMainThreadWaitMs);
        break;
    case kCommMessageBox:
        MessageBox(payload, size, reply, success);
        // MessageBox fills the reply only when it has a button result to give; otherwise the plain
        // success or failure below is sent.
        if (reply.GetLength() > 0)
            return;
        break;
    case kCommLookupAddress:
        Lookup(payload, size, reply, success);
        if (reply.GetLength() > 0)
            return;
        break;
    case kCommQuit:
        m_host.PostCommand(CStr(u"Quit FORCE"));
        break;
    case kCommShowOnMap:
        ShowOnMap(payload, size, success);
        break;
    default:
        // Such codes are answered with success, not failure.
        break; // no operation, and every code without a request
    }
    Reply(reply, success ? kCommReplySuccess : kCommReplyFailure);
}

// Serves three requests: one destination point, a list of points, or a list of address texts. All
// parsing and lookups are done before the route editor is touched, so a malformed request leaves
// the route unchanged.
void commapi::Navigate(u32 code, const u8* payload, u32 size, bool& success)
{
    std::vector<CGeoPoint> points;
    std::vector<CStr> queries;
    u32 flags = 0;
    bool singleDestination = false;
    if (code == kCommNavigateToPoint)
    {
        if (size < 8)
        {
            // Still fails first for a missing route editor, as the order of
            // the checks has it; both answers are failure.
            success = false;
            return;
        }
        points.emplace_back(GetI32(payload), GetI32(payload + 4));
        singleDestination = true;
    }
    else
    {
        // The announced count must fit the bytes: otherwise failure, and the
        // route is left as it was.
        if (size < 4)
        {
            success = false;
            return;
        }
        const u64 n = GetU32(payload);
        const u64 entrySize = code == kCommNavigatePoints ? 8 : kCommAddressEntrySize;
        // Computed in 64 bits, because the count comes from the message: 0x20000000 points of 8
        // bytes would wrap to 0 in 32 bits and pass the size check. Two points need 8 * 2 + 4 = 20
        // bytes, and flags are read only if at least 24 are there.
        const u64 needed = entrySize * n + 4;
        if (size < needed)
        {
            success = false;
            return;
        }
        // A payload that ends right after the entries has flags 0.
        if (size >= needed + 4)
            flags = GetU32(payload + needed);
        for (u64 i = 0; i < n; i++)
        {
            const u8* entry = payload + 4 + entrySize * i;
            if (code == kCommNavigatePoints)
                points.emplace_back(GetI32(entry), GetI32(entry + 4));
            else
                queries.push_back(ReadText(entry + kCommAddressEntryQueryOffset, kCommAddressEntryQueryUnits));
        }
    }

    // Addresses are looked up here, under the address database's lock; the
    // route editor's steps then run on the main thread as one job.
    std::vector<CStr> notFound;
    for (const CStr& query : queries)
    {
        std::vector<CommAddressResult> results;
        // An address that is settled gives a waypoint, and one without any result is reported
        // later. One with several candidates and no matching house number gives neither.
        if (LookupAddress(query, results))
            points.emplace_back(results.front().Latitude(), results.front().Longitude());
        else if (results.empty())
            notFound.push_back(query);
        // Closing makes a lookup come back empty, so this check keeps such an address from being
        // reported as not found.
        if (m_closing)
        {
            success = false;
            return;
        }
    }

    // Tells a job that ran to its end from one that found no route editor; ran alone cannot.
    bool done = false;
    const bool ran = m_host.RunOnMainThread(
        [&] {
            IRouteEditor* editor = m_host.FindRouteEditor();
            if (!editor)
                return;
            m_host.ExecuteCommand(CStr(u"SetNavMode"));
            editor->EnsureStartPoint();
            editor->SetStartFromGps(true);
            editor->RefreshWaypointList();
            if (singleDestination)
            {
                editor->SetDestination(points.front(), CStr(), CStr(), /*ask=*/false);
            }
            else
            {
                // The list replaces the old route, and its points are appended in the order of the
                // request. An empty list leaves no waypoints.
                editor->ClearRoute();
                editor->ClearWaypoints();
                for (const CGeoPoint& point : points)
                    editor->AddWaypoint(point, CStr(), CStr(), IRouteEditor::kAppendWaypoint);
            }
            done = true;
        },
        kMainThreadWaitMs);
    if (!ran || !done)
    {
        success = false;
        return;
    }
    for (const CStr& query : notFound)
        PostAddressNotFound(query);
    // Only the list requests start the navigation by command; the single destination relies on
    // SetDestination.
    if (!singleDestination)
        m_host.PostCommand(NavigateCommand(flags));
}

void commapi::MessageBox(const u8* payload, u32 size, CStrA& reply, bool& success)
{
    if (size == 0)
        return; // success and nothing else
    if (size < 4)
    {
        success = false;
        return;
    }
    const u64 n = GetU32(payload);
    // n counts the terminator, so 0 is invalid and would make n - 1 below wrap. For n = 3 the
    // payload needs 4 + 6 + 8 = 18 bytes: text at 4, wait at 10, type at 14.
    if (n == 0 || size < 4 + 2 * n + 8)
    {
        success = false;
        return;
    }
    // The text ends at its terminator, the n-th unit, or its first zero.
    const CStr text = ReadText(payload + 4, static_cast<u32>(n - 1));
    const u8* tail = payload + 4 + 2 * n;
    const i32 wait = GetI32(tail);
    i32 type = GetI32(tail + 4);
    if (type < 0 || type > 7)
        type = 0;
    // "~" marks the text as literal: the box would translate a text id.
    CStr typeText;
    // Always two digits: type 3 with the text "Hello" gives "ShowMessageBoxEx 03__~Hello".
    typeText.Format(u"%02d", type);
    CStr command = CStr(u"ShowMessageBoxEx ") + typeText + u"__~" + text;

    // The value is not used as a duration: below 1 the request is answered at once, and from 1 up
    // it waits until the box closes or the program ends.
    if (wait < 1)
    {
        m_host.PostCommand(command);
        return;
    }
    std::lock_guard<std::mutex> oneAtATime(g_messageBoxWait);
    // Checked again, since another transport's box may have held the mutex for a long time.
    if (m_closing)
        return;
    // Opened before the command is posted, so that the closing of a quickly answered box is not
    // missed.
    std::shared_ptr<plat::Event> closed = plat::OpenNamedEvent(kMessageBoxEvent, /*manualReset=*/false, false);
    if (!closed)
        return;
    m_host.PostCommand(command);
    // Index 0 is the box's event. The closing event is waited for as well, because nobody may be
    // there to answer the box while the program ends.
    const int which = plat::WaitAny({closed.get(), &m_closingEvent}, plat::kInfinite);
    closed.reset();
    if (which != 0)
        return; // the program is ending
    i32 result = 0;
    bool found = false;
    m_host.RunOnMainThread([&] { found = m_host.GetConfirmResult(result); }, kMainThreadWaitMs);
    if (!found)
        return;
    reply = MakeMessage(kCommReplySuccess, 4);
    char* out = reply.GetBuffer();
    PutU32(reinterpret_cast<u8*>(out) + kCommHeaderSize, static_cast<u32>(result));
    reply.ReleaseBuffer(kCommHeaderSize + 4);
}

void commapi::Lookup(const u8* payload, u32 size, CStrA& reply, bool& success)
{
    if (size == 0 || !m_geocoder.load())
    {
        success = false;
        return;
    }
    // The query starts 4 bytes in and ends at its terminator or the payload's end.
    const CStr query = size > 4 ? ReadText(payload + 4, (size - 4) / 2) : CStr();
    std::vector<CommAddressResult> results;
    // The callback is only for a query without any result. The reply is sent in every case and
    // carries a count of 0 then, or all candidates if there are several.
    if (!LookupAddress(query, results) && results.empty())
        PostAddressNotFound(query);
    const u32 count = static_cast<u32>(results.size());
    reply = MakeMessage(kCommReplySuccess, 4 + kCommAddressResultSize * count);
    u8* out = reinterpret_cast<u8*>(reply.GetBuffer()) + kCommHeaderSize;
    PutU32(out, count);
    for (u32 i = 0; i < count; i++)
        std::memcpy(out + 4 + kCommAddressResultSize * i, results[i].bytes.data(), kCommAddressResultSize);
    reply.ReleaseBuffer(kCommHeaderSize + 4 + kCommAddressResultSize * count);
}

void commapi::ShowOnMap(const u8* payload, u32 size, bool& success)
{
    if (size < 8)
    {
        success = false;
        return;
    }
    const i32 latitude = GetI32(payload);
    const i32 longitude = GetI32(payload + 4);
    // The zoom counts only if the payload has all 16 bytes and the word at offset 8 is not 0. A
    // negative zoom is treated like a missing one, and the command then has no "#" part.
    const bool hasZoom = size >= 16 && GetU32(payload + 8) != 0;
    const i32 zoom = hasZoom ? GetI32(payload + 12) : -1;
    CStr command;
    if (zoom < 0)
        command.Format(u"ShowCoordsOnMap %i, %i", latitude, longitude);
    else
        command.Format(u"ShowCoordsOnMap %i, %i#%i", latitude, longitude, zoom);
    m_host.PostCommand(command);
}

void commapi::PostAddressNotFound(const CStr& query)
{
    CStr code;
    code.Format(u"SendCommAPICBK %u#", kCommCallbackAddressNotFound);
    // The query is appended after formatting, so a "%" in it stays plain text.
    m_host.PostCommand(code + query);
}

// ---- address lookup -----------------------------------------------------------------

bool commapi::TakeGeocoderLock(CGeocoder& geocoder)
{
    // The main thread may hold the lock for a long time (the address
    // screen while it is shown); a program that is ending does not wait.
    while (!geocoder.TryLock())
    {
        // Serves both as the 10 ms pause between attempts and as the way out when the program
        // ends. After false the lock is not held, so the caller must not unlock.
        if (m_closingEvent.Wait(10))
            return false;
    }
    return true;
}

// Appends the candidates for "country,city,street,house" to results. True means the first result
// can be used: it is the only one, or the house number asked for was matched. False with results
// means the address is ambiguous.
bool commapi::LookupAddress(const CStr& query, std::vector<CommAddressResult>& results)
{
    // Loaded once, so the lock, the search and the unlock all use the same object even if
    // SetGeocoder changes the member meanwhile.
    CGeocoder* const geocoder = m_geocoder.load();
    if (query.IsEmpty() || !geocoder)
        return false;
    if (!TakeGeocoderLock(*geocoder))
        return false;
    GeocoderHold hold(geocoder);
    CGeocoder& g = *geocoder;
    CStr unnamedStreet;
    {
        std::lock_guard<std::mutex> guard(m_unnamedStreetLock);
        unnamedStreet = m_unnamedStreet;
    }
    // The selected country is state shared with the database's other users; it is put back before
    // the lock is released, so they do not see the change.
    const i32 remembered = g.GetSelectedCountryIndex();

    u32 position = 0;
    const CStr country = NextField(query, position);
    CStr city = NextField(query, position);
    CStr street = NextField(query, position);
    const CStr house = NextField(query, position);
    // Text after a fourth comma replaces the third field: "Austria,Wien,,5,Ring" gives the street
    // "Ring" and the house "5".
    if (position < query.GetLength())
        street = query.Mid(position);
    street.MakeUpper();
    city.MakeUpper();
    // A street that repeats the city's name counts as not given, which lets the municipality
    // itself be the answer at the end.
    if (street == city)
        street = CStr();

    if (!g.SelectCountryByName(country))
        return false;
    auto reopen = [&] {
        if (remembered >= 0)
            g.SelectCountry(static_cast<u32>(remembered));
    };

    // Municipalities: the records that fit the city (the search also gives
    // the closest names when none fits; they count as not found).
    std::vector<MunicipalityRecord> municipalities;
    NextCharSet chars;
    u32 fitting = 0;
    g.SearchMunicipalities(city, municipalities, chars, &fitting, /*countAll=*/false, /*scriptFlag=*/0,
                           CGeocoder::kFindLimit);
    // Names that do not fit the city are not candidates.
    if (fitting == 0)
        municipalities.clear();
    // Among several municipalities the first is accepted only if its name is as long as the text
    // asked for, so that a mere beginning of a name does not pick one.
    const bool cityFound =
        !municipalities.empty() &&
        (municipalities.size() == 1 || municipalities.front().name.GetLength() == city.GetLength());

    bool found = false;
    if (cityFound)
    {
        std::vector<StreetRecord> streets;
        g.FindStreets(static_cast<u32>(municipalities.front().index), street, streets);
        std::vector<HouseNumber> numbers;
        // House numbers are read only for a first street whose name has the full length asked for,
        // and only if a street or a house was given.
        if (!streets.empty() && streets.front().name.GetLength() == street.GetLength() &&
            (street.IsNotEmpty() || house.IsNotEmpty()) && streets.front().houseNumberSet >= 0)
        {
            HouseNumberSet set;
            if (g.GetHouseNumberSet(static_cast<u32>(streets.front().houseNumberSet), &set, /*resolve=*/true))
                set.ListNumbers(&numbers, /*stopAfterFirst=*/false);
        }
        const size_t before = results.size();
        u32 listed = 0;
        for (const HouseNumber& number : numbers)
        {
            // Limits the numbers looked at, not the ones taken.
            if (listed++ == CGeocoder::kFindLimit)
                break;
            const CStr t = number.ToText();
            CStr beforeSlash = t;
            CStr afterSlash;
            const u32 s = t.Find(u'/');
            if (s < t.GetLength())
            {
                beforeSlash = t.Left(s);
                // "12/34" can be asked for as "12" or as "34". A single character after the slash
                // is not a number of its own, so "12/3" answers only to "12".
                if (s + 2 < t.GetLength())
                    afterSlash = t.Mid(s + 1);
            }
            const bool taken = house.IsEmpty() || house == beforeSlash || (afterSlash.IsNotEmpty() && house == afterSlash);
            if (taken && !HasZeroCoordinate(number.latitude, number.longitude))
                results.push_back(CommAddressResult::Make(number.latitude, number.longitude, kCommAddressKindHouse, t));
        }
        if (results.size() > before && house.IsNotEmpty())
            found = true;
        // No house number was taken, so the streets themselves become the candidates.
        if (results.size() == before)
        {
            u32 count = 0;
            for (const StreetRecord& s : streets)
            {
                if (count++ == CGeocoder::kFindLimit)
                    break;
                if (HasZeroCoordinate(s.latitude, s.longitude))
                    continue;
                results.push_back(CommAddressResult::Make(s.latitude, s.longitude, kCommAddressKindName,
                                                          s.name.IsEmpty() ? unnamedStreet : s.name));
            }
        }
    }
    reopen();
    // Municipalities are offered only when no street was asked for; an unknown street must end as
    // not found instead of turning into its city.
    if (results.empty() && street.IsEmpty())
    {
        u32 count = 0;
        for (const MunicipalityRecord& m : municipalities)
        {
            if (count++ == CGeocoder::kFindLimit)
                break;
            if (!HasZeroCoordinate(m.latitude, m.longitude))
                results.push_back(CommAddressResult::Make(m.latitude, m.longitude, kCommAddressKindName, m.name));
        }
    }
    return results.size() == 1 || found;
}

// ---- callbacks and the TCP transport ----------------------------------------------------

bool commapi::SendCallback(u32 code, const CStrA& payload)
{
    // Held through the sending, so callbacks from different threads go out one after another.
    plat::CountedCsLock lock(m_lock);
    m_busy++;
    CStrA message = MakeMessage(code, payload.GetLength());
    if (payload.GetLength() > 0)
    {
        char* out = message.GetBuffer();
        std::memcpy(out + kCommHeaderSize, payload.GetData(), payload.GetLength());
        message.ReleaseBuffer(kCommHeaderSize + payload.GetLength());
    }
    bool delivered = false;
    // Uses the transport of the latest request; with any other value nothing is sent and the
    // result is false.
    switch (m_transport.load())
    {
    case kCommTransportTcp:
        delivered = SendTcp(message);
        break;
    case kCommTransportBluetooth:
        delivered = bthChannelOut(message);
        break;
    case kCommTransportSerial:
        delivered = bthVirtSppChannelOut(message, nullptr);
        break;
    default:
        break;
    }
    m_busy--;
    return delivered;
}

bool commapi::SendTcp(const CStrA& message)
{
    plat::StreamSocket socket;
    if (!plat::ConnectTcp("127.0.0.1", m_callbackPort, kCallbackConnectMs, socket))
        return false;
    const int sent = socket.Send(message.GetData(), message.GetLength(), kCallbackSendMs);
    // A partly sent message counts as not delivered.
    return sent == static_cast<int>(message.GetLength());
}

bool commapi::StartServer(CTrafficClient& client, u16 port)
{
    // A running server is kept as it is, even if another port is asked for.
    if (client.m_server && client.m_server->IsRunning())
        return true;
    CTrafficClient* target = &client;
    // The handler keeps a plain pointer to the client, which owns the server, so the client has to
    // stop the server before it goes. The signal is emitted on the dispatch thread, and what its
    // receivers put in reply is sent back.
    client.m_server = std::make_unique<CCommandServer>([target](const CStrA& message, CStrA& reply) {
        u32 transport = kCommTransportTcp;
        CStrA received(message);
        CSignal::EmitThreeArgs(received, transport, reply, target->m_onCommApiMessage);
    });
    if (!client.m_server->Start(port))
    {
        client.m_server.reset();
        return false;
    }
    // The two sides are linked only once the server listens; the destructor relies on this link to
    // stop it.
    m_serverClient = &client;
    client.m_serverStarter = this;
    return true;
}
