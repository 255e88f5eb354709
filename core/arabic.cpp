#include "core/arabic.h"

#include "core/char_class.h"

#include <string>
#include <vector>

namespace
{
// Rows of letters whose forms follow the isolated one: final, initial and
// medial are isolated + 1, + 2 and + 3.
constexpr ArabicShapeRow Sequential(char16_t base, char16_t isolated)
{
    return {base, char16_t(isolated + 1), char16_t(isolated + 2), char16_t(isolated + 3), isolated};
}
} // namespace

const ArabicShapeRow kDualJoiningRows[24] = {
    Sequential(0x062B, 0xFE99), Sequential(0x062C, 0xFE9D), Sequential(0x062D, 0xFEA1), Sequential(0x062E, 0xFEA5),
    {0x062F, 0xFEAA, 0xFEA9, 0xFEA9, 0xFEA9},                 {0x0630, 0xFEAC, 0xFEAB, 0xFEAB, 0xFEAB},
    Sequential(0x0633, 0xFEB1), Sequential(0x0634, 0xFEB5), Sequential(0x0635, 0xFEB9), Sequential(0x0636, 0xFEBD),
    Sequential(0x0637, 0xFEC1), Sequential(0x0638, 0xFEC5), Sequential(0x0639, 0xFEC9), Sequential(0x063A, 0xFECD),
    Sequential(0x0641, 0xFED1), Sequential(0x0642, 0xFED5), Sequential(0x0643, 0xFED9), Sequential(0x0644, 0xFEDD),
    Sequential(0x0645, 0xFEE1), Sequential(0x0646, 0xFEE5), Sequential(0x0647, 0xFEE9), Sequential(0x064A, 0xFEF1),
    Sequential(0x062A, 0xFE95), Sequential(0x0628, 0xFE8F),
};

const ArabicShapeRow kRightJoiningRows[12] = {
    {0x0621, 0xFE80, 0xFE80, 0xFE80, 0xFE80}, {0x0622, 0xFE82, 0xFE81, 0xFE81, 0xFE81},
    {0x0623, 0xFE84, 0xFE83, 0xFE84, 0xFE83}, {0x0624, 0xFE86, 0xFE85, 0xFE86, 0xFE85},
    {0x0625, 0xFE88, 0xFE87, 0xFE88, 0xFE87}, {0x0626, 0xFE8A, 0xFE8B, 0xFE8C, 0xFE89},
    {0x0627, 0xFE8E, 0xFE8D, 0xFE8D, 0xFE8D}, {0x0629, 0xFE94, 0xFE93, 0xFE93, 0xFE93},
    {0x0631, 0xFEAE, 0xFEAD, 0xFEAD, 0xFEAD}, {0x0632, 0xFEB0, 0xFEAF, 0xFEAF, 0xFEAF},
    {0x0648, 0xFEEE, 0xFEED, 0xFEED, 0xFEED}, {0x0649, 0xFEF0, 0xFEEF, 0xFEF0, 0xFEEF},
};

