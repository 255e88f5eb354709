// The device description "devInfo.xml" in the program folder: per device
// model, the port and baud rate of the built-in GPS receiver, a block of
// data-connection settings and a list of named items. The application owns
// one GpsDetectResult; start-up fills it once (LoadDeviceInfo), and the GPS
// settings take the port and baud rate from it when the device's own entry
// was found (exactMatch).
//
// The file is optional. Only element starts and their attributes count, in
// document order, compared exactly:
//
//     <device id="default">             selects the entries that follow while
//                                       no entry of this device was seen
//     <device id="MODEL">               this device's own entry: selects
//       <gpsSettings port="COM4:" baudrate="4800"/>
//       <gprs provider="" entry="" platform="" dlg="1"/>
//       <item id="" name="" path=""/>   ("key" is another spelling of "name")
//     </device>
//
// The device's own entry wins: a "default" entry after it is skipped. A file
// that is not well-formed XML changes nothing and is reported as such.
// Main thread.
//
// Here: Device description (device_info.*): GpsDetectResult, LoadDeviceInfo
// ("devInfo.xml" in the program folder, once per run through core/xml_reader),
// ParseDeviceInfo; the device's own entry wins over "default"; a malformed
// file changes nothing and is reported (Malformed).
#pragma once

#include "core/str.h"
#include "core/types.h"

#include <map>
#include <string>
#include <utility>

struct GpsDetectResult
{
    // This device's model name, set by the caller before loading.
    CStr deviceId;
    u8 exactMatch = 0; // an entry with this device's id was read
    u8 selected = 0;   // the entry being read applies to this device
    CStr port;
    i32 baudrate = 0;
    // The data-connection settings, kept and copied with the record.
    CStr provider;
    CStr entry;
    CStr platform; // the platform type unless the file names another
    u8 dlg = 0;
    // "item" elements by id: (name, path); the first of an id stays.
    std::map<CStr, std::pair<CStr, CStr>> items;
};

// The OS path of the description: the program folder's "devInfo.xml".
std::string DeviceInfoPath();

// Reads the whole file into out; false when it cannot be opened.
bool ReadDeviceInfoFile(CStrA& out);

enum class DeviceInfoResult
{
    Loaded,    // read now, or earlier in this run
    Missing,   // no file, or it cannot be read
    Malformed, // not well-formed XML: the record is left as it was
};

// Reads the file into the record once per run: after a load, later calls
// change nothing and answer Loaded. A missing or malformed file leaves the
// record as it was (a later call tries again); error gets a line saying why.
DeviceInfoResult LoadDeviceInfo(GpsDetectResult& info, CStr* error = nullptr);

// Applies the rules above to a description given as bytes (no once-per-run
// flag): Loaded or Malformed.
DeviceInfoResult ParseDeviceInfo(const char* data, size_t size, GpsDetectResult& info, CStr* error = nullptr);

// Whether the file was loaded in this run; tests reset it.
bool IsDeviceInfoLoaded();
void SetDeviceInfoLoaded(bool loaded);
