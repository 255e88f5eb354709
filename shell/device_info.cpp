/*
 * Reads devInfo.xml from the program folder and fills a GpsDetectResult with the settings for one
 * device. LoadDeviceInfo reads the file into memory and hands it to ParseDeviceInfo, whose reader
 * takes the start tags in file order: a "device" tag decides whether the tags after it count, and
 * those then write into the record. The caller has to set deviceId beforehand, as the "device" ids
 * are compared with it. A flag shared by the whole process marks a successful load and turns later
 * loads into no-ops.
 */
#include "shell/device_info.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "core/xml_reader.h"
#include "platform/paths.h"

#include <climits>
#include <cstdio>

namespace
{
constexpr size_t kReadBlock = 1024;

bool g_deviceInfoLoaded = false;

// A decimal number as the C library's wide "atoi" reads it: leading blanks,
// a sign, digits up to the first other character; no digits give 0. Values
// beyond 32 bits are clamped.
i32 ParseDecimal(const CStr& text)
{
    u32 i = 0;
    const u32 n = text.GetLength();
    while (i < n && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        i++;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    i64 value = 0;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; i++)
    {
        value = value * 10 + (text[i] - u'0');
        // Clamping after each digit keeps the next multiplication by 10 within 64 bits, however
        // long the number is. The limit is one above INT_MAX so that -2147483648 can still be
        // formed.
        if (value > static_cast<i64>(INT_MAX) + 1)
            value = static_cast<i64>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    // Catches the one positive value left above the range: "99999999999" was clamped to 2147483648
    // and becomes 2147483647, while "-99999999999" stays at -2147483648.
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<i32>(value);
}

// Takes the start tags over into a record, attribute by attribute in the
// order of the tag.
class DeviceInfoReader : public CXmlHandler
{
public:
    explicit DeviceInfoReader(GpsDetectResult& info) : m_info(info) {}

    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        // End tags are ignored, so a selection is not cleared when its "device" element closes; it
        // holds until a later "device" tag with an id changes it.
        if (end)
            return;
        const CStr& name = reader.GetName();
        if (name == u"device")
            OnDevice(reader);
        else if (!m_info.selected)
            return;
        else if (name == u"gpsSettings")
            OnGpsSettings(reader);
        else if (name == u"gprs")
            OnGprs(reader);
        else if (name == u"item")
            OnItem(reader);
    }

private:
    void OnDevice(const CXmlReader& reader)
    {
        // With deviceId "X1" and the entries "default", "X1", "default", selected becomes 1, 1 and
        // 0. The values of "X1" are then written over those of the first "default". A tag without
        // an id leaves the selection as it was.
        for (u32 i = 0; i < reader.GetAttributeCount(); i++)
        {
            if (reader.GetAttributeName(i) != u"id")
                continue;
            const CStr& id = reader.GetAttributeValue(i);
            if (id == m_info.deviceId)
            {
                m_info.exactMatch = 1;
                m_info.selected = 1;
            }
            else
            {
                // The defaults apply only until the device's own entry came:
                // after it, a "default" entry is skipped like any other.
                m_info.selected = id == u"default" && !m_info.exactMatch ? 1 : 0;
            }
        }
    }

    void OnGpsSettings(const CXmlReader& reader)
    {
        // Only attributes that are present are written. If "default" gave a baud rate and the
        // device's own entry names just a port, the earlier baud rate stays.
        for (u32 i = 0; i < reader.GetAttributeCount(); i++)
        {
            const CStr& attribute = reader.GetAttributeName(i);
            if (attribute == u"port")
                m_info.port = reader.GetAttributeValue(i);
            else if (attribute == u"baudrate")
                m_info.baudrate = ParseDecimal(reader.GetAttributeValue(i));
        }
    }

    void OnGprs(const CXmlReader& reader)
    {
        for (u32 i = 0; i < reader.GetAttributeCount(); i++)
        {
            const CStr& attribute = reader.GetAttributeName(i);
            const CStr& value = reader.GetAttributeValue(i);
            if (attribute == u"provider")
                m_info.provider = value;
            else if (attribute == u"entry")
                m_info.entry = value;
            else if (attribute == u"platform")
                m_info.platform = value;
            else if (attribute == u"dlg")
                m_info.dlg = value == u"1" ? 1 : 0;
        }
    }

    void OnItem(const CXmlReader& reader)
    {
        CStr id;
        CStr itemName;
        CStr path;
        // The attributes are collected first because they may come in any order and the entry
        // needs all three at once. "name" and "key" fill the same text, so the later one wins; an
        // absent attribute leaves its text empty.
        for (u32 i = 0; i < reader.GetAttributeCount(); i++)
        {
            const CStr& attribute = reader.GetAttributeName(i);
            if (attribute == u"id")
                id = reader.GetAttributeValue(i);
            else if (attribute == u"name" || attribute == u"key")
                itemName = reader.GetAttributeValue(i);
            else if (attribute == u"path")
                path = reader.GetAttributeValue(i);
        }
        m_info.items.emplace(id, std::make_pair(itemName, path));
    }

    // Refers to the caller's record, which must outlive the reader.
    GpsDetectResult& m_info;
};
} // namespace

std::string DeviceInfoPath()
{
    return plat::ResolvePath(WideToUtf8String(GetAppFolder()) + "/devInfo.xml");
}

// Appends to the buffer without clearing it. After a read error it may hold part of the file, so
// its content counts only when the result is true.
bool ReadDeviceInfoFile(CStrA& out)
{
    FILE* file = std::fopen(DeviceInfoPath().c_str(), "rb");
    if (!file)
        return false;
    char block[kReadBlock];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        out.Append(block, static_cast<u32>(n));
    // fread gives 0 at the end of the file and on an error alike; ferror tells them apart and has
    // to be asked before the file is closed.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

DeviceInfoResult ParseDeviceInfo(const char* data, size_t size, GpsDetectResult& info, CStr* error)
{
    // Parsed into a copy: a file that breaks off half-way changes nothing.
    GpsDetectResult parsed = info;
    // The copy also carries deviceId, without which OnDevice could not recognise the device's own
    // entry.
    DeviceInfoReader reader(parsed);
    XmlParseError parseError;
    if (!ParseXmlString(&reader, data, size, &parseError))
    {
        if (error)
            error->Format(u"devInfo.xml: %s at line %u", Utf8ToWide(parseError.message.c_str(), parseError.message.size()),
                          parseError.line);
        return DeviceInfoResult::Malformed;
    }
    info = std::move(parsed);
    return DeviceInfoResult::Loaded;
}

DeviceInfoResult LoadDeviceInfo(GpsDetectResult& info, CStr* error)
{
    // The record is not filled in this case, so a caller with a fresh one must first call
    // SetDeviceInfoLoaded(false) to have the file read again.
    if (g_deviceInfoLoaded)
        return DeviceInfoResult::Loaded;
    CStrA bytes;
    if (!ReadDeviceInfoFile(bytes))
        return DeviceInfoResult::Missing;
    const DeviceInfoResult result = ParseDeviceInfo(bytes.GetData(), bytes.GetLength(), info, error);
    // The flag is set on success alone, so after a missing or malformed file the next call tries
    // again.
    if (result == DeviceInfoResult::Loaded)
        g_deviceInfoLoaded = true;
    return result;
}

bool IsDeviceInfoLoaded()
{
    return g_deviceInfoLoaded;
}

void SetDeviceInfoLoaded(bool loaded)
{
    g_deviceInfoLoaded = loaded;
}
