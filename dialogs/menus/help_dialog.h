// CHelpDialog (skin "help", shown by "Help"): the user manual of the
// interface language (else the first language there is), one page at a
// time. A text page shows its title and its text word-wrapped in
// "multiTextPage"; a picture page (no text) shows its first picture in
// "imagePage" with the caption, or the page title when the caption is
// empty. "left"/"right" page round, "ipager" counts "%d/%d".
//
// A text page that has pictures, and a picture page with more than one,
// offer "imageBtn": the gallery
// ("imagePanel") shows them one by one in "imageSmall" with "imageTitle",
// "imagePager" and "imageLeft"/"imageRight"; "backButton" leaves the gallery,
// and in the text view closes the dialog.
//
// Pictures are files of the language folder named by the page ("href",
// untrusted): an absolute href or one with a ".." component is not opened.
// For "x.png" the palette copy "x.api" is tried first; other endings are
// read as their ".api" copy. A picture that cannot be read leaves the one on
// screen. Main thread only.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "dialogs/menus/help_book.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_box.h"
#include "gui/picture.h"

#include <vector>

class CHelpDialog : public CDialog
{
public:
    static constexpr i32 kTextView = 0;
    static constexpr i32 kGallery = 1;
    // Pictures larger than this are not read.
    static constexpr size_t kMaxPictureBytes = 16 * 1024 * 1024;

    CHelpDialog();
    ~CHelpDialog() override;

    CControl* GetControlByName(const CStr& name) override;
    // Draws the whole screen at once.
    void OnSkinLoaded() override;
    // The book of the interface language, page 1, text view.
    void OnShow() override;

    void ShowPage();
    void ShowImage();

    void OnRight();
    void OnLeft();
    void OnImageRight();
    void OnImageLeft();
    void OnImageButton();
    void OnBack();

    CHelpBook& GetBook() { return m_book; }
    i32 GetViewMode() const { return m_viewMode; }
    i32 GetCurrentImage() const { return m_currentImage; }
    // The picture file shown last (empty before the first).
    const CStr& GetShownPictureFile() const { return m_shownPictureFile; }

private:
    // The candidate files of a picture, in the order they are tried; none
    // for an href that leaves the language folder.
    std::vector<CStr> PictureCandidates(const CStr& href) const;

    CHelpBook m_book;
    std::vector<HelpImage> m_images;
    i32 m_currentImage = 0;
    HelpPage m_page;
    i32 m_viewMode = kTextView;
    CStr m_shownPictureFile;

    CLabel m_pageTitle;
    CLabel m_title;
    CLabel m_pager;
    CLabel m_imagePager;
    CLabel m_imageTitle;
    CListBox m_text;
    CButton m_back;
    CButton m_imageButton;
    CButton m_left;
    CButton m_right;
    CButton m_imageLeft;
    CButton m_imageRight;
    CPicture m_textPanel;
    CPicture m_imagePanel;
    CPicture m_imageSmall;
    CPicture m_imagePage;
};
