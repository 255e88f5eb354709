// Serial ports: the port table, and reading and writing a real pseudo-terminal.
#include <gtest/gtest.h>

#include <termios.h>

#include "platform/serial_port.h"
#include "tests/support/pseudo_terminal.h"
#include "tests/support/temp_dir.h"

TEST(SerialPort, MapsPortNamesThroughTheTable)
{
    TempDir dir;
    plat::ScopedSerialFolders folders(dir.Path("dev"), dir.Path("sys"));
    const std::string dev = dir.Path("dev");
    struct Case
    {
        const char* name;
        std::string device;
    };
    const Case cases[] = {
        {"COM1:", dev + "/ttyS0"},     {"com20", dev + "/ttyS19"},   {"COM21:", dev + "/ttyUSB0"},
        {"COM45:", dev + "/ttyACM4"},  {"COM80:", dev + "/rfcomm19"}, {"COM81:", ""},
        {"COM0:", ""},                 {"COM:", ""},                 {"COM1x:", ""},
        {"/dev/pts/7", "/dev/pts/7"},  {"ttyS0", ""},                {"", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plat::SerialDevicePath(c.name), c.device);
    }
}

TEST(SerialPort, ReadsAndWritesAPseudoTerminalWithTimeouts)
{
    PseudoTerminal device;
    ASSERT_TRUE(device.IsOpen());
    plat::SerialPort port;
    ASSERT_TRUE(port.Open(device.SlavePath()));
    EXPECT_FALSE(port.Setup(12345)); // not a standard rate
    ASSERT_TRUE(port.Setup(9600));
    termios t{};
    ASSERT_TRUE(device.Settings(t));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    port.SetTimeouts({/*readIntervalMs=*/100, /*readTotalMs=*/300, /*writeTotalMs=*/300});

    char buffer[64];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0); // nothing within the total time-out
    // Bytes that do not fill the buffer come back after the interval.
    ASSERT_TRUE(device.Send(std::string("$GP\r\n\0\xA0", 7)));
    ASSERT_EQ(port.Read(buffer, sizeof buffer), 7);
    EXPECT_EQ(std::string(buffer, 7), std::string("$GP\r\n\0\xA0", 7));
    ASSERT_EQ(port.Write("\xA0\xA2\r\n", 4), 4);
    EXPECT_EQ(device.Receive(1000), "\xA0\xA2\r\n");

    ASSERT_TRUE(device.Send("stale"));
    port.Purge();
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);

    // The device goes away: reads fail rather than wait.
    device.CloseMaster();
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open("/nonexistent/ttyUSB0"));
}
