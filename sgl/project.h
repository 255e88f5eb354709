// Single points through a camera, in the manner of the GL utility functions:
// object space to window coordinates and back, in CFixed arithmetic.
//
// SglProject takes its matrices and viewport from the caller; SglUnProject
// uses the saved camera that the map renderer copies from the context after
// setting up each frame. Both cache the matrix they derive (the product, and
// for unprojection its inverse) and rebuild it when the context's matrices
// changed or when they are called with other matrices: the matrices the cache
// was built from are kept and compared whole, so a cache is never stale.
#pragma once

#include "core/fixed.h"

#include <cstdint>

// The saved camera: modelview, projection and viewport (x, y, width, height).
extern CFixed g_savedModelview[16];
extern CFixed g_savedProjection[16];
extern int32_t g_savedViewport[4];

// Object point to window coordinates: x and y in pixels of the viewport, y
// growing upward from its bottom edge as in GL; z in 0..1 between the planes.
// 1 with the results stored through the non-null pointers; 0 on failure with
// GL_INVALID_VALUE (null matrix or viewport, a normalised coordinate beyond
// 100,000,000) or GL_INVALID_OPERATION (clip w of 0) recorded in the context.
int32_t SglProject(CFixed objX, CFixed objY, CFixed objZ, const CFixed* modelview, const CFixed* projection,
                   const int32_t* viewport, CFixed* winX, CFixed* winY, CFixed* winZ);

// Window point back to object space through the saved camera. 1 with the
// results stored through the non-null pointers; 0 when the saved camera is
// singular, its viewport has no size, or the point maps to w = 0. Records no
// error.
int32_t SglUnProject(CFixed winX, CFixed winY, CFixed winZ, CFixed* objX, CFixed* objY, CFixed* objZ);

// out = b x a (out may be a or b).
void SglMatrixProduct(const CFixed* a, const CFixed* b, CFixed* out);

// Inverts m in place by Gauss-Jordan elimination. 0, with m unchanged, when
// the matrix is singular.
int32_t SglMatrixInverse(CFixed* m);
