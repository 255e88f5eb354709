/*
 * Tests the event-driven XML reader. ParseXmlString calls a handler at the start and end of each
 * element, and the handler asks the reader for the path, name, attributes and text of that moment.
 * Recorder turns these calls into lines, so comparing its list checks order as well as content.
 * The other tests cover encodings, errors with their line, entities, and several parses through
 * one handler.
 */
#include "core/xml_reader.h"

#include "core/text_convert.h"
#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
std::string Utf8(const CStr& s)
{
    return WideToUtf8String(s);
}

// Records every event as one line: "+path name a=1 b=2" at a start,
// "-path [text]" at an end.
class Recorder : public CXmlHandler
{
public:
    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        std::string line = (end ? "-" : "+") + Utf8(reader.GetPath());
        if (end)
        {
            line += " [" + Utf8(reader.GetText()) + "]";
        }
        else
        {
            // At a start the text is empty, even when the parent already had some. The handled
            // flag is clear too, although it was set for the elements before, so it does not carry
            // over to the next one.
            EXPECT_EQ(reader.GetText().GetLength(), 0u);
            EXPECT_FALSE(reader.IsHandled());
            reader.SetHandled();
            line += " " + Utf8(reader.GetName());
            for (u32 i = 0; i < reader.GetAttributeCount(); i++)
                line += " " + Utf8(reader.GetAttributeName(i)) + "=" + Utf8(reader.GetAttributeValue(i));
        }
        events.push_back(line);
    }

    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(XmlReader, ChildTextReplacesParentTextBeforeIt)
{
    Recorder r;
    // The start of B drops the X. The end of B reports Y but does not clear it, so Z is appended
    // and A ends with YZ.
    ASSERT_TRUE(ParseXmlString(&r, "<A>X<B>Y</B>Z</A>"));
    EXPECT_EQ(r.events, (Events{"+/A A", "+/A/B B", "-/A/B [Y]", "-/A [YZ]"}));
}

TEST(XmlReader, PathsAndAttributesThroughNestedElements)
{
    const char* xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<speechnav>\n"
                      "  <command id=\"turn_left\" prio='2'>\n"
                      "    <sound file=\"left.adpcm\"/>\n"
                      "    <command>then</command>\n"
                      "  </command>\n"
                      "  <sounds><sound name=\"Straße &amp; Платз\" len=\"10\"></sound></sounds>\n"
                      "</speechnav>\n";
    Recorder r;
    ASSERT_TRUE(ParseXmlString(&r, xml));
    // A self-closing tag yields a start and an end. Blanks are not trimmed: the outer command
    // keeps the inner text plus the line break and two spaces after it. The root ends with only
    // the line break after the sounds element, whose start had cleared what came before.
    const Events expected = {
        "+/speechnav speechnav",
        "+/speechnav/command command id=turn_left prio=2",
        "+/speechnav/command/sound sound file=left.adpcm",
        "-/speechnav/command/sound []",
        "+/speechnav/command/command command",
        "-/speechnav/command/command [then]",
        "-/speechnav/command [then\n  ]",
        "+/speechnav/sounds sounds",
        "+/speechnav/sounds/sound sound name=Straße & Платз len=10",
        "-/speechnav/sounds/sound []",
        "-/speechnav/sounds []",
        "-/speechnav [\n]",
    };
    EXPECT_EQ(r.events, expected);
}

TEST(XmlReader, FindsAttributesByName)
{
    struct Finder : CXmlHandler
    {
        void OnXmlElement(CXmlReader& reader, bool end) override
        {
            if (end)
                return;
            // Null means that the attribute is absent; a present but empty one gives a pointer to
            // an empty string.
            const CStr* v = reader.FindAttribute(u"len");
            found.push_back(v ? Utf8(*v) : "-");
        }
        std::vector<std::string> found;
    } f;
    // The element b has no len although its parent has one, so a lookup covers only the current
    // element.
    ASSERT_TRUE(ParseXmlString(&f, "<a len=\"3\"><b name=\"x\"/><c name=\"y\" len=\"\"/></a>"));
    EXPECT_EQ(f.found, (std::vector<std::string>{"3", "-", ""}));
}