namespace
{
constexpr char16_t kLam = 0x0644;
constexpr char16_t kAlef = 0x0627;
constexpr char16_t kLamAlefIsolated = 0xFEFB;
constexpr char16_t kLamAlefFinal = 0xFEFC;

// Letters that never join the letter after them: base letters and their
// isolated and final forms.
constexpr char16_t kNonJoining[][3] = {
    {0x0622, 0xFE81, 0xFE82}, {0x0627, 0xFE8D, 0xFE8E}, {0x0629, 0xFE93, 0xFE94}, {0x062F, 0xFEA9, 0xFEAA},
    {0x0630, 0xFEAB, 0xFEAC}, {0x0631, 0xFEAD, 0xFEAE}, {0x0632, 0xFEAF, 0xFEB0}, {0x0648, 0xFEED, 0xFEEE},
};

template <size_t N> int FindRow(const ArabicShapeRow (&rows)[N], u32 c, bool baseOnly)
{
    if (c == 0)
        return -1;
    for (size_t i = 0; i < N; i++)
    {
        const ArabicShapeRow& r = rows[i];
        if (r.base == c)
            return static_cast<int>(i);
        if (!baseOnly && (r.finalForm == c || r.initialForm == c || r.medialForm == c || r.isolatedForm == c))
            return static_cast<int>(i);
    }
    return -1;
}

bool IsNonJoining(u32 c)
{
    for (const auto& entry : kNonJoining)
    {
        if (entry[0] == c || entry[1] == c || entry[2] == c)
            return true;
    }
    return false;
}

// The row of a base letter of either table, or null.
const ArabicShapeRow* BaseRow(u32 c)
{
    if (c < 0x0621 || c > 0x06D2)
        return nullptr;
    int row = FindDualJoiningRow(c, /*baseOnly=*/true);
    if (row >= 0)
        return &kDualJoiningRows[row];
    row = FindRightJoiningRow(c, /*baseOnly=*/true);
    return row >= 0 ? &kRightJoiningRows[row] : nullptr;
}

// The units of a text up to its first 0 unit.
std::u16string UnitsOf(const CStr& text)
{
    const char16_t* p = text;
    std::u16string units;
    for (u32 i = 0; i < text.GetLength() && p[i] != 0; i++)
        units.push_back(p[i]);
    return units;
}

CStr ToCStr(const std::u16string& units)
{
    return CStr(units.data(), static_cast<u32>(units.size()));
}

bool IsRtlLetter(char16_t c)
{
    return (c >= 0x0621 && c <= 0x06D2) || (c >= 0xFE70 && c <= 0xFEFC);
}

bool IsNeutral(char16_t c)
{
    return IsWideSpace(c) || c == u',' || c == u'.' || c == u'(' || c == u':' || c == u')';
}

bool IsAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

int FindDualJoiningRow(u32 c, bool baseOnly)
{
    return FindRow(kDualJoiningRows, c, baseOnly);
}

int FindRightJoiningRow(u32 c, bool baseOnly)
{
    return FindRow(kRightJoiningRows, c, baseOnly);
}

bool IsArabicLetter(u32 c)
{
    if (c >= 0x0621 && c <= 0x06D2)
        return true;
    return FindDualJoiningRow(c, /*baseOnly=*/false) >= 0 || FindRightJoiningRow(c, /*baseOnly=*/false) >= 0;
}

CStr ShapeArabic(const CStr& text)
{
    std::u16string s = UnitsOf(text);
    char16_t prev = 0;    // base letter of the last letter shaped
    for (size_t i = 0; i < s.size(); i++)
    {
        const char16_t c = s[i];
        const ArabicShapeRow* row = BaseRow(c);
        if (!row)
            continue;
        const bool last = i + 1 == s.size();
        bool joinsNext = !last && BaseRow(s[i + 1]) != nullptr;
        bool joinsPrev = i > 0 && FindDualJoiningRow(s[i - 1], /*baseOnly=*/false) >= 0;
        if (c == 0x062D && i > 0 && (s[i - 1] == 0xFE8B || s[i - 1] == 0xFE8D))
            joinsPrev = true;
        // A letter that never joins forward leaves the next one unjoined,
        // whatever the form it was drawn in.
        if (IsNonJoining(prev))
            joinsPrev = false;

        if (c == kLam && !last && s[i + 1] == kAlef)
        {
            s[i] = joinsPrev ? kLamAlefFinal : kLamAlefIsolated;
            s.erase(i + 1, 1);
            prev = kLam;
            continue;
        }
        if (IsNonJoining(c))
            joinsNext = false;
        if (joinsPrev && joinsNext)
            s[i] = row->medialForm;
        else if (joinsPrev)
            s[i] = row->finalForm;
        else if (joinsNext)
            s[i] = row->initialForm;
        else
            s[i] = row->isolatedForm;
        prev = c;
    }
    CStr shaped = ToCStr(s);
    ReorderForRtlDisplay(shaped);
    return shaped;
}

CStr UnshapeArabic(const CStr& text)
{
    std::u16string s = UnitsOf(text);
    for (char16_t& c : s)
    {
        if (c < 0xFE70 || c > 0xFEFC)
            continue;
        int row = FindDualJoiningRow(c, /*baseOnly=*/false);
        if (row >= 0)
        {
            c = kDualJoiningRows[row].base;
            continue;
        }
        row = FindRightJoiningRow(c, /*baseOnly=*/false);
        if (row >= 0)
            c = kRightJoiningRows[row].base;
    }
    return ToCStr(std::u16string(s.rbegin(), s.rend()));
}

void ReorderForRtlDisplay(CStr& text)
{
    const int n = static_cast<int>(text.GetLength());
    if (n < 2)
        return;
    const char16_t* in = text;
    bool anyArabic = false;
    for (int k = 0; k < n && !anyArabic; k++)
        anyArabic = IsRtlLetter(in[k]);
    if (!anyArabic)
        return;

    // The line is written out from its last character toward its first:
    // Arabic and neutral runs one character at a time, left-to-right runs
    // (collected downward into `run`) in their reading order.
    std::u16string out;
    out.reserve(n);
    std::vector<int> run;    // positions, collected downward

    enum class Step
    {
        RtlRun,
        LtrRun,
        Done
    };
    Step step = Step::RtlRun;
    int i = n - 1;
    int j = n - 1;
    for (int k = n - 1; k >= 1; k--)
    {
        const char16_t c = in[k];
        if (c == u'(' || c == u')' || IsWideSpace(c))
            continue;
        if (!IsRtlLetter(c) && !IsNeutral(c))
            step = Step::LtrRun;
        break;
    }

    while (step != Step::Done)
    {
        if (step == Step::RtlRun)
        {
            step = Step::LtrRun;
            j = i;
            while (IsRtlLetter(in[i]) || IsNeutral(in[i]))
            {
                char16_t c = in[i];
                if (c == u')' && i > 0)
                {
                    // A bracket around left-to-right text goes with that text.
                    int k = i - 1;
                    while (k >= 0 && IsNeutral(in[k]))
                        k--;
                    if (k >= 0 && !IsRtlLetter(in[k]))
                    {
                        j = i;
                        break;
                    }
                }
                if (c == u'(')
                    c = u'>';
                else if (c == u')')
                    c = u'<';
                out.push_back(c);
                if (i == 0)
                {
                    step = Step::Done;
                    break;
                }
                i--;
                j = i;
            }
            continue;
        }

        // Left-to-right run downward from j.
        run.clear();
        int low = j;
        for (int p = j; p >= 0; p--)
        {
            if (IsRtlLetter(in[p]))
                break;
            run.push_back(p);
            low = p;
            if (p == 0)
                break;
            if (in[p] == u'.' && p + 1 < n && IsNeutral(in[p + 1]) &&
                !(IsAsciiDigit(in[p - 1]) && IsAsciiDigit(in[p + 1])))
                break;
        }
        if (run.empty())
        {
            // Cannot happen for a left-to-right start; never loop on it.
            step = Step::RtlRun;
            i = j;
            continue;
        }
        // Neutrals at the low end are left for the right-to-left run (never
        // past the run's own top, which would output a character twice).
        int l = low;
        if (l > 1)
        {
            while (l < n && l <= j && IsNeutral(in[l]))
                l++;
        }
        int u = l - 1;
        size_t keep = static_cast<size_t>(j - u);
        if (u < 0 || keep == 0)
        {
            keep = run.size();
            u = low - 1;
        }
        // Append the kept part in reading order.
        for (size_t k = keep; k-- > 0;)
            out.push_back(in[run[k]]);
        if (static_cast<int>(out.size()) >= n || u < 0)
        {
            step = Step::Done;
            break;
        }
        i = u;
        step = Step::RtlRun;
    }
    text = CStr(out.data(), static_cast<u32>(out.size()));
}
