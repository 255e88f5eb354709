// A thin event reader over Expat: one handler call per element start and end,
// each with the element's full path ("/speechnav/command/sound"), its
// attributes and the character data gathered for it. A handler recognises
// the elements it wants by comparing the path with fixed texts.
//
// The text of an element is emptied only at element starts: after a child
// ends, the parent's text holds the child's text followed by what comes
// after the child. All texts are UTF-16.
//
// The input is untrusted: the parse never loads external entities or an
// external DTD, and Expat's own limits guard against entity expansion bombs.
//
// ParseXmlString returns false with the line, column and message of a parse
// error, after the events for everything before it. Expat runs without
// namespaces; an unknown 8-bit encoding is read byte = code point.
#pragma once

#include "core/str.h"

#include <string>
#include <vector>

class CXmlHandler;

class CXmlReader
{
public:
    explicit CXmlReader(CXmlHandler* handler) : m_handler(handler) {}

    // "/" followed by the names of the open elements joined by "/"; empty
    // outside the root element. At an end event it is still the element's own.
    const CStr& GetPath() const { return m_path; }
    // Character data gathered since the last element start.
    const CStr& GetText() const { return m_text; }
    // At an element start: the character data that came since the event
    // before (the text GetText would have given just before this start).
    // Readers that keep mixed content use it with the text at the end.
    const CStr& GetPrecedingText() const { return m_precedingText; }

    // The element's name and attributes, valid during a start event only.
    const CStr& GetName() const { return m_name; }
    u32 GetAttributeCount() const { return static_cast<u32>(m_attributes.size() / 2); }
    const CStr& GetAttributeName(u32 index) const { return m_attributes[2 * index]; }
    const CStr& GetAttributeValue(u32 index) const { return m_attributes[2 * index + 1]; }
    // The value of the named attribute, or null when the element has none.
    const CStr* FindAttribute(const char16_t* name) const;

    // Cleared at each element start; a handler sets it to tell the rest of its
    // own matching code that the event is taken.
    bool IsHandled() const { return m_handled; }
    void SetHandled(bool handled = true) { m_handled = handled; }

    CXmlHandler* GetHandler() const { return m_handler; }

    // Forgets the state of an earlier parse.
    void Reset();
    // The parser's callbacks; names and data are UTF-8.
    void OnStartElement(const char* name, const char** attributes);
    void OnEndElement();
    void OnCharacterData(const char* data, int length);

private:
    void FlushText();

    CXmlHandler* m_handler;
    CStr m_path;
    CStr m_text;
    CStr m_precedingText;
    std::string m_pendingText;        // UTF-8 character data not yet converted
    std::vector<u32> m_pathLengths;   // path length before each open element
    bool m_handled = false;
    CStr m_name;
    std::vector<CStr> m_attributes;   // name, value, name, value, ...
};

// Implemented by the owner of a reader; the reader calls it for every element
// start (end false: the path, name and attributes describe the new element;
// its text is empty) and end (end true: the text holds the character data
// since the last element start).
class CXmlHandler
{
public:
    CXmlHandler() : m_xmlReader(this) {}
    virtual ~CXmlHandler() = default;
    CXmlHandler(const CXmlHandler&) = delete;    // the reader points back at its owner
    CXmlHandler& operator=(const CXmlHandler&) = delete;
    virtual void OnXmlElement(CXmlReader& reader, bool end) = 0;

    CXmlReader& GetXmlReader() { return m_xmlReader; }

protected:
    CXmlReader m_xmlReader;
};

// Where and why a parse stopped.
struct XmlParseError
{
    u32 line = 0;
    u32 column = 0;
    std::string message;
};

// Parses a document handed over in blocks (a file read block by block): each
// Feed parses one block, the last one with `final` set. After a parse error
// the handler has received the events up to it, and every later Feed fails.
class CXmlBlockParser
{
public:
    explicit CXmlBlockParser(CXmlHandler* handler);
    ~CXmlBlockParser();
    CXmlBlockParser(const CXmlBlockParser&) = delete;
    CXmlBlockParser& operator=(const CXmlBlockParser&) = delete;

    // False when no parser could be made (then every Feed fails).
    bool IsValid() const { return m_parser != nullptr; }
    bool Feed(const char* data, size_t size, bool final, XmlParseError* error = nullptr);

private:
    void* m_parser = nullptr;
    bool m_failed = false;
};

// Parses a whole text in one go, calling the handler for each element. True
// when the text is well-formed; false on a parse error (the handler has then
// received the events up to the error) or when no parser could be made. The
// text's own declaration, or Expat's detection, picks the encoding; an 8-bit
// encoding Expat does not know is read byte for code point.
bool ParseXmlString(CXmlHandler* handler, const char* text, size_t size, XmlParseError* error = nullptr);
// The same for a zero-terminated text.
bool ParseXmlString(CXmlHandler* handler, const char* text, XmlParseError* error = nullptr);
