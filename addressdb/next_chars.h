// The set of characters that may follow a typed text, as the keyboard of the
// destination dialogs gets it: upper case, a blank where a name may end or a
// further word may follow, and for a letter with a diacritic or of another
// script also its plain Latin letters, so a user with a plain keyboard can
// go on typing.
#pragma once

#include "addressdb/name_match.h"

// The set's characters in ascending order, each upper-cased; a character
// that is 0 after upper-casing becomes a blank.
CStr NextCharsToText(const NextCharSet& chars);

// Replaces the set by its characters upper-cased and the upper-case Latin
// letters of their romanisation ("Ö" adds "O", "ß" adds "S"). Returns the
// length of the romanisation.
u32 ExpandNextCharSet(NextCharSet& chars);
