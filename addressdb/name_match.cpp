#include "addressdb/name_match.h"

namespace
{
// A character of either form as a code point; bytes are 0 to 255.
inline u32 Code(char c)
{
    return static_cast<u8>(c);
}
inline u32 Code(char16_t c)
{
    return c;
}

template <class Unit> u32 Length(const Unit* text)
{
    u32 n = 0;
    if (text)
    {
        while (text[n] != 0)
            n++;
    }
    return n;
}

inline bool Same(u32 a, u32 b)
{
    return a == b || FoldSearchChar(a) == FoldSearchChar(b);
}

// Word starts of the name that begin with the typed text (not empty): a
// match starts at the beginning of a name word, and the rest of a word that
// matched or failed is skipped up to the next separator.
template <class Unit>
void ScanWordPrefixes(const Unit* name, const Unit* text, u32 textLength, bool stopAtBracket, std::vector<i32>& out)
{
    u32 j = 0;
    bool skipping = false;
    for (u32 i = 0; name[i] != 0; i++)
    {
        const u32 c = Code(name[i]);
        if (skipping)
        {
            if (IsSearchSeparator(c))
            {
                skipping = false;
                // The words from one in brackets on are not searched.
                if (stopAtBracket && name[i + 1] == '[')
                    return;
            }
            continue;
        }
        if (Same(c, Code(text[j])))
        {
            if (++j == textLength)
            {
                out.push_back(static_cast<i32>(i + 1 - textLength));
                skipping = true;
                j = 0;
            }
        }
        else
        {
            j = 0;
            skipping = !IsSearchSeparator(c);
        }
    }
}
} // namespace

u32 FoldSearchChar(u32 c)
{
    return UnicodeToLower(c);
}

u32 MatchNamePrefix(const char* name8, const char* text8, const char16_t* nameW, const char16_t* textW,
                    bool* byTransliteration)
{
    if (byTransliteration)
        *byTransliteration = false;
    if (name8)
    {
        const char* t = text8 ? text8 : "";
        u32 i = 0;
        while (name8[i] != 0 && t[i] != 0 && Same(Code(name8[i]), Code(t[i])))
            i++;
        if (t[i] == 0)
        {
            if (byTransliteration)
                *byTransliteration = true;
            return Length(textW);
        }
    }
    if (!nameW || !textW)
        return 0;
    u32 i = 0;
    while (nameW[i] != 0 && textW[i] != 0 && Same(nameW[i], textW[i]))
        i++;
    return i;
}

bool FindWordPrefixes(const char* name8, const char* text8, const char16_t* nameW, const char16_t* textW, bool* found,
                      std::vector<i32>& positions8, std::vector<i32>& positionsW)
{
    positions8.clear();
    positionsW.clear();
    if (name8)
    {
        const u32 n8 = Length(text8);
        if (n8 == 0)
        {
            positions8.push_back(0);
            for (u32 i = 0; name8[i] != 0; i++)
            {
                if (IsSearchSeparator(Code(name8[i])))
                    positions8.push_back(static_cast<i32>(i + 1));
            }
        }
        else
        {
            ScanWordPrefixes(name8, text8, n8, /*stopAtBracket=*/true, positions8);
        }
    }
    bool any = !positions8.empty();
    if (nameW)
    {
        const u32 nW = Length(textW);
        if (nW == 0)
        {
            positionsW.push_back(0);
            for (u32 i = 0; nameW[i] != 0; i++)
            {
                if (nameW[i + 1] == u'[')
                    break;
                if (IsSearchSeparator(nameW[i]))
                    positionsW.push_back(static_cast<i32>(i + 1));
            }
        }
        else
        {
            ScanWordPrefixes(nameW, textW, nW, /*stopAtBracket=*/false, positionsW);
        }
    }
    any = any || !positionsW.empty();
    if (found)
        *found = any;
    return any;
}

// ---- Word splits --------------------------------------------------------------

template <class Unit> u32 CSearchWords::SplitInto(const Unit* text, Split& stored, Split& out)
{
    if (!text || text[0] == 0)
        return 0;
    if (stored.stored)
    {
        out = stored;
        if (out.count == 0)
            out.last = SearchWord();
        return out.count;
    }
    Split s;
    SearchWord spare; // a fourth word's start is noted here and never read
    u32 n = 0;
    u32 i = 0;
    for (; text[i] != 0; i++)
    {
        const bool separator = IsSearchSeparator(Code(text[i]));
        s.endsWithSeparator = separator;
        if (separator)
        {
            // An open word keeps end = start + 1 until it closes here.
            if (n < kMaxWords && s.words[n].end == s.words[n].start + 1)
            {
                s.words[n].end = i;
                n++;
            }
        }
        else
        {
            SearchWord& w = n < kMaxWords ? s.words[n] : spare;
            if (w.start == w.end)
            {
                w.start = w.cursor = i;
                w.end = i + 1;
            }
        }
    }
    if (n < kMaxWords && s.words[n].end == s.words[n].start + 1)
    {
        s.words[n].end = i;
        n++;
    }
    s.count = n;
    s.stored = true;
    if (n != 0)
        s.last = s.words[n - 1];
    stored = s;
    out = s;
    return n;
}

u32 CSearchWords::SplitSearchWords(const char* text)
{
    return SplitInto(text, m_split8, m_work);
}

