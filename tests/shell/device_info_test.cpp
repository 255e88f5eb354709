// The device description: which entries apply to this device, how the
// attributes are read, and what a broken file does.
#include "shell/device_info.h"

#include "core/text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// Parses the text as the device PNA-7 and returns what was filled in. A wrong result is reported
// together with the XML, but the function still returns, so the caller's checks run too.
GpsDetectResult Parse(const std::string& xml, DeviceInfoResult expected = DeviceInfoResult::Loaded)
{
    GpsDetectResult info;
    info.deviceId = u"PNA-7";
    EXPECT_EQ(ParseDeviceInfo(xml.data(), xml.size(), info), expected) << xml;
    return info;
}

// The body is inserted as raw XML, so it may hold several elements or none.
std::string Device(const char* id, const char* body)
{
    return std::string("<device id=\"") + id + "\">" + body + "</device>";
}

std::string File(const std::string& devices)
{
    return "<?xml version=\"1.0\"?><devices>" + devices + "</devices>";
}
} // namespace

TEST(DeviceInfo, EntriesApplyByDevice)
{
    const char* com4 = "<gpsSettings port=\"COM4:\" baudrate=\"4800\"/>";
    const char* com9 = "<gpsSettings port=\"COM9:\" baudrate=\"57600\"/>";
    struct Case
    {
        const char* name;
        std::string xml;
        const char* port;
        i32 baudrate;
        bool exact;
    };
    // The order of entries is what most of these cases vary. With PNA-7 first and default second,
    // the exact match is already made when the default entry comes, so 57600 stays and 4800 is not
    // taken. An entry without an id applies if the one before it did: here the empty PNA-7 entry
    // selects, and the next one supplies COM4.
    const Case cases[] = {
        {"default alone fills without a match", File(Device("default", com4)), "COM4:", 4800, false},
        {"own entry after the default wins", File(Device("default", com4) + Device("PNA-7", com9)), "COM9:", 57600,
         true},
        // The default entry after the device's own used to overwrite it.
        {"default after the own entry is skipped", File(Device("PNA-7", com9) + Device("default", com4)), "COM9:",
         57600, true},
        {"another device is skipped", File(Device("PNA-8", com4)), "", 0, false},
        {"a device without id keeps the selection", File(Device("PNA-7", "") + "<device>" + com4 + "</device>"),
         "COM4:", 4800, true},
        {"ids compare exactly", File(Device("pna-7", com4)), "", 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const GpsDetectResult info = Parse(c.xml);
        // Cases that expect nothing compare with an empty port and a rate of 0, the state of a
        // result no entry has filled.
        EXPECT_EQ(info.port, Utf8ToWide(c.port, std::strlen(c.port)));
        EXPECT_EQ(info.baudrate, c.baudrate);
        // The flag is a number in the result, so it is turned into a bool before the comparison.
        EXPECT_EQ(info.exactMatch != 0, c.exact);
    }
}

TEST(DeviceInfo, AttributesAreReadAsTheirRulesSay)
{
    struct Case
    {
        const char* baudrate;
        i32 value;
    };
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit: "+12x" gives 12. Text without a leading number gives 0, a negative rate is kept as it
    // is, and a value too large for 32 bits ends at 2147483647.
    const Case rates[] = {{"9600", 9600}, {"  38400", 38400}, {"-5", -5}, {"+12x", 12}, {"fast", 0}, {"", 0},
                          {"99999999999", 2147483647}};
    for (const Case& c : rates)
    {
        SCOPED_TRACE(c.baudrate);
        const GpsDetectResult info =
            Parse(File(Device("PNA-7", (std::string("<gpsSettings baudrate=\"") + c.baudrate + "\"/>").c_str())));
        EXPECT_EQ(info.baudrate, c.value);
    }

    // Five items go in but four come out, since two share the id "a". Items b and c carry the same
    // two attributes in opposite order, to show that the order in the file decides.
    const GpsDetectResult info = Parse(File(Device("PNA-7", "<gprs provider=\"Net\" entry=\"web\" platform=\"PPC\" dlg=\"01\"/>"
                                                            "<item id=\"a\" name=\"first\" path=\"\\p1\"/>"
                                                            "<item id=\"a\" name=\"second\"/>"
                                                            "<item id=\"b\" key=\"k\" name=\"n\"/>"
                                                            "<item id=\"c\" name=\"n\" key=\"k\"/>"
                                                            "<item/>")));
    EXPECT_EQ(info.provider, u"Net");
    EXPECT_EQ(info.entry, u"web");
    EXPECT_EQ(info.platform, u"PPC");
    // The text is compared, not its number: "01" leaves the flag at 0, while the plain "1" at the
    // end of this test sets it.
    EXPECT_EQ(info.dlg, 0); // only "1" sets it
    // Stops the test on a wrong count, as at() below throws for an id that is not there.
    ASSERT_EQ(info.items.size(), 4u);
    // Each entry pairs the text from name or key with the path. The second item "a" replaces
    // neither half.
    EXPECT_EQ(info.items.at(u"a"), std::make_pair(CStr(u"first"), CStr(u"\\p1"))); // the first of an id stays
    EXPECT_EQ(info.items.at(u"b").first, u"n");                                     // the later of name and key
    EXPECT_EQ(info.items.at(u"c").first, u"k");
    EXPECT_EQ(info.items.at(u"").first, u"");
    EXPECT_EQ(Parse(File(Device("PNA-7", "<gprs dlg=\"1\"/>"))).dlg, 1);
}

// A malformed file used to count as loaded, with whatever came before the
// error taken over.
TEST(DeviceInfo, MalformedFileIsReportedAndChangesNothing)
{
    // Two kinds of failure: no text at all, and a tag that breaks off after a complete gpsSettings
    // element for this very device.
    for (const std::string& xml :
         {std::string(), std::string("<devices><device id=\"PNA-7\"><gpsSettings port=\"COM4:\"/><broken</devices>")})
    {
        GpsDetectResult info;
        info.deviceId = u"PNA-7";
        // A marker value. If settings were taken over while reading, the second file would leave
        // "COM4:" here.
        info.port = u"before";
        CStr error;
        EXPECT_EQ(ParseDeviceInfo(xml.data(), xml.size(), info, &error), DeviceInfoResult::Malformed);
        EXPECT_EQ(info.port, u"before");
        // The broken file does name PNA-7, yet the match is not recorded either; a failed parse
        // leaves the result as it was.
        EXPECT_EQ(info.exactMatch, 0);
        // The error text is an optional last argument, which the Parse helper above leaves out.
        EXPECT_TRUE(error.IsNotEmpty());
    }
}
