// CHelpBook: the user manual of one language, read from the help files
// beside the program: "Help_vlq/<language code>/<name>.xml", pictures in the
// same folder.
//
// The file (untrusted) is read in blocks of 1024 bytes through core's Expat
// reader into pages; a parse error keeps the pages completed before it.
//   <help title="Book">
//     <page title="Page"><text>word-wrapped text</text></page>
//     <page title="Picture page"><image href="x.png" title="caption"/></page>
//   </help>
// The reader is a five-state machine (outside, in help, in page, in text, in
// image): other tags are ignored and so are known tags in the wrong place,
// but what lies inside them is read as if they were not there; all character
// data inside "text" (nested markup included) becomes the page text.
//
// The languages (folders holding at least one ".xml" file) are found once;
// of several files in a folder the last listed (by name) is used. Loading the
// same file again does not parse it again. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "core/xml_reader.h"

#include <map>
#include <vector>

struct HelpImage
{
    CStr href;  // file name relative to the language folder
    CStr title; // caption
};

struct HelpPage
{
    CStr text; // empty for a picture page
    CStr title;
    std::vector<HelpImage> images;
};

class CHelpBook : public CXmlHandler
{
public:
    static constexpr const char16_t* kHelpFolderName = u"Help_vlq";
    static constexpr size_t kReadBlock = 1024;

    // Clears and fills the language map; the number of languages.
    u32 ScanLanguages();
    // Appends the language names in map order (scanning first when the map
    // is empty); the map's size.
    u32 ListLanguages(std::vector<CStr>& out);
    // Page 0 of the language's file; true when the book has a page.
    bool LoadLanguage(const CStr& code);
    // The page count after reading the file (at once for the file already
    // loaded); 0 when it cannot be opened.
    u32 LoadFile(const CStr& path);
    // The loaded language's folder.
    CStr GetFolder() const;
    // Reads a help file held in memory, in the same blocks (for checks of
    // the reader); forgets the loaded file.
    u32 LoadBytes(const char* data, size_t size);

    // The folder holding the language folders; by default "Help_vlq" in the
    // program folder.
    void SetHelpRoot(const CStr& folder) { m_root = folder; }
    CStr GetHelpRoot() const;

    const std::vector<HelpPage>& GetPages() const { return m_pages; }
    u32 GetPageCount() const { return static_cast<u32>(m_pages.size()); }
    i32 GetCurrentPage() const { return m_currentPage; }
    void SetCurrentPage(i32 page) { m_currentPage = page; }
    const CStr& GetTitle() const { return m_title; }
    const CStr& GetLanguage() const { return m_language; }

    void OnXmlElement(CXmlReader& reader, bool end) override;

private:
    // Feeds the parser block by block from `read` (bytes into the buffer,
    // 0 at the end) until the end or a parse error.
    template <class Read>
    void ParseBlocks(Read&& read);

    enum State
    {
        kOutside,
        kInHelp,
        kInPage,
        kInText,
        kInImage,
    };

    CStr m_loadedFile;
    CStr m_language;
    std::map<CStr, CStr> m_languages;
    std::vector<HelpPage> m_pages;
    i32 m_currentPage = 0;
    CStr m_title;
    CStr m_root;
    State m_state = kOutside;
    HelpPage m_building;
};
