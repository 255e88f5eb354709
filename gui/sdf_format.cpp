/*
 * Holds the name tables that turn the one-byte ids of a skin file into text, and the search that
 * goes the other way. A name's position in its table is its id, so the reader can index directly,
 * while ElementIdOf walks the element table from the start. Moving or inserting an entry would
 * change the meaning of ids already written to files.
 */
#include "gui/sdf_format.h"

#include <string>

namespace sdf
{
// Position is the id: u"_btn_back" is 0, u"contents" is 3 and u"btn_contents_dc" is 85, the last.
const char16_t* const kElementNames[kElementNameCount] = {
    u"_btn_back",      u"_btn_back_p",     u"_btn_back_d",     u"contents",         u"contents_p",
    u"contents_d",     u"contents_dc",     u"_chb_mark",       u"_chb_mark_c",      u"_chb_mark_p",
    u"_chb_mark_cp",   u"_chb_mark_d",     u"_chb_mark_dc",    u"_rdb_mark",        u"_rdb_mark_c",
    u"_rdb_mark_p",    u"_rdb_mark_cp",    u"_rdb_mark_d",     u"_rdb_mark_dc",     u"_btn_border",
    u"_btn_border_c",  u"_btn_border_p",   u"_btn_border_cp",  u"_btn_border_d",    u"_btn_border_dc",
    u"_cmb_btn",       u"_lsb_back",       u"_lsb_back_s",     u"_lsb_back_d",      u"_lsb_back_ds",
    u"_lsb_border",    u"_lsb_border_f",   u"_lsb_border_d",   u"_dlg_back",        u"_caret",
    u"_edt_back",      u"_edt_back_s",     u"_edt_back_d",     u"_edt_back_ds",     u"_edt_border",
    u"_edt_border_f",  u"_edt_border_d",   u"_reserved",       u"_lbl_back",        u"_lbl_border",
    u"_lbl_back_d",    u"_lbl_border_d",   u"_pgb_back",       u"_pgb_bar",         u"_pgb_border",
    u"_scb_back",      u"_scb_btnl",       u"_scb_btnr",       u"_scb_btnt",        u"_scb_btnb",
    u"_scb_btnc",      u"_scb_btnl_p",     u"_scb_btnr_p",     u"_scb_btnt_p",      u"_scb_btnb_p",
    u"_scb_btnc_p",    u"_scb_border",     u"_pct_back",       u"_pct_border",      u"_btn_caption",
    u"_btn_caption_c", u"_btn_caption_p",  u"_btn_caption_cp", u"_btn_caption_d",  u"_btn_caption_dc",
    u"_edt_text",      u"_edt_text_s",     u"_edt_text_d",     u"_edt_text_ds",     u"_lbl_caption",
    u"_lbl_caption_d", u"_lsb_item",       u"_lsb_item_s",     u"_lsb_item_d",      u"_lsb_item_ds",
    u"_pgb_text_left", u"_pgb_text_right", u"btn_contents",    u"btn_contents_p",   u"btn_contents_d",
    u"btn_contents_dc",
};

const char16_t kUnknownElementName[] = u"unknown_id_name";

// Ids 9 and 10 both give u"scrollbar", so the factory cannot tell from the type name which of the
// two a file used.
const char16_t* const kTypeNames[kTypeNameCount] = {
    u"label",        u"picture", u"panel", u"progressbar", u"button",  u"checkbox", u"custombutton",
    u"radio",        u"edit",    u"scrollbar", u"scrollbar", u"listbox", u"combobox",
};

u8 ElementIdOf(const char16_t* name, size_t length)
{
    for (u8 id = 0; id < kElementNameCount; ++id)
    {
        const char16_t* entry = kElementNames[id];
        size_t n = std::char_traits<char16_t>::length(entry);
        // Lengths are compared first, so u"_btn_back" does not match the longer u"_btn_back_p",
        // and name needs no ending zero.
        if (n == length && std::char_traits<char16_t>::compare(entry, name, n) == 0)
            return id;
    }
    return kElementIdLiteral;
}
}
