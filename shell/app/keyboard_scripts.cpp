/*
 * Folds a list of country codes into one mask of script flags, OR-ed together so order and
 * repeated codes make no difference.
 */
#include "shell/app/keyboard_scripts.h"

#include "gui/keyboard_layout.h"

#include <set>

i32 KeyboardScriptsOfCountries(const std::vector<CStr>& codes)
{
    static const std::set<CStr> kCyrillic = {u"rus", u"mos", u"spb", u"blr", u"ukr", u"bgr", u"srb"};
    static const std::set<CStr> kArabic = {u"are", u"egy", u"sau", u"mar"};
    i32 scripts = 0;
    for (const CStr& code : codes)
    {
        if (kCyrillic.count(code))
            scripts |= kScriptCyrillic;
        else if (code == u"grc")
            scripts |= kScriptGreek;
        else if (kArabic.count(code))
            scripts |= kScriptArabic;
        else if (code == u"isr")
            scripts |= kScriptHebrew;
    }
    // Zero for an empty list or when no code matches; "rus" with "grc" gives kScriptCyrillic |
    // kScriptGreek.
    return scripts;
}
