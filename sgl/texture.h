// Texture objects of the software renderer, in the manner of GL 1.x: ids come
// from SglGenTextures, an object comes into being when its id is first bound,
// and SglTexImage2D converts caller pixels into one of six compact texel
// formats for each of up to 11 levels. Binding points the drawing surface at
// the object's level images, which the span writers sample.
//
// Storage is process-wide: a table of 8192 objects indexed by id and a ring
// of freed ids that are handed out again before new ones. Errors are recorded
// in the context as GL codes; the operation then changes nothing else.
// Main thread only; nothing is locked.
#pragma once

#include "core/fixed.h"
#include "sgl/surface.h"

#include <cstdint>

constexpr uint32_t kSglMaxTextures = 8192;

// Texel format codes of SglTexLevel::format.
constexpr uint8_t kSglTexBgra8888 = 0;   // bytes blue, green, red, alpha
constexpr uint8_t kSglTexRgb565 = 1;     // red 15-11, green 10-5, blue 4-0
constexpr uint8_t kSglTexArgb4444 = 2;   // alpha 15-12, red 11-8, green 7-4, blue 3-0
constexpr uint8_t kSglTexL8 = 6;         // luminance byte
constexpr uint8_t kSglTexA8 = 8;         // alpha byte
constexpr uint8_t kSglTexLa44 = 9;       // alpha high nibble, luminance low nibble

struct SglTextureObject
{
    uint32_t id = 0;
    SglTexLevel* levels[kSglMaxTexLevels] = {};   // null where a level has no image
};

// Bytes per texel of a format code; 0 for an unknown code.
int SglTexelSize(uint8_t format);

// Stores one new id in ids[0] (the count is not otherwise used).
void SglGenTextures(int32_t count, uint32_t* ids);
// Makes id the bound texture, creating its object on first use, and points
// the surface at its level images.
void SglBindTexture(uint32_t target, uint32_t id);
// Deletes the object of ids[0]; id 0 and ids never handed out are ignored.
// Deleting the bound texture binds texture 0 first.
void SglDeleteTextures(int32_t count, const uint32_t* ids);
// Deletes every object and forgets all ids. The surface stops pointing at
// any freed image.
void SglDeleteAllTextures();
// Creates or replaces the image of one level of the bound texture; pixels
// may be null (the texels are then zero). pixels must hold width x height
// source pixels of the format.
void SglTexImage2D(uint32_t target, uint32_t level, uint32_t internalFormat, int32_t width, int32_t height,
                   int32_t border, uint32_t format, uint32_t type, const void* pixels);
// GL_TEXTURE_MAG_FILTER chooses nearest or bilinear sampling for all
// textures; the minification filter and the wrap modes are accepted without
// effect (coordinates always wrap).
void SglTexParameter(uint32_t target, uint32_t name, CFixed value);

// The object of an id; null where none exists.
SglTextureObject* SglTextureById(uint32_t id);
// Ids below this have been set (object or null).
uint32_t SglTextureCount();

// Frees every object and brings the storage back to its start-up state
// (no ids handed out, an empty free ring). For the end of the run and tests;
// the surface stops pointing at any freed image.
void SglFreeTextureStorage();
