// The screen's backlight level, set through the kernel's backlight class
// (/sys/class/backlight/<device>/brightness, the first device by name). The
// program's levels run 1..8; level n writes max_brightness × n / 8 rounded,
// at least 1, so the screen never goes fully dark. Tests point it at a
// folder of their own with ScopedBacklightFolder.
//
// Here: SetBacklightLevel(1..8): /sys/class/backlight/<first device by
// name>/brightness = max_brightness × level / 8 rounded, at least 1; false
// without a device or when the write is refused; ScopedBacklightFolder for
// tests.
#pragma once

#include <string>

namespace plat
{
constexpr int kBacklightLevels = 8;

// False when there is no backlight device, its maximum cannot be read, the
// level lies outside 1..8 or the write is refused.
bool SetBacklightLevel(int level);

// While alive, the backlight class is read from folder instead.
class ScopedBacklightFolder
{
public:
    explicit ScopedBacklightFolder(const std::string& folder);
    ~ScopedBacklightFolder();
    ScopedBacklightFolder(const ScopedBacklightFolder&) = delete;
    ScopedBacklightFolder& operator=(const ScopedBacklightFolder&) = delete;

private:
    std::string m_previous;
};
} // namespace plat
