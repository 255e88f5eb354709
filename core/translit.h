// Script detection and search keys. Map data holds names in Latin, Cyrillic,
// Greek, Hebrew and Arabic script while the on-screen keyboard may offer only
// Latin letters, so a typed text is turned into an 8-bit key by script:
// Latin letters typed for a Cyrillic or Greek database are transliterated
// into that script (key in UTF-8), Arabic stays Arabic (UTF-8), and every
// other script is romanised to plain ASCII.
//
// Scripts are named by Windows code page numbers, as the databases do.
//
// DetectCodePage gives 1250 (Latin), 1251 (Cyrillic), 1253 (Greek), 1255
// (Hebrew) or 1256 (Arabic). TransliterateByCodePage makes the search keys
// (UTF-8 for Cyrillic, Greek and Arabic databases, ASCII for the rest);
// LatinToCyrillic, LatinToGreek, RomanizeToAscii and TranslitNextChars serve
// the keyboard. Texts typed or read from map data may hold any units: the
// romanisation reads its tables only within their bounds (Arabic units past the
// letter table give one byte each: Arabic-Indic digits as digits, the rest
// '_'). Upper-casing goes through the case tables of str.h.
#pragma once

#include "core/str.h"

constexpr u32 kCodePageLatin = 1250;
constexpr u32 kCodePageCyrillic = 1251;
constexpr u32 kCodePageGreek = 1253;
constexpr u32 kCodePageHebrew = 1255;
constexpr u32 kCodePageArabic = 1256;

// The script of a text, decided by its first character that is not a digit
// or a blank (the last character when there is none); 1250 for an empty text.
u32 DetectCodePage(const CStr& text);

// The search key of a text for a database of the given code page (0: detect
// it from the text), upper-cased on request.
CStrA TransliterateByCodePage(const CStr& text, u32 codePage, bool upper);

// Latin letters, digraphs first (SHCH, SH, CH, ZH, YU, YA, IE, IO, ''), to
// upper-case Cyrillic; other units are upper-cased and kept.
CStr LatinToCyrillic(const CStr& text);

// Latin letters to Greek, one unit for one; lower case stays lower case.
CStr LatinToGreek(const CStr& text);

// Romanised 8-bit key: Cyrillic, accented Latin, Greek and Arabic letters
// become ASCII letters or short sequences ("SHCH"), other units their low
// 8 bits. Upper-cases the ASCII letters written when asked.
CStrA RomanizeToAscii(const CStr& text, bool upper);
// The number of bytes RomanizeToAscii writes for one unit (1 to 4).
u32 RomanizedLength(char16_t unit);

// The extra keyboard characters a transliterated search allows after the
// text typed so far: the possible second letters of a digraph, and always
// the apostrophe. Empty for an empty or null text.
CStr TranslitNextChars(const char16_t* typed);