TEST(XmlReader, EncodingsAndEntities)
{
    struct Case
    {
        std::string xml;
        std::string text;    // UTF-8 of the root's text
    };
    // In the windows-1251 case the bytes C0 and FF become U+00C0 and U+00FF, which are C3 80 and
    // C3 BF in UTF-8.
    const Case cases[] = {
        {"<a>caf\xC3\xA9 &#x41F;&lt;</a>", "café П<"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xE9</a>", "é"},
        // An encoding Expat does not know: each byte is the code point of
        // the same value.
        {"<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xC0\xFF</a>", "\xC3\x80\xC3\xBF"},
        {"<?xml version=\"1.0\" encoding=\"x-private\"?><a>\x80</a>", "\xC2\x80"},
        {"<!DOCTYPE a [<!ENTITY e \"inner\">]><a>&e;</a>", "inner"},
        {"<a><![CDATA[<b>]]></a>", "<b>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        Recorder r;
        ASSERT_TRUE(ParseXmlString(&r, c.xml.data(), c.xml.size()));
        ASSERT_FALSE(r.events.empty());
        EXPECT_EQ(r.events.back(), "-/a [" + c.text + "]");
    }
}

TEST(XmlReader, MalformedTextIsReportedAfterTheEventsBeforeIt)
{
    struct Case
    {
        std::string xml;
        Events events;    // what the handler received before the error
        u32 line;
    };
    // Lines count from 1. A duplicate attribute is found before its element is reported, so that
    // case has no events, while a second root fails after the first has been reported in full. The
    // last case gives its length of 8 because the zero byte would otherwise cut the string to its
    // first tag.
    const Case cases[] = {
        {"", {}, 1},
        {"plain text", {}, 1},
        {"<a>", {"+/a a"}, 1},
        {"<a>\n<b></a>", {"+/a a", "+/a/b b"}, 2},
        {"<a x='1' x='2'/>", {}, 1},
        {"<a>&undefined;</a>", {"+/a a"}, 1},
        {"<a/><b/>", {"+/a a", "-/a []"}, 1},
        {"<a>\n\n<b c=\"unterminated></b></a>", {"+/a a"}, 3},
        {std::string("<a>\0</a>", 8), {"+/a a"}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        Recorder r;
        XmlParseError error;
        EXPECT_FALSE(ParseXmlString(&r, c.xml.data(), c.xml.size(), &error));
        EXPECT_EQ(r.events, c.events);
        EXPECT_EQ(error.line, c.line);
        EXPECT_FALSE(error.message.empty());
    }
}

TEST(XmlReader, NeverLoadsExternalEntities)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("secret.txt", "SECRET-MARKER"));
    ASSERT_TRUE(dir.WriteFile("secret.dtd", "<!ENTITY s \"SECRET-MARKER\">"));
    const std::string file = dir.Path("secret.txt");
    const std::string dtd = dir.Path("secret.dtd");
    struct Case
    {
        std::string xml;
        bool wellFormed;
    };
    // An external entity used in the content fails the parse. In the last two cases the
    // declarations sit in an outside DTD that is not read, and XML then does not count the
    // undeclared reference as a well-formedness error, so parsing succeeds without the entity's
    // text.
    const Case cases[] = {
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"" + file + "\">]><a>&e;</a>", false},
        {"<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + file + "\">]><a x=\"1\">&e;</a>", false},
        {"<!DOCTYPE a SYSTEM \"" + dtd + "\"><a>&s;</a>", true},
        {"<!DOCTYPE a [<!ENTITY % p SYSTEM \"" + dtd + "\"> %p;]><a>&s;</a>", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.xml);
        Recorder r;
        EXPECT_EQ(ParseXmlString(&r, c.xml.data(), c.xml.size()), c.wellFormed);
        // Checked whatever the parse returned, since events before an error reach the handler too.
        for (const std::string& e : r.events)
            EXPECT_EQ(e.find("SECRET"), std::string::npos) << e;
    }
}

TEST(XmlReader, RefusesEntityExpansionBomb)
{
    std::string xml = "<!DOCTYPE a [<!ENTITY e0 \"xxxxxxxxxx\">";
    // Each entity repeats the one before ten times, so the 10 characters of e0 would grow to 10 to
    // the power of 10 at e9, from a document of less than a kilobyte.
    for (int i = 1; i < 10; i++)
    {
        xml += "<!ENTITY e" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; k++)
            xml += "&e" + std::to_string(i - 1) + ";";
        xml += "\">";
    }
    xml += "]><a>&e9;</a>";
    Recorder r;
    XmlParseError error;
    EXPECT_FALSE(ParseXmlString(&r, xml.data(), xml.size(), &error));
}

TEST(XmlReader, ReaderStartsAfreshForEachParse)
{
    Recorder r;
    // Fails with x and y still open. A path left over from here would show up in the events of the
    // next parse.
    EXPECT_FALSE(ParseXmlString(&r, "<x><y>"));
    r.events.clear();
    ASSERT_TRUE(ParseXmlString(&r, "<a/>"));
    EXPECT_EQ(r.events, (Events{"+/a a", "-/a []"}));
    EXPECT_EQ(r.GetXmlReader().GetPath().GetLength(), 0u);
}

TEST(XmlReader, NullInputs)
{
    Recorder r;
    // A null handler or null text makes the parse return false, and no event is sent.
    EXPECT_FALSE(ParseXmlString(nullptr, "<a/>"));
    EXPECT_FALSE(ParseXmlString(&r, nullptr));
    EXPECT_TRUE(r.events.empty());
}
} // namespace
