// How the address searches decide whether a database name fits what the user
// has typed so far, and which characters may come next. Every comparison
// exists for the two forms a name is kept in: the 8-bit search form (the name
// romanised, in a Latin database) and the UTF-16 name; the typed text comes
// in the same two forms.
//
// - MatchNamePrefix: is the typed text a prefix of the name (municipalities)?
// - FindWordPrefixes: which words of the name begin with the typed text
//   (points of interest)?
// - CSearchWords: the typed text cut into at most three words, and whether
//   every typed word fits a different word of a name, in any order (streets).
//
// Words are separated by a blank or the character 7, nothing else (a hyphen
// or a full stop belongs to its word). Characters are compared after folding
// to lower case through the core's case table; an 8-bit character is taken
// as the code point 0 to 255. None of these allocate once warmed up, since a
// search runs them once per database record.
#pragma once

#include "core/str.h"

#include <set>
#include <vector>

// The characters that may follow a typed text, ascending by code unit.
using NextCharSet = std::set<char16_t>;

constexpr bool IsSearchSeparator(u32 c)
{
    return c == 0x20 || c == 0x07;
}

// The case-folded form in which two name characters are compared.
u32 FoldSearchChar(u32 c);

// With an 8-bit name: when the whole 8-bit text is a prefix of it (an empty
// one always is), *byTransliteration becomes true and the length of textW is
// returned. Otherwise (or without name8) the number of leading characters
// that textW and nameW share. A caller accepts the name when the result is
// the typed text's length. Null texts count as empty.
u32 MatchNamePrefix(const char* name8, const char* text8, const char16_t* nameW, const char16_t* textW,
                    bool* byTransliteration);

// The start of every word of the name that begins with the typed text, in
// each form (8-bit only when name8 is given). A match starts at a word's
// first character and may span separators the typed text holds; each name
// word gives at most one. The 8-bit scan stops at a word that begins with
// "["; with an empty text every word start is reported (the UTF-16 list up
// to a bracketed word). Returns (and stores in *found) whether any was found.
bool FindWordPrefixes(const char* name8, const char* text8, const char16_t* nameW, const char16_t* textW, bool* found,
                      std::vector<i32>& positions8, std::vector<i32>& positionsW);

// The word matching of one search. The typed text is split on the first
// match of each form and that split is reused for every record until
// ResetSearchWords, so a search calls ResetSearchWords once at its start.
class CSearchWords
{
public:
    // The number of words (0 to 3) of the text; a stored split is reused.
    // A null or empty text gives 0 and leaves the stored split alone.
    u32 SplitSearchWords(const char* text);
    u32 SplitSearchWords(const char16_t* text);

    // The typed text's word count when every typed word fits a different
    // word of the name (the last one as a prefix unless the text ends with a
    // separator), else 0. When it fits, the characters that may follow are
    // added to nextChars: after a trailing separator the first character of
    // each name word no typed word took; otherwise the character after the
    // last typed word where it begins a name word, and a blank when it is
    // complete. Characters are added as the name holds them.
    u32 MatchSearchWords(const char* name, const char* text, NextCharSet& nextChars);
    u32 MatchSearchWords(const char16_t* name, const char16_t* text, NextCharSet& nextChars);

    // Forgets both splits.
    void ResetSearchWords();

    // One typed word: [start, end) in the typed text and the position of its
    // next character to compare (kFailed: it failed on the current name
    // word; end + 1: it is used up).
    struct SearchWord
    {
        u32 start = 0;
        u32 end = 0;
        u32 cursor = 0;
    };
    static constexpr u32 kFailed = 0xFFFFFFFF;
    static constexpr u32 kMaxWords = 3;

private:
    struct Split
    {
        bool stored = false;
        SearchWord words[kMaxWords];
        u32 count = 0;
        bool endsWithSeparator = false;
        SearchWord last; // a copy of the last word, with a cursor of its own
    };

    template <class Unit> static u32 SplitInto(const Unit* text, Split& stored, Split& out);
    template <class Unit> u32 Match(const Unit* name, const Unit* text, Split& stored, NextCharSet& nextChars);

    Split m_split8;
    Split m_splitW;
    Split m_work;
    // The characters collected while walking a name, sized to the name.
    std::vector<char16_t> m_collected;
};
