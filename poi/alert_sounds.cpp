/*
 * Holds the fixed table of alert sound names and copies it into the list that sound numbers index.
 */
#include "poi/alert_sounds.h"

CStringListCVar g_poiVoicesNames(u"poidlg.poiVoicesNames");

const char16_t* const kAlertSoundNames[kAlertSoundCount] = {
    u"beep",     u"alertgu",  u"bamboo",   u"beebit",  u"beelelee", u"bell",     u"bellell",  u"bhump",
    u"bingbing", u"bip",      u"blip2",    u"boingg",  u"boyoit",   u"brokeng",  u"busysign", u"button1",
    u"clang",    u"classic",  u"clibuzz",  u"clnding", u"ding",     u"dingdong", u"donger",   u"door",
    u"doorclo",  u"dunk",     u"enau",     u"error",   u"glassbel", u"klanger",  u"pc_beep",  u"phoneto1",
    u"phoneto3", u"phoneto5", u"register", u"vibrabel", u"whackbee",
};

void FillAlertSoundNames()
{
    // The position in the table becomes the sound number, so order matters; a second call would
    // append every name again.
    for (const char16_t* name : kAlertSoundNames)
        g_poiVoicesNames.Append(CStr(name));
}
