// The GL 1.x enumeration values the software renderer takes: the published
// numbers, under their GL names, plus the renderer's own two additions.
#pragma once

#include <cstdint>

// Errors.
constexpr uint32_t GL_NO_ERROR = 0;
constexpr uint32_t GL_INVALID_ENUM = 0x500;
constexpr uint32_t GL_INVALID_VALUE = 0x501;
constexpr uint32_t GL_INVALID_OPERATION = 0x502;
constexpr uint32_t GL_STACK_OVERFLOW = 0x503;
constexpr uint32_t GL_STACK_UNDERFLOW = 0x504;
constexpr uint32_t GL_OUT_OF_MEMORY = 0x505;

// Primitive modes.
constexpr uint32_t GL_POINTS = 0x0000;
constexpr uint32_t GL_LINES = 0x0001;
constexpr uint32_t GL_LINE_LOOP = 0x0002;
constexpr uint32_t GL_LINE_STRIP = 0x0003;
constexpr uint32_t GL_TRIANGLES = 0x0004;
constexpr uint32_t GL_TRIANGLE_STRIP = 0x0005;
constexpr uint32_t GL_TRIANGLE_FAN = 0x0006;
constexpr uint32_t GL_QUADS = 0x0007;
constexpr uint32_t GL_QUAD_STRIP = 0x0008;
constexpr uint32_t GL_POLYGON = 0x0009;
// A line strip drawn with the current line width.
constexpr uint32_t SGL_WIDE_LINE_STRIP = 0x0010;

// Matrix modes.
constexpr uint32_t GL_MODELVIEW = 0x1700;
constexpr uint32_t GL_PROJECTION = 0x1701;

// Capabilities.
constexpr uint32_t GL_LINE_STIPPLE = 0x0B24;
constexpr uint32_t GL_POLYGON_SMOOTH = 0x0B41;
constexpr uint32_t GL_CULL_FACE = 0x0B44;
constexpr uint32_t GL_DEPTH_TEST = 0x0B71;
constexpr uint32_t GL_BLEND = 0x0BE2;
constexpr uint32_t GL_SCISSOR_TEST = 0x0C11;
constexpr uint32_t GL_TEXTURE_2D = 0x0DE1;
// SglColor4 stores the grey of the colour given.
constexpr uint32_t SGL_GREY_COLOR = 0x0C21;

// Faces and winding.
constexpr uint32_t GL_FRONT = 0x0404;
constexpr uint32_t GL_BACK = 0x0405;
constexpr uint32_t GL_CW = 0x0900;
constexpr uint32_t GL_CCW = 0x0901;

// Depth comparisons.
constexpr uint32_t GL_NEVER = 0x0200;
constexpr uint32_t GL_LESS = 0x0201;
constexpr uint32_t GL_EQUAL = 0x0202;
constexpr uint32_t GL_LEQUAL = 0x0203;
constexpr uint32_t GL_GREATER = 0x0204;
constexpr uint32_t GL_NOTEQUAL = 0x0205;
constexpr uint32_t GL_GEQUAL = 0x0206;
constexpr uint32_t GL_ALWAYS = 0x0207;

// Blend factors.
constexpr uint32_t GL_ZERO = 0;
constexpr uint32_t GL_ONE = 1;
constexpr uint32_t GL_SRC_ALPHA = 0x0302;
constexpr uint32_t GL_ONE_MINUS_SRC_ALPHA = 0x0303;

// Shading, polygon mode, hints.
constexpr uint32_t GL_FLAT = 0x1D00;
constexpr uint32_t GL_SMOOTH = 0x1D01;
constexpr uint32_t GL_FILL = 0x1B02;
constexpr uint32_t GL_PERSPECTIVE_CORRECTION_HINT = 0x0C50;
constexpr uint32_t GL_DONT_CARE = 0x1100;
constexpr uint32_t GL_FASTEST = 0x1101;
constexpr uint32_t GL_NICEST = 0x1102;

// Textures.
constexpr uint32_t GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr uint32_t GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr uint32_t GL_TEXTURE_WRAP_S = 0x2802;
constexpr uint32_t GL_TEXTURE_WRAP_T = 0x2803;
constexpr uint32_t GL_NEAREST = 0x2600;
constexpr uint32_t GL_LINEAR = 0x2601;
constexpr uint32_t GL_REPEAT = 0x2901;

// Pixel formats, internal formats and types of texture uploads.
constexpr uint32_t GL_UNSIGNED_BYTE = 0x1401;
constexpr uint32_t GL_ALPHA = 0x1906;
constexpr uint32_t GL_RGB = 0x1907;
constexpr uint32_t GL_RGBA = 0x1908;
constexpr uint32_t GL_LUMINANCE = 0x1909;
constexpr uint32_t GL_LUMINANCE_ALPHA = 0x190A;
constexpr uint32_t GL_RGB5 = 0x8050;
constexpr uint32_t GL_RGBA4 = 0x8056;
constexpr uint32_t GL_RGBA8 = 0x8058;
constexpr uint32_t GL_BGR = 0x80E0;
constexpr uint32_t GL_BGRA = 0x80E1;

// Queries.
constexpr uint32_t GL_VIEWPORT = 0x0BA2;
