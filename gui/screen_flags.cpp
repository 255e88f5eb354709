/*
 * Holds the process-wide screen flags, all off until something sets them.
 */
#include "gui/screen_flags.h"

u8 g_bRightToLeft = 0;
u8 g_bSmartphone = 0;
u8 g_bHighResScreen = 0;
