// A client of gpsd, the system's GPS daemon, over its JSON protocol on TCP
// (127.0.0.1:2947 unless set otherwise). gpsd stands in for the device's GPS
// driver: a user who runs it gets positions with no port set-up. Every call
// returns within the time it is given, whether gpsd is there, silent or gone.
//
// The client follows one receiver: the device of the first position report
// it sees, until that device has been silent for a whole wait or is removed.
//
// Here: GpsdClient: gpsd's JSON protocol (127.0.0.1:2947 unless set),
// following one device; QueryGpsdDevices (the device paths, "?DEVICES");
// GpsdNmeaStream (one device's relayed sentences, JSON lines dropped);
// ParseGpsdReport (bounded JSON reader); every call bounded in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/socket.h"

namespace plat
{
struct GpsdSatellite
{
    int prn = 0;
    double elevation = 0; // degrees
    double azimuth = 0;   // degrees
    double snr = 0;       // dB-Hz; 0 when not tracked
    bool used = false;
};

// One position report (a "TPV" object) with the satellite view ("SKY") that
// came last from the same device.
struct GpsdFix
{
    std::string device;
    int mode = 0; // 0 not known, 1 no fix, 2 two-dimensional, 3 three-dimensional
    bool hasTime = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0; // UTC, whole seconds
    bool hasPosition = false;
    double latitude = 0, longitude = 0; // degrees
    bool hasAltitude = false;
    double altitude = 0; // metres above mean sea level
    bool hasGeoidSeparation = false;
    double geoidSeparation = 0;
    bool hasSpeed = false;
    double speed = 0; // m/s
    bool hasTrack = false;
    double track = 0; // degrees, true
    bool hasHdop = false, hasVdop = false;
    double hdop = 0, vdop = 0;
    bool hasSatellites = false;
    std::vector<GpsdSatellite> satellites;
};

// One line from gpsd, as far as the client uses it.
struct GpsdReport
{
    enum Kind
    {
        kOther,
        kVersion,
        kTpv,
        kSky,
        kDevice,
        kDevices,
    };
    Kind kind = kOther;
    std::string device;     // the reporting device's path
    bool deactivated = false; // a DEVICE report of a device that went away
    GpsdFix fix;            // TPV fields; SKY fills only hdop, vdop and the satellites
    std::vector<std::string> devices; // DEVICES: the paths of gpsd's devices, in its order
};

// Reads one line of gpsd's JSON. False for anything that is not a well-formed
// JSON object; limits on nesting and size keep hostile input cheap.
bool ParseGpsdReport(std::string_view line, GpsdReport& out);

// The server the clients connect to; 127.0.0.1 port 2947 until set.
void SetGpsdServer(const std::string& host, uint16_t port);

// The paths of the devices gpsd serves, asked within timeoutMs; false without
// gpsd or without its answer in time (an empty list is an answer).
bool QueryGpsdDevices(std::vector<std::string>& out, uint32_t timeoutMs);

// The NMEA sentences of one of gpsd's devices, as gpsd relays them: the
// serial port "GPDn:" (platform/serial_port.h) reads the n-th device so, as a
// program reads the device driver's multiplexed port. Only lines that start
// with "$" or "!" are passed on; gpsd's own JSON lines are dropped.
class GpsdNmeaStream
{
public:
    // Connects and starts the relay of the device of that index in gpsd's
    // list, all within timeoutMs; false without gpsd or without that device.
    bool Open(size_t index, uint32_t timeoutMs);
    void Close();
    bool IsOpen() const { return m_socket.IsOpen(); }
    const std::string& Device() const { return m_device; }

    // Up to size bytes of relayed sentences, waiting up to waitMs for some
    // when none is there; 0 when none came, -1 when the connection is gone.
    int Read(char* out, size_t size, uint32_t waitMs);

private:
    // Moves the complete sentence lines of the buffer to the output.
    void TakeSentences();

    StreamSocket m_socket;
    std::string m_buffer;  // what came, up to the last line end
    std::string m_pending; // sentences ready to be read
    bool m_skipping = false;
    std::string m_device;
};

class GpsdClient
{
public:
    enum class Result
    {
        kFix,     // a new position report
        kTimeout, // none within the wait
        kLost,    // the connection is gone
    };

    // Connects, checks gpsd's greeting and asks for reports, all within timeoutMs.
    bool Open(uint32_t timeoutMs);
    void Close();
    bool IsOpen() const { return m_socket.IsOpen(); }

    // The newest position report that came since the last call, waiting up to
    // timeoutMs for one when none is there yet.
    Result NextFix(GpsdFix& out, uint32_t timeoutMs);

private:
    // Takes in the complete lines of the buffer; true when a new report of the
    // followed device came.
    bool TakeLines(GpsdFix& out);
    void TakeReport(const GpsdReport& report, bool& fresh, GpsdFix& out);
    // Reads what arrives within timeoutMs into the buffer; false when the link is gone.
    bool Fill(uint32_t timeoutMs);

    StreamSocket m_socket;
    std::string m_buffer;
    bool m_skipping = false; // dropping an overlong line up to its end
    std::string m_device;    // the followed device; empty until the first report
    GpsdFix m_sky;           // its last satellite view
};
}
