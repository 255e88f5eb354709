/*
 * Stamps a new fix, storing a tick of 0 as 1.
 */
#include "gps/gps_fix.h"

#include "platform/clock.h"

CGpsFix::CGpsFix(int /*stamp*/)
{
    tick = plat::TickMs();
    if (tick == 0)
        tick = 1;
}
