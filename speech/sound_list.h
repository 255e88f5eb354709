// A sound list: sound names in the order they are said. The sentence table
// makes them, the sound queue resolves each name to a sound file.
#pragma once

#include "core/str.h"

#include <vector>

namespace speechnav
{
using SoundList = std::vector<CStr>;
}
