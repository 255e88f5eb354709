// The driver-library reader: takes whole fix records from the GPS driver
// library "imdrvif.dll" (gps/imdrv_library.h; over gpsd on Linux) and
// releases each through the parser, as if the parser had merged it.
#pragma once

#include "gps/gps_reader_thread.h"
#include "gps/imdrv_library.h"
#include "gps/nmea_parser.h"
#include "platform/library.h"

class CGpsImDrvReader : public CGpsReaderThread
{
public:
    static constexpr uint32_t kPassPauseMs = 350;

    CGpsImDrvReader();
    ~CGpsImDrvReader() override;

    // Loads the library when it is not loaded, resolves its four functions and
    // starts reading into the parser. False when the library or a function is
    // missing, or the thread did not start.
    bool Start(CNmeaParser* parser);
    // Lets go of the library (the manager does it when it stops its readers).
    void UnloadLibrary();
    bool LibraryLoaded() const { return m_library.IsLoaded(); }
    // Whether the system has the driver; the device required a recent system
    // version, Linux always has it (through gpsd).
    bool DriverSupported() const { return m_driverSupported; }

    // sigConnectionLost comes with stop preset to false after each failed
    // position read; the reader goes on whatever the listener does.

protected:
    void Run(uint32_t argument) override;

private:
    void ForgetFunctions();

    plat::Library m_library;
    bool m_driverSupported = true;
    ImDrvGPSOpenDeviceFn m_openDevice = nullptr;
    ImDrvGPSGetPositionFn m_getPosition = nullptr;
    ImDrvGPSCloseDeviceFn m_closeDevice = nullptr;
    ImDrvGetDeviceStatusFn m_getDeviceStatus = nullptr;
    CNmeaParser* m_parser = nullptr;
};
