/*
 * Defines the configuration variables of the GPS source with their defaults, and the comparison
 * that tells whether two settings records make the same choice.
 */
#include "gps/gps_settings.h"

// Globals in one source file are constructed from top to bottom, so moving a line changes the
// order the header describes.
CIntCVar g_gpsDevType(u"gpsdlg.devType", kGpsSourceNone);
CBoolCVar g_gpsAutoDetect(u"gpsdlg.autoDetect", false);
CIntCVar g_gpsCurBthDevice(u"gpsdlg.curBthDevice", 0);
CInt64ListCVar g_gpsBthAddresses(u"gpsdlg.bthAddresses");
CIntListCVar g_gpsBthPorts(u"gpsdlg.bthPorts");
CStringListCVar g_gpsBthDevices(u"gpsdlg.bthDevices");
CStringListCVar g_gpsBthServices(u"gpsdlg.bthServices");
CIntListCVar g_gpsBthProtocols(u"gpsdlg.bthProtocols");
CIntCVar g_gpsCurSppDevice(u"gpsdlg.curSppDevice", 0);
CIntListCVar g_gpsSppBaudRates(u"gpsdlg.sppBaudRates");
CStringListCVar g_gpsSppDevices(u"gpsdlg.sppDevices");
CStringListCVar g_gpsSppDrivers(u"gpsdlg.sppDrivers");
CIntListCVar g_gpsSppProtocols(u"gpsdlg.sppProtocols");
CStringCVar g_gpsDelinfoHost(u"gpsdlg.delinfoHost", kDefaultDelinfoHost);

bool GpsSettings::Differs(const GpsSettings& other) const
{
    // Positions are compared, not the devices behind them: 0 and 0 match whatever each record's
    // lists hold.
    return sourceKind != other.sourceKind || curBthDevice != other.curBthDevice ||
           curSppDevice != other.curSppDevice || !(delinfoHost == other.delinfoHost);
}
