/*
 * Finds the help files on disk, one language per folder, and turns the chosen one into a list of
 * pages. LoadLanguage looks the code up in the scanned map and passes the path to LoadFile;
 * LoadFile and LoadBytes both feed ParseBlocks, which differs only in where the blocks come from.
 * The parser calls back OnXmlElement, a small state machine that gathers one page in m_building
 * and appends it to m_pages when the page ends.
 */
#include "dialogs/menus/help_book.h"

#include "core/app_folder.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool EndsWithXml(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    // Setting bit 0x20 turns an ASCII capital into its small letter ('X' 0x58 becomes 'x' 0x78),
    // so "a.XML" passes too.
    return tail[0] == '.' && (tail[1] | 0x20) == 'x' && (tail[2] | 0x20) == 'm' && (tail[3] | 0x20) == 'l';
}

CStr Wide(const std::string& text)
{
    return Utf8ToWide(text.c_str(), text.size());
}

CStr Attribute(const CXmlReader& reader, const char16_t* name)
{
    const CStr* value = reader.FindAttribute(name);
    return value ? *value : CStr();
}
} // namespace

CStr CHelpBook::GetHelpRoot() const
{
    if (m_root.IsNotEmpty())
        return m_root;
    return GetAppFolder() + u"/" + kHelpFolderName;
}

u32 CHelpBook::ScanLanguages()
{
    m_languages.clear();
    const std::string root = WideToUtf8String(GetHelpRoot());
    for (const std::string& folder : plat::ListDirectory(root))
    {
        if (folder == "." || folder == "..")
            continue;
        const std::string folderPath = root + "/" + folder;
        if (!plat::DirectoryExists(folderPath))
            continue;
        for (const std::string& file : plat::ListDirectory(folderPath))
        {
            // The folder name is the key, so of several XML files in one folder the last one
            // listed is kept.
            if (EndsWithXml(file) && !plat::DirectoryExists(folderPath + "/" + file))
                m_languages[Wide(folder)] = Wide(folderPath + "/" + file);
        }
    }
    return static_cast<u32>(m_languages.size());
}

u32 CHelpBook::ListLanguages(std::vector<CStr>& out)
{
    if (m_languages.empty())
        ScanLanguages();
    // Names are appended; what the caller already has in the vector stays, and the return value
    // counts only the languages.
    for (const auto& [name, path] : m_languages)
        out.push_back(name);
    return static_cast<u32>(m_languages.size());
}

bool CHelpBook::LoadLanguage(const CStr& code)
{
    if (m_languages.empty())
        ScanLanguages();
    // The page goes back to the first even when the code turns out to be unknown; the language and
    // the loaded pages are then left alone.
    m_currentPage = 0;
    const auto found = m_languages.find(code);
    if (found == m_languages.end())
        return false;
    m_language = code;
    return LoadFile(found->second) > 0;
}

u32 CHelpBook::LoadFile(const CStr& path)
{
    // Asking again for the file already loaded costs no second parse.
    if (m_loadedFile.IsNotEmpty() && path == m_loadedFile)
        return GetPageCount();
    m_pages.clear();
    std::FILE* file = std::fopen(WideToUtf8String(path).c_str(), "rb");
    if (!file)
        return 0;
    ParseBlocks([file](char* block, size_t size) { return std::fread(block, 1, size, file); });
    std::fclose(file);
    m_loadedFile = path;
    return GetPageCount();
}

u32 CHelpBook::LoadBytes(const char* data, size_t size)
{
    m_pages.clear();
    // The pages no longer come from a file, so the remembered path must go; otherwise LoadFile
    // would take these pages for that file's.
    m_loadedFile.Clear();
    size_t at = 0;
    ParseBlocks([&](char* block, size_t room) {
        // Copies what is left, up to the room given. Once all is handed out this is 0, which
        // ParseBlocks takes as the end.
        const size_t n = std::min(room, size - at);
        if (n > 0)
            std::memcpy(block, data + at, n);
        at += n;
        return n;
    });
    return GetPageCount();
}

template <class Read>
void CHelpBook::ParseBlocks(Read&& read)
{
    // Both are reset for each parse, since an earlier one may have stopped in the middle of a
    // page.
    m_state = kOutside;
    m_building = HelpPage{};
    CXmlBlockParser parser(this);
    if (!parser.IsValid())
        return;
    char block[kReadBlock];
    for (;;)
    {
        const size_t got = read(block, sizeof(block));
        // A read of 0 bytes ends the input, and that empty block is still fed so that the parser
        // is told it was the last.
        const bool last = got == 0;
        // The pages completed before an error stay.
        if (!parser.Feed(block, got, last) || last)
            break;
    }
}

CStr CHelpBook::GetFolder() const
{
    return GetHelpRoot() + u"/" + m_language;
}

// Called at the start and at the end of an element. Starts move the state inwards, help to page to
// text or image, and only the matching end moves it back out, so unknown elements are passed over
// without losing the place.
void CHelpBook::OnXmlElement(CXmlReader& reader, bool end)
{
    const CStr& name = reader.GetName();
    if (!end)
    {
        switch (m_state)
        {
        case kOutside:
            if (name == u"help")
            {
                if (const CStr* title = reader.FindAttribute(u"title"))
                    m_title = *title;
                m_state = kInHelp;
            }
            break;
        case kInHelp:
            if (name == u"page")
            {
                m_building = HelpPage{};
                m_building.title = Attribute(reader, u"title");
                m_state = kInPage;
            }
            break;
        case kInPage:
            if (name == u"text")
            {
                m_state = kInText;
            }
            else if (name == u"image")
            {
                m_building.images.push_back(HelpImage{Attribute(reader, u"href"), Attribute(reader, u"title")});
                m_state = kInImage;
            }
            break;
        case kInText:
            // Markup inside the text: its character data counts, and so does
            // what came before it.
            m_building.text += reader.GetPrecedingText();
            break;
        case kInImage:
            break;
        }
        return;
    }

    // At an end the reader's path still names the element that ends.
    const CStr& path = reader.GetPath();
    // Takes the last part of the path: "help/page/text" gives "text", while "help" is used whole.
    const u32 slash = path.Find(u'/', 0, /*backward=*/true);
    const CStr ending = slash < path.GetLength() ? path.Mid(slash + 1) : path;
    switch (m_state)
    {
    case kOutside:
        break;
    case kInHelp:
        if (ending == u"help")
            m_state = kOutside;
        break;
    case kInPage:
        if (ending == u"page")
        {
            // A page joins the list only here, so one cut off by a parse error is left out.
            m_pages.push_back(m_building);
            m_state = kInHelp;
        }
        break;
    case kInText:
        if (ending == u"text")
        {
            // Adds the text that follows the last nested element; the pieces before each were
            // added at their starts.
            m_building.text += reader.GetText();
            m_state = kInPage;
        }
        break;
    case kInImage:
        if (ending == u"image")
            m_state = kInPage;
        break;
    }
}
