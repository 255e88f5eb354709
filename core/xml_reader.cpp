/*
 * Feeds UTF-8 or otherwise encoded XML bytes to Expat and turns its C callbacks into element
 * events for a handler. The block parser's constructor resets the handler's own reader and
 * registers it as Expat's user data; Feed then drives the parse, and the callbacks cast that
 * pointer back and update the reader. The reader keeps the open path, the gathered text and,
 * during a start event, the attributes, and calls the handler synchronously from inside Feed. Both
 * ParseXmlString overloads are a single final Feed on a temporary parser.
 */
#include "core/xml_reader.h"

#include "core/text_convert.h"

#include <climits>
#include <cstring>
#if __has_include(<expat_config.h>)
#include <expat_config.h>    // tells whether the library has DTD support (XML_DTD)
#endif
#include <expat.h>

namespace
{
CStr FromUtf8(const char* data, size_t size)
{
    return Utf8ToWide(data, size);
}

void XMLCALL StartElement(void* user, const XML_Char* name, const XML_Char** attributes)
{
    static_cast<CXmlReader*>(user)->OnStartElement(name, attributes);
}

void XMLCALL EndElement(void* user, const XML_Char*)
{
    static_cast<CXmlReader*>(user)->OnEndElement();
}

void XMLCALL CharacterData(void* user, const XML_Char* data, int length)
{
    static_cast<CXmlReader*>(user)->OnCharacterData(data, length);
}

// An 8-bit encoding Expat does not know is read byte for code point.
int XMLCALL UnknownEncoding(void*, const XML_Char*, XML_Encoding* info)
{
    // Each entry is the code point of a single byte, so 0xE9 reads as U+00E9. No entry announces a
    // multi-byte sequence, which is why no convert function is needed.
    for (int b = 0; b < 256; b++)
        info->map[b] = b;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

// Refuses every external entity and the external DTD subset.
int XMLCALL RefuseExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
{
    // The error status makes Expat abort the whole parse, so Feed returns false instead of
    // skipping the reference.
    return XML_STATUS_ERROR;
}
} // namespace

// Scans the name/value pairs and returns the first match. The pointer leads into m_attributes,
// which is emptied when the start event returns, so a handler copies a value it wants to keep.
const CStr* CXmlReader::FindAttribute(const char16_t* name) const
{
    for (size_t i = 0; i + 1 < m_attributes.size(); i += 2)
    {
        if (m_attributes[i].Compare(name) == 0)
            return &m_attributes[i + 1];
    }
    return nullptr;
}

void CXmlReader::Reset()
{
    m_path.Clear();
    m_text.Clear();
    m_precedingText.Clear();
    m_pendingText.clear();
    m_pathLengths.clear();
    m_handled = false;
    m_name.Clear();
    m_attributes.clear();
}

void CXmlReader::FlushText()
{
    if (m_pendingText.empty())
        return;
    m_text += FromUtf8(m_pendingText.data(), m_pendingText.size());
    m_pendingText.clear();
}

void CXmlReader::OnStartElement(const char* name, const char** attributes)
{
    // Saved before the name is appended, so the end event can cut the path back: with "/a" open,
    // starting b pushes 2 and gives "/a/b"; ending b restores length 2.
    m_pathLengths.push_back(m_path.GetLength());
    m_name = FromUtf8(name, std::strlen(name));
    m_path += u"/";
    m_path += m_name;

    // Data still pending came before this tag, so it must be converted into m_text before that
    // becomes the preceding text.
    FlushText();
    m_precedingText = m_text;
    m_text.Clear();
    m_handled = false;
    m_attributes.clear();
    for (const char** a = attributes; a && *a; a++)
        m_attributes.push_back(FromUtf8(*a, std::strlen(*a)));
    if (m_attributes.size() % 2)    // a name without a value: never from Expat
        m_attributes.pop_back();

    if (m_handler)
        m_handler->OnXmlElement(*this, /*end=*/false);
    m_name.Clear();
    m_attributes.clear();
}

void CXmlReader::OnEndElement()
{
    // The handler reads GetText during the end event, so pending data is converted first; the path
    // is shortened only after the call.
    FlushText();
    if (m_handler)
        m_handler->OnXmlElement(*this, /*end=*/true);
    if (m_pathLengths.empty())
    {
        m_path.Clear();
        return;
    }
    const u32 length = m_pathLengths.back();
    m_pathLengths.pop_back();
    if (length == 0)
        m_path.Clear();
    else
        m_path.SetLength(length);
}

void CXmlReader::OnCharacterData(const char* data, int length)
{
    // Gathered as UTF-8 and converted once, so a character split across two
    // calls still decodes.
    if (data && length > 0)
        m_pendingText.append(data, static_cast<size_t>(length));
}

CXmlBlockParser::CXmlBlockParser(CXmlHandler* handler)
{
    if (!handler)
        return;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
        return;
    CXmlReader& reader = handler->GetXmlReader();
    // The reader belongs to the handler and outlives this parser, so path and text left by an
    // aborted parse would otherwise leak into this one.
    reader.Reset();
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, StartElement, EndElement);
    XML_SetCharacterDataHandler(parser, CharacterData);
    XML_SetUnknownEncodingHandler(parser, UnknownEncoding, nullptr);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetExternalEntityRefHandler(parser, RefuseExternalEntity);
#if defined(XML_DTD) && (XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4))
    // Entity expansion bombs fail once 1 MiB has been produced at more than
    // 100 times the input's size (Expat's default starts at 8 MiB).
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, 1u << 20);
#endif
    m_parser = parser;
}

