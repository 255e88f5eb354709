// Serial ports. The program names a port as the device did ("COM1:"); a port
// table maps those names to the serial devices of Linux:
//
//     ttyS0 … ttyS19     COM1: … COM20:    (the usual numbering: ttyS0 is COM1)
//     ttyUSB0 … ttyUSB19 COM21: … COM40:   (USB serial adapters)
//     ttyACM0 … ttyACM19 COM41: … COM60:   (USB modems, most USB GPS receivers)
//     rfcomm0 … rfcomm19 COM61: … COM80:   (bound Bluetooth serial links)
//
// so a port keeps its name while others come and go. A name that is an
// absolute path ("/dev/ttyUSB0", a pseudo-terminal "/dev/pts/3") is used as it is.
//
// "GPD0:" … "GPD9:" are the ports of gpsd, the system's shared GPS service,
// as a device's GPS driver served its receiver on a port any program reads:
// the port follows gpsd's n-th device and reads the NMEA sentences gpsd
// relays, with the port's time-outs. Setup accepts any rate (gpsd sets the
// receiver's), writes are dropped (the receiver is gpsd's), and a lost
// connection fails the read. ListSerialPorts does not list them.
//
// A port is opened for exclusive use, set to raw 8N1 with DTR off, and read
// and written with time-outs in the manner of the device's serial driver: a
// read returns when its buffer is full, when no byte followed the last one
// for the interval time-out, or when the total time-out has passed.
//
// Here: SerialPort (exclusive, raw 8N1, DTR off, read/write time-outs as the
// device's driver had them) and the port table: "COMn:" ↔
// ttyS/ttyUSB/ttyACM/rfcomm, paths as they are; "GPD0:".."GPD9:" read gpsd's
// n-th device's NMEA (GpsdNmeaStream; any rate, writes dropped, not listed);
// ListSerialPorts; ScopedSerialFolders for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <vector>

namespace plat
{
class GpsdNmeaStream;

// The index n of a gpsd port name "GPDn:" (any case), or -1.
int GpsdPortIndex(const std::string& portName);
struct SerialPortInfo
{
    std::string name;         // "COM21:"
    std::string device;       // "/dev/ttyUSB0"
    std::string friendlyName; // "u-blox 7 GPS/GNSS Receiver (ttyUSB0)", "Bluetooth serial link (rfcomm0)"
};

// The serial devices present, in the order of their port names. False when the
// device folder cannot be read. Built-in serial ports that have no hardware
// behind them (the kernel lists ttyS0 to ttyS31 regardless) are left out.
bool ListSerialPorts(std::vector<SerialPortInfo>& out);

// The device file of a port name: "COMn:" (or "COMn", any case) through the
// table, an absolute path as it is; empty for anything else.
std::string SerialDevicePath(const std::string& portName);

// While alive, the port table reads these folders instead of /dev and
// /sys/class/tty (tests build a small tree of their own).
class ScopedSerialFolders
{
public:
    ScopedSerialFolders(const std::string& devFolder, const std::string& sysFolder);
    ~ScopedSerialFolders();
    ScopedSerialFolders(const ScopedSerialFolders&) = delete;
    ScopedSerialFolders& operator=(const ScopedSerialFolders&) = delete;
};

struct SerialTimeouts
{
    uint32_t readIntervalMs = 0; // the longest gap after a byte before a read returns; 0: none
    uint32_t readTotalMs = 0;    // the longest a read waits in all
    uint32_t writeTotalMs = 0;   // the longest a write waits in all
};

class SerialPort
{
public:
    // How long opening a gpsd port may take.
    static constexpr uint32_t kGpsdOpenMs = 1000;

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens the port for exclusive reading and writing; false when it cannot
    // be opened (LastError tells why).
    bool Open(const std::string& portName);
    bool IsOpen() const;
    void Close();

    // Raw binary mode, 8 data bits, no parity (even parity when asked), one
    // stop bit, no XON/XOFF, DTR off, the baud rate (a standard rate). False
    // when the port refuses any of it.
    bool Setup(int baudRate, bool evenParity = false);
    void SetTimeouts(const SerialTimeouts& timeouts) { m_timeouts = timeouts; }

    // Reads up to size bytes as the time-outs allow: the count (0 when nothing
    // came), or -1 when the read failed.
    int Read(void* buffer, size_t size);
    // Writes within the write time-out: the count written, -1 when it failed.
    int Write(const void* data, size_t size);
    // Drops whatever waits in either direction.
    void Purge();

    // errno of the last failure.
    int LastError() const { return m_error; }

private:
    int ReadGpsd(char* out, size_t size);

    int m_fd = -1;
    int m_error = 0;
    std::unique_ptr<GpsdNmeaStream> m_gpsd; // a gpsd port while open
    SerialTimeouts m_timeouts;
};
}
