/*
 * Shows one page of the help book at a time and lets the reader step through its pictures. OnShow
 * loads the book and sets the text view; the page buttons change the book's current page and call
 * ShowPage, which copies that page into m_page and m_images and fills the controls. ShowImage then
 * reads the picture numbered m_currentImage from disk, and m_viewMode decides which controls
 * receive it, so the mode has to be set before either method runs. Picture names come from the
 * help file and pass through RelativePictureName before a path is built from them.
 */
#include "dialogs/menus/help_dialog.h"

#include "core/text_convert.h"
#include "gui/graphics.h"
#include "gui/image.h"
#include "gui/image_entry.h"
#include "gui/localize.h"
#include "shell/dialog_helpers.h"

#include <cstdio>
#include <memory>

namespace
{
// The href as a path below the language folder: "\" read as "/"; empty when
// it is absolute or has a ".." component.
CStr RelativePictureName(const CStr& href)
{
    // Backslashes are turned first, so the checks below need to know a single separator:
    // "..\x.png" becomes "../x.png" and is caught as well.
    CStr name = href;
    for (u32 i = 0; i < name.GetLength(); i++)
    {
        if (name.GetAt(i) == u'\\')
            name.SetAt(i, u'/');
    }
    if (name.IsEmpty() || name.GetAt(0) == u'/')
        return CStr();
    // Walks the components between slashes. For "a/../b" the first is 0 to 1 and the second 2 to
    // 4, two characters that are both dots, so the result is empty. A name such as "..x" has three
    // characters and passes.
    u32 start = 0;
    const u32 length = name.GetLength();
    while (start <= length)
    {
        u32 end = name.Find(u'/', start);
        // A search without a hit gives a value beyond the length; clamping it makes the rest of
        // the name the last component, and start then becomes length + 1, which ends the loop.
        if (end > length)
            end = length;
        if (end - start == 2 && name.GetAt(start) == u'.' && name.GetAt(start + 1) == u'.')
            return CStr();
        start = end + 1;
    }
    return name;
}

bool ReadPicture(const CStr& path, CStrA& out)
{
    std::FILE* file = std::fopen(WideToUtf8String(path).c_str(), "rb");
    if (!file)
        return false;
    std::string bytes;
    char block[4096];
    bool ok = true;
    for (;;)
    {
        const size_t got = std::fread(block, 1, sizeof(block), file);
        if (got == 0)
            break;
        // Tested before the block is appended, so the buffer never grows past the limit. A file of
        // exactly kMaxPictureBytes is still accepted; one more byte makes the read fail and leaves
        // `out` untouched.
        if (bytes.size() + got > CHelpDialog::kMaxPictureBytes)
        {
            ok = false;
            break;
        }
        bytes.append(block, got);
    }
    std::fclose(file);
    if (ok)
        out = CStrA(bytes.data(), static_cast<u32>(bytes.size()));
    return ok;
}

// The index counts from 0 and the text from 1: index 0 of 3 pages gives "1/3".
CStr PagerText(i32 index, size_t count)
{
    CStr text;
    text.Format(u"%d/%d", index + 1, static_cast<i32>(count));
    return text;
}
} // namespace

