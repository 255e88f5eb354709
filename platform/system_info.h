// What the system tells about the device: removable storage folders (storage
// cards, USB sticks) and the device's platform, model and maker.
//
// Here: StorageCardFolders (removable mounts), ReadDeviceDescription (model,
// maker).
#pragma once

#include <string>
#include <vector>

namespace plat
{
// The mount points of removable storage (below /media/ and /run/media/), in
// the order of the system's mount table.
std::vector<std::string> StorageCardFolders();

// The mount points below /media/ or /run/media/ in a mount table text (the
// format of /proc/self/mounts: device, mount point, type, … per line, blanks
// in names written as \040). Malformed lines are skipped.
std::vector<std::string> RemovableMountsFromTable(const std::string& mountsText);

// Tests: while set, StorageCardFolders returns these folders (null: the system's).
void SetStorageCardFoldersForTest(const std::vector<std::string>* folders);

struct DeviceDescription
{
    std::string platformType = "Linux";
    std::string deviceName;   // the model: DMI product name or device-tree model; may be empty
    std::string manufacturer; // DMI system vendor; may be empty
};

// Read once from /sys and /proc on each call (small files, trailing blanks removed).
DeviceDescription ReadDeviceDescription();
}