CXmlBlockParser::~CXmlBlockParser()
{
    if (m_parser)
        XML_ParserFree(static_cast<XML_Parser>(m_parser));
}

bool CXmlBlockParser::Feed(const char* data, size_t size, bool final, XmlParseError* error)
{
    if (error)
        *error = XmlParseError{};
    if (!m_parser)
    {
        if (error)
            error->message = "out of memory";
        return false;
    }
    if (m_failed)
    {
        if (error)
            error->message = "parse stopped";
        return false;
    }
    XML_Parser parser = static_cast<XML_Parser>(m_parser);
    // Expat takes int lengths: hand a huge block over in pieces.
    const char* p = data ? data : "";
    size_t left = data ? size : 0;
    XML_Status status = XML_STATUS_OK;
    // Runs at least once, so an empty final block still reaches Expat and lets it finish the
    // document.
    do
    {
        const size_t piece = left < static_cast<size_t>(INT_MAX / 2) ? left : static_cast<size_t>(INT_MAX / 2);
        left -= piece;
        // The final flag goes only with the last piece: 3,000,000,000 bytes go as two pieces of
        // 1,073,741,823 and one of 852,516,354.
        status = XML_Parse(parser, p, static_cast<int>(piece), final && left == 0);
        p += piece;
    } while (status == XML_STATUS_OK && left > 0);

    if (status == XML_STATUS_OK)
        return true;
    // Remembered so that later calls stop before reaching Expat again; they report "parse stopped"
    // without a position.
    m_failed = true;
    if (error)
    {
        error->line = static_cast<u32>(XML_GetCurrentLineNumber(parser));
        error->column = static_cast<u32>(XML_GetCurrentColumnNumber(parser));
        const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(parser));
        error->message = message ? message : "parse error";
    }
    return false;
}

bool ParseXmlString(CXmlHandler* handler, const char* text, size_t size, XmlParseError* error)
{
    if (error)
        *error = XmlParseError{};
    if (!handler)
        return false;
    CXmlBlockParser parser(handler);
    return parser.Feed(text, text ? size : 0, /*final=*/true, error);
}

bool ParseXmlString(CXmlHandler* handler, const char* text, XmlParseError* error)
{
    return ParseXmlString(handler, text, text ? std::strlen(text) : 0, error);
}
