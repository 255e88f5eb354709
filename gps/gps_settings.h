// The GPS source settings: which kind of source feeds the receiver's data,
// the serial ports and Bluetooth devices the last searches found (parallel
// lists), the chosen entry of each, and the host of the TCP/IP source. The
// record is mirrored in the "gpsdlg." configuration variables below; the
// source manager (gps/gps_manager.h) keeps one, the settings dialogs copies.
#pragma once

#include <cstdint>
#include <vector>

#include "core/cvar.h"
#include "core/str.h"

// Source kinds (GpsSettings::sourceKind, "gpsdlg.devType").
constexpr int32_t kGpsSourceNone = 0;
constexpr int32_t kGpsSourceBluetooth = 1;
constexpr int32_t kGpsSourceSerial = 2;
constexpr int32_t kGpsSourceTcpIp = 3; // a setting only: no reader reads it
constexpr int32_t kGpsSourceDriver = 4;

// The TCP/IP source's host when none was typed: the loopback host and port 47773.
constexpr const char16_t* kDefaultDelinfoHost = u"localhost:47773";

struct GpsSettings
{
    uint8_t searching = 0; // a device search runs: no reader is started meanwhile
    int32_t sourceKind = kGpsSourceNone;
    int32_t curSppDevice = 0; // index into the serial lists
    int32_t curBthDevice = 0; // index into the Bluetooth lists
    std::vector<CStr> sppDevices;  // "<port name> <friendly name>"
    std::vector<CStr> bthDevices;  // device names
    std::vector<CStr> bthServices; // service names
    std::vector<int32_t> bthProtocols; // 0 for a new device
    std::vector<int32_t> sppBaudRates;
    std::vector<int32_t> sppProtocols; // 0 for a new port
    CStr delinfoHost;                  // "host:port"
    std::vector<CStr> sppDrivers;      // port names, "COM1:"
    std::vector<int32_t> bthPorts;     // RFCOMM channels
    std::vector<uint64_t> bthAddresses;

    // Whether the choice the user sees differs: the source kind, the chosen
    // entries and the host (the lists are not compared).
    bool Differs(const GpsSettings& other) const;
};

// The configuration variables, registered at start in this order.
extern CIntCVar g_gpsDevType;
extern CBoolCVar g_gpsAutoDetect; // probe the devices a search finds; not in the record
extern CIntCVar g_gpsCurBthDevice;
extern CInt64ListCVar g_gpsBthAddresses;
extern CIntListCVar g_gpsBthPorts;
extern CStringListCVar g_gpsBthDevices;
extern CStringListCVar g_gpsBthServices;
extern CIntListCVar g_gpsBthProtocols;
extern CIntCVar g_gpsCurSppDevice;
extern CIntListCVar g_gpsSppBaudRates;
extern CStringListCVar g_gpsSppDevices;
extern CStringListCVar g_gpsSppDrivers;
extern CIntListCVar g_gpsSppProtocols;
extern CStringCVar g_gpsDelinfoHost;
