// Bluetooth addresses and RFCOMM connections (most machines running the
// tests have no Bluetooth: a connection then fails at once).
#include <gtest/gtest.h>

#include "platform/bluetooth.h"

TEST(Bluetooth, AddressesReadAndWriteTheMostSignificantByteFirst)
{
    uint64_t address = 0;
    // The lower-case "7d" is accepted on reading but comes back as "7D" when written.
    ASSERT_TRUE(plat::ParseBluetoothAddress("00:1A:7d:DA:71:13", address));
    EXPECT_EQ(address, 0x001A7DDA7113ull);
    EXPECT_EQ(plat::FormatBluetoothAddress(address), "00:1A:7D:DA:71:13");
    // Too few bytes, a non-hex digit, wrong separators and a trailing colon are refused. So is
    // "+0", which strtol-style parsing would take as a signed number.
    for (const char* bad : {"", "00:1A:7D:DA:71", "00:1A:7D:DA:71:1G", "00-1A-7D-DA-71-13", "+0:1A:7D:DA:71:13",
                            "00:1A:7D:DA:71:13:"})
    {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(plat::ParseBluetoothAddress(bad, address));
    }
}

TEST(Bluetooth, ConnectionRefusesBadChannelsAndFailsWithoutBluetooth)
{
    plat::StreamSocket socket;
    // RFCOMM channels run from 1 to 30, so 0 and 31 are the nearest bad values.
    EXPECT_FALSE(plat::ConnectRfcomm(0x001A7DDA7113ull, 0, 100, socket));
    EXPECT_FALSE(plat::ConnectRfcomm(0x001A7DDA7113ull, 31, 100, socket));
    // Addresses have 48 bits; this is the first value too large.
    EXPECT_FALSE(plat::ConnectRfcomm(1ull << 48, 1, 100, socket));
    if (!plat::BluetoothAvailable())
    {
        EXPECT_FALSE(plat::ConnectRfcomm(0x001A7DDA7113ull, 1, 100, socket));
    }
    EXPECT_FALSE(socket.IsOpen());
}