u32 CSearchWords::SplitSearchWords(const char16_t* text)
{
    return SplitInto(text, m_splitW, m_work);
}

void CSearchWords::ResetSearchWords()
{
    m_split8 = Split();
    m_splitW = Split();
}

u32 CSearchWords::MatchSearchWords(const char* name, const char* text, NextCharSet& nextChars)
{
    return Match(name, text, m_split8, nextChars);
}

u32 CSearchWords::MatchSearchWords(const char16_t* name, const char16_t* text, NextCharSet& nextChars)
{
    return Match(name, text, m_splitW, nextChars);
}

// ---- Word matching ------------------------------------------------------------

// The name is walked once from left to right. At each name word every typed
// word that is not used up starts comparing; a typed word that reaches its
// end where the name word ends fits it whole and is used up. The last typed
// word is followed separately (L) as a prefix: the character after it in a
// name word is what may come next. Characters are compared folded, since the
// typed text is upper case and the names are not.
template <class Unit> u32 CSearchWords::Match(const Unit* name, const Unit* text, Split& stored, NextCharSet& nextChars)
{
    if (!name || name[0] == 0)
        return 0;
    if (SplitInto(text, stored, m_work) == 0)
        return 0;
    Split& s = m_work;
    const u32 nameLength = Length(name);
    const u32 textLength = Length(text);
    auto nameAt = [&](u32 i) -> u32 { return i < nameLength ? Code(name[i]) : 0; };
    auto textAt = [&](u32 i) -> u32 { return i < textLength ? Code(text[i]) : 0; };

    const u32 n = s.count;
    const bool endsWithSeparator = s.endsWithSeparator;
    SearchWord& last = s.last;
    // Collected characters: at most one per name word and one at the end.
    m_collected.clear();
    if (m_collected.capacity() < nameLength + 2)
        m_collected.reserve(nameLength + 2);

    u32 used = 0;
    bool hasLastChar = false;
    u32 lastChar = 0;
    if (endsWithSeparator)
        m_collected.push_back(static_cast<char16_t>(nameAt(0)));
    bool skip = false;
    bool wordStart = false;
    bool begun = true;
    bool pending = false;
    u32 p = 0;
    for (;;)
    {
        if (skip)
        {
            // To the next name word: over the rest of this one, then over
            // separators. The end counts as a word start once more when a
            // character after the last typed word waits to be collected.
            while (p < nameLength && !IsSearchSeparator(nameAt(p)))
                p++;
            while (p < nameLength && IsSearchSeparator(nameAt(p)))
                p++;
            if (p >= nameLength)
            {
                p = nameLength;
                if (!hasLastChar || !begun)
                    break;
            }
            if (endsWithSeparator)
                m_collected.push_back(static_cast<char16_t>(nameAt(p)));
            wordStart = true;
            skip = false;
        }
        if (!endsWithSeparator)
        {
            if (wordStart)
                last.cursor = last.start;
            if (wordStart && begun && pending && hasLastChar)
            {
                m_collected.push_back(static_cast<char16_t>(lastChar));
                pending = false;
            }
        }
        const u32 c = nameAt(p);
        if (c == 0 && wordStart)
            break;
        if (wordStart)
        {
            hasLastChar = false;
            begun = true;
        }
        if (!endsWithSeparator)
        {
            pending = last.cursor == last.end;
            if (pending)
            {
                last.cursor = kFailed;
                lastChar = c;
                hasLastChar = true;
            }
            if (last.cursor != kFailed)
                last.cursor = Same(c, textAt(last.cursor)) ? last.cursor + 1 : kFailed;
        }
        bool noAdvance = true;
        for (u32 i = 0; i < n; i++)
        {
            SearchWord& w = s.words[i];
            if (w.cursor == w.end + 1)
                continue;
            if (wordStart)
                w.cursor = w.start;
            if (w.cursor == kFailed)
                continue;
            if (w.cursor == w.end && (c == 0 || IsSearchSeparator(c)))
            {
                // Word i fits this name word whole.
                used++;
                w.cursor = w.end + 1;
                skip = true;
                begun = false;
                p--; // unsigned: p + 1 below brings it back
                if (endsWithSeparator && !m_collected.empty())
                    m_collected.pop_back(); // this name word's first character
                break;
            }
            if (Same(textAt(w.cursor), c))
            {
                w.cursor++;
                noAdvance = false;
            }
            else
            {
                w.cursor = kFailed;
            }
        }
        if (noAdvance)
        {
            // Leave a separator for the skip, so it does not pass a whole word.
            if (IsSearchSeparator(nameAt(p)))
                p--;
            skip = true;
        }
        wordStart = false;
        p++;
    }

    u32 collected = 0;
    while (collected < m_collected.size() && m_collected[collected] != 0)
        collected++;
    if (used == n && !endsWithSeparator && last.end < p)
        nextChars.insert(u' ');
    if (!endsWithSeparator && used + 1 == n && collected > 0)
    {
        // The last typed word was found as a prefix.
        used = n;
        if (last.cursor == last.end + 1 && last.end < p)
            nextChars.insert(u' ');
    }
    if (used == n)
    {
        for (u32 k = 0; k < collected; k++)
            nextChars.insert(m_collected[k]);
    }
    return used >= n ? n : 0;
}