CHelpDialog::CHelpDialog()
{
    auto connect = [this](CButton& button, void (CHelpDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    connect(m_back, &CHelpDialog::OnBack);
    connect(m_imageButton, &CHelpDialog::OnImageButton);
    connect(m_left, &CHelpDialog::OnLeft);
    connect(m_right, &CHelpDialog::OnRight);
    connect(m_imageLeft, &CHelpDialog::OnImageLeft);
    connect(m_imageRight, &CHelpDialog::OnImageRight);
}

CHelpDialog::~CHelpDialog() = default;

CControl* CHelpDialog::GetControlByName(const CStr& name)
{
    if (name == u"pageTitle")
        return &m_pageTitle;
    if (name == u"title")
        return &m_title;
    if (name == u"ipager")
        return &m_pager;
    if (name == u"imagePager")
        return &m_imagePager;
    if (name == u"imageTitle")
        return &m_imageTitle;
    if (name == u"multiTextPage")
        return &m_text;
    if (name == u"backButton")
        return &m_back;
    if (name == u"imageBtn")
        return &m_imageButton;
    if (name == u"left")
        return &m_left;
    if (name == u"right")
        return &m_right;
    if (name == u"imageLeft")
        return &m_imageLeft;
    if (name == u"imageRight")
        return &m_imageRight;
    if (name == u"textPanel")
        return &m_textPanel;
    if (name == u"imagePanel")
        return &m_imagePanel;
    if (name == u"imageSmall")
        return &m_imageSmall;
    if (name == u"imagePage")
        return &m_imagePage;
    return nullptr;
}

void CHelpDialog::OnSkinLoaded()
{
    RepaintWholeScreenNow(*this);
}

void CHelpDialog::OnShow()
{
    m_currentImage = 0;
    // Without a page in the interface language the first listed language is loaded instead. If
    // that fails too, ShowPage finds no pages and returns before it touches a control.
    if (!m_book.LoadLanguage(GetLanguageCode(g_langID.Get())))
    {
        std::vector<CStr> languages;
        if (m_book.ListLanguages(languages) > 0)
            m_book.LoadLanguage(languages.front());
    }
    m_imageButton.SetVisible(false);
    // Set before ShowPage, because ShowImage picks its target controls by this mode; a gallery
    // left open at the last close would otherwise still be in force.
    m_viewMode = kTextView;
    m_textPanel.SetVisible(true);
    m_imagePanel.SetVisible(false);
    ShowPage();
}

void CHelpDialog::ShowPage()
{
    const std::vector<HelpPage>& pages = m_book.GetPages();
    if (pages.empty())
        return;
    const i32 index = m_book.GetCurrentPage();
    if (index < 0 || static_cast<size_t>(index) >= pages.size())
        return;
    // Both are copies, so the gallery steps through m_images without holding on to the book's own
    // page list.
    m_page = pages[static_cast<size_t>(index)];
    m_images = m_page.images;
    m_currentImage = 0;
    if (m_page.text.IsEmpty())
    {
        // The first picture is on the page; the gallery shows the others.
        m_imageButton.SetVisible(m_images.size() >= 2);
        m_text.SetVisible(false);
        m_pageTitle.SetText(m_page.title);
        // A page with neither text nor pictures shows its title alone.
        m_imagePage.SetVisible(!m_images.empty());
        if (!m_images.empty())
            ShowImage();
    }
    else
    {
        m_imagePage.SetVisible(false);
        m_text.SetVisible(true);
        // The list box is shared by the text pages, so the scroll position and selection of the
        // previous page are reset before the new text goes in.
        m_text.SetTopIndex(0);
        m_text.SelectItem(0);
        ResolveResources(); // the wrap needs the skin's fonts
        m_text.SetWrappedText(m_page.text);
        m_text.Invalidate(false);
        m_pageTitle.SetText(m_page.title);
        // Its pictures open in the gallery.
        m_imageButton.SetVisible(!m_images.empty());
    }
    m_title.SetText(m_book.GetTitle());
    m_pager.SetText(PagerText(index, pages.size()));
    Invalidate(false);
}

// For "a.png" the list is "a.api", "a.png"; for "a.api" just that file; for "a.jpg" just "a.api".
// The ending is taken as the last three characters, so "a.jpeg", with no dot in fourth place from
// the end, gives no candidate.
std::vector<CStr> CHelpDialog::PictureCandidates(const CStr& href) const
{
    std::vector<CStr> candidates;
    const CStr name = RelativePictureName(href);
    if (name.IsEmpty())
        return candidates;
    const CStr path = m_book.GetFolder() + u"/" + name;
    const u32 length = path.GetLength();
    const CStr ending = length >= 3 ? path.Mid(length - 3) : CStr();
    const bool dotBefore = length >= 4 && path.GetAt(length - 4) == u'.';
    const CStr apiCopy = dotBefore ? path.Mid(0, length - 3) + u"api" : CStr();
    if (ending == u"png")
    {
        if (dotBefore)
            candidates.push_back(apiCopy);
        candidates.push_back(path);
    }
    else if (ending == u"api")
    {
        candidates.push_back(path);
    }
    else if (dotBefore)
    {
        candidates.push_back(apiCopy);
    }
    return candidates;
}

void CHelpDialog::ShowImage()
{
    if (m_images.empty())
        return;
    // An index outside the list falls back to the first picture, so the access below stays in
    // range.
    if (m_currentImage < 0 || static_cast<size_t>(m_currentImage) >= m_images.size())
        m_currentImage = 0;
    const HelpImage& image = m_images[static_cast<size_t>(m_currentImage)];
    if (m_viewMode == kGallery)
    {
        m_imageTitle.SetText(image.title);
        m_imagePager.SetText(PagerText(m_currentImage, m_images.size()));
        const bool several = m_images.size() >= 2;
        m_imageLeft.Enable(several);
        m_imageRight.Enable(several);
    }
    else
    {
        // Outside the gallery the caption takes the place of the page title that ShowPage has just
        // set.
        m_pageTitle.SetText(image.title.IsEmpty() ? m_page.title : image.title);
    }

    for (const CStr& candidate : PictureCandidates(image.href))
    {
        CStrA bytes;
        if (!ReadPicture(candidate, bytes))
            continue;
        // The first file that opens decides, as it reads or not.
        CImage* picture = CGraphics::Instance().LoadImage(bytes);
        // A file that opens but does not decode ends the search: with an unreadable "a.api" beside
        // it, "a.png" is not tried. Candidates that cannot be opened, or exceed the size limit,
        // are passed over.
        if (!picture)
            return;
        CPicture& target = m_viewMode == kGallery ? m_imageSmall : m_imagePage;
        auto entry = std::make_unique<CImageEntry>();
        entry->AddPiece(picture, 0, CRect{0, 0, picture->GetWidth(), picture->GetHeight()});
        target.AddImage(CStr(u"contents"), std::move(entry));
        target.Invalidate(false);
        m_shownPictureFile = candidate;
        return;
    }
}

void CHelpDialog::OnRight()
{
    const i32 count = static_cast<i32>(m_book.GetPageCount());
    if (count == 0)
        return;
    // The remainder wraps the last page to the first: with 3 pages, page 2 goes to (2 + 1) % 3 =
    // 0.
    m_book.SetCurrentPage((m_book.GetCurrentPage() + 1) % count);
    ShowPage();
}

void CHelpDialog::OnLeft()
{
    const i32 count = static_cast<i32>(m_book.GetPageCount());
    if (count == 0)
        return;
    const i32 page = m_book.GetCurrentPage();
    m_book.SetCurrentPage(page <= 0 ? count - 1 : page - 1);
    ShowPage();
}

void CHelpDialog::OnImageRight()
{
    const i32 count = static_cast<i32>(m_images.size());
    if (count == 0)
        return;
    const i32 next = (m_currentImage + 1) % count;
    // With a single picture the next index is the current one, and the file is not read again.
    if (next == m_currentImage)
        return;
    m_currentImage = next;
    ShowImage();
}

void CHelpDialog::OnImageLeft()
{
    const i32 count = static_cast<i32>(m_images.size());
    if (count == 0)
        return;
    const i32 next = m_currentImage <= 0 ? count - 1 : m_currentImage - 1;
    if (next == m_currentImage)
        return;
    m_currentImage = next;
    ShowImage();
}

void CHelpDialog::OnImageButton()
{
    // The mode changes before the check for pictures, because OnBack closes the dialog in the text
    // view; in gallery mode it returns to the page instead.
    m_viewMode = kGallery;
    if (m_images.empty())
    {
        OnBack();
        return;
    }
    m_textPanel.SetVisible(false);
    m_imagePanel.SetVisible(true);
    m_currentImage = 0;
    ShowImage();
}

void CHelpDialog::OnBack()
{
    if (m_viewMode == kTextView)
    {
        PostCloseDialog();
        return;
    }
    m_viewMode = kTextView;
    m_textPanel.SetVisible(true);
    m_imagePanel.SetVisible(false);
    // Fills the page anew, which also sets m_currentImage back to 0, so a picture page shows its
    // first picture again whichever one the gallery had reached.
    ShowPage();
}
