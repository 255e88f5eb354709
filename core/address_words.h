// Short forms of common Russian address words ("УЛИЦА" → "УЛ."), applied to
// street names of databases whose language is Russian.
#pragma once

#include "core/str.h"

// For each word of the table, in order, the first occurrence in the text is
// replaced by its short form when it stands as a whole word: at the start or
// behind a blank, tab, line feed or the control character 7, and followed by
// the end or one of those. When the first occurrence is part of a longer word
// that row changes nothing. Matching is exact (upper case).
CStr AbbreviateAddressWords(const CStr& text);
