// Conversions between CStr (16-bit units) and byte text: UTF-8 both ways and
// the ANSI code page to wide. Wide text is a sequence of units without
// surrogate pairing, in both directions: a code point above U+FFFF decodes to
// one unit holding its low 16 bits (stored files and the fonts work in 16-bit
// units), and each surrogate unit encodes as its own 3-byte sequence.
//
// Utf8ToWide stops at the first invalid sequence; WideToUtf8 and
// WideToUtf8Upper convert one unit at a time; WideToUtf8String gives the
// std::string for OS paths and logs. AnsiToWide reads Windows-1252, the one
// ANSI code page, chosen in text_convert.cpp only.
#pragma once

#include <cstddef>
#include <string>

#include "core/str.h"

// Decodes UTF-8. Stops quietly at the first invalid sequence (a continuation
// byte in lead position, C0/C1 or F5..FF leads, a bad continuation byte, a
// sequence cut by the end) and returns what came before it. Overlong 3- and
// 4-byte forms and encoded surrogates decode as they are.
CStr Utf8ToWide(const CStrA& bytes);
CStr Utf8ToWide(const char* bytes, size_t size);

// Encodes every unit by itself: 1, 2 or 3 bytes.
CStrA WideToUtf8(const CStr& text);
// As WideToUtf8; with upper set, the text up to its first 0 unit is
// upper-cased through the program's case tables first.
CStrA WideToUtf8Upper(const CStr& text, bool upper);
// UTF-8 for the OS and the C library (paths, logs).
std::string WideToUtf8String(const CStr& text);

// Bytes in the ANSI code page to wide text, one unit per byte.
CStr AnsiToWide(const CStrA& bytes);

// Writes the UTF-8 form of one code point (up to 4 bytes) and returns the
// byte count; 0 for a value above U+10FFFF.
u32 EncodeUtf8(u32 codePoint, u8* out);
