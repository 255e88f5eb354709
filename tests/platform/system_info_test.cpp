/*
 * Checks which mounts in a mount table count as removable storage, and that the device description
 * names Linux.
 */
#include "platform/system_info.h"

#include <gtest/gtest.h>

TEST(StorageCardFolders, RemovableMountsComeFromTheMountTable)
{
    // The octal \040 becomes a space, while the cut-off \04 stays as written. /media itself,
    // /mediax and the line without fields are left out.
    const std::string table = "sysfs /sys sysfs rw 0 0\n"
                              "/dev/sda1 / ext4 rw 0 0\n"
                              "/dev/sdb1 /media/me/MY\\040CARD vfat rw 0 0\n"
                              "/dev/sdc1 /run/media/me/X vfat rw 0 0\n"
                              "tmpfs /media tmpfs rw 0 0\n"
                              "/dev/sdd1 /mediax/y vfat rw 0 0\n"
                              "broken-line\n"
                              "/dev/sde1 /media/odd\\04 vfat rw 0 0\n";
    EXPECT_EQ(plat::RemovableMountsFromTable(table),
              (std::vector<std::string>{"/media/me/MY CARD", "/run/media/me/X", "/media/odd\\04"}));
}

TEST(DeviceDescription, PlatformTypeIsAlwaysSet)
{
    EXPECT_EQ(plat::ReadDeviceDescription().platformType, "Linux");
}
