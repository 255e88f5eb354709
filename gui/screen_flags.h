// Process-wide screen flags. The application shell sets them at start-up and
// when the language changes; the GUI reads them.
#pragma once

#include "core/types.h"

// Set while the selected language is written right to left.
extern u8 g_bRightToLeft;
// Set once at start-up on a smartphone platform; never cleared.
extern u8 g_bSmartphone;
// Set at start-up for a high-resolution screen (text strip of 192 rows,
// doubled font sizes, wider scroll bars).
extern u8 g_bHighResScreen;
