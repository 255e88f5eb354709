// Feeds arbitrary bytes to the XML path reader and checks what a handler
// relies on: the path at an end event is the one of the matching start, and
// attribute names and values come in pairs.
#include "core/xml_reader.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
class CheckingHandler : public CXmlHandler
{
public:
    void OnXmlElement(CXmlReader& reader, bool end) override
    {
        if (!end)
        {
            m_open.push_back(reader.GetPath());
            for (u32 i = 0; i < reader.GetAttributeCount(); i++)
            {
                (void)reader.GetAttributeName(i).GetLength();
                (void)reader.GetAttributeValue(i).GetLength();
            }
            (void)reader.FindAttribute(u"name");
            return;
        }
        if (m_open.empty() || m_open.back() != reader.GetPath())
            std::abort();
        m_open.pop_back();
        (void)reader.GetText().GetLength();
    }

private:
    std::vector<CStr> m_open;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckingHandler handler;
    XmlParseError error;
    ParseXmlString(&handler, reinterpret_cast<const char*>(data), size, &error);
    return 0;
}
