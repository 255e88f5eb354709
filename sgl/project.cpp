/*
 * Carries a point from object space to window coordinates and back, in 64-bit fixed point with 32
 * fraction bits. Both directions multiply by one combined matrix, divide by w and rescale between
 * the -1..1 cube and the viewport; the way back uses the inverse of the combined matrix. Each
 * direction keeps its matrix in a cache that is rebuilt when the context's stale flag is set or
 * the source matrices differ from the remembered ones. Only the forward direction records errors
 * in the context.
 */
#include "sgl/project.h"

#include "sgl/context.h"

#include <algorithm>
#include <utility>

CFixed g_savedModelview[16];
CFixed g_savedProjection[16];
int32_t g_savedViewport[4];

namespace
{
const CFixed kOne = CFixed::FromInt(1);
const CFixed kHalf = CFixed::FromRaw(int64_t{1} << 31);
// The largest normalised coordinate a projection accepts.
const CFixed kProjectLimit = CFixed::FromRaw(int64_t{100000000} << 32);

// A matrix derived from a pair of matrices, with the pair it was built from.
struct DerivedMatrix
{
    // False until the first Remember, so the default contents never count as a match.
    bool valid = false;
    CFixed modelview[16];
    CFixed projection[16];
    CFixed matrix[16];

    bool BuiltFrom(const CFixed* mv, const CFixed* pr) const
    {
        return valid && std::equal(mv, mv + 16, modelview) && std::equal(pr, pr + 16, projection);
    }
    // Call it once matrix holds the finished result: from here on BuiltFrom vouches for it.
    void Remember(const CFixed* mv, const CFixed* pr)
    {
        std::copy(mv, mv + 16, modelview);
        std::copy(pr, pr + 16, projection);
        valid = true;
    }
};

// One cache for each direction, so projecting with one camera does not evict the inverse kept for
// another.
DerivedMatrix g_projectCache;     // projection x modelview
DerivedMatrix g_unprojectCache;   // inverse of the saved projection x modelview

// (m x (x, y, z, 1)) component i.
CFixed Row(const CFixed* m, int i, CFixed x, CFixed y, CFixed z)
{
    // Matrices are column-major: row i is elements i, 4 + i, 8 + i and 12 + i, the last being the
    // translation.
    return m[i] * x + m[4 + i] * y + m[8 + i] * z + m[12 + i];
}

uint64_t Magnitude(CFixed v)
{
    // Negated as unsigned, so the most negative raw value gives 2^63 instead of overflowing.
    return v.raw < 0 ? 0 - static_cast<uint64_t>(v.raw) : static_cast<uint64_t>(v.raw);
}

CFixed Twice(CFixed v)
{
    // Shifted as unsigned: a result out of range wraps rather than being undefined.
    return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(v.raw) << 1));
}
} // namespace

void SglMatrixProduct(const CFixed* a, const CFixed* b, CFixed* out)
{
    // Built in a local and copied out last, which is what lets out alias a or b.
    CFixed product[16];
    std::copy(b, b + 16, product);
    SglMatrixMultiply(product, a);
    std::copy(product, product + 16, out);
}

int32_t SglMatrixInverse(CFixed* m)
{
    // Rows here are the groups of four elements as stored; the inverse of the
    // transpose is the transpose of the inverse, so either reading works.
    CFixed work[4][4];
    // Starts as the identity and receives every row operation done on work; when work has become
    // the identity, this is the inverse.
    CFixed result[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            work[r][c] = m[4 * r + c];
            result[r][c] = (r == c) ? kOne : CFixed();
        }
    for (int c = 0; c < 4; ++c)
    {
        int pivotRow = c;
        // With a diagonal of 0, any nonzero entry below it wins the exchange, so a pivot still 0
        // afterwards means the matrix is singular.
        const uint64_t diagonal = Magnitude(work[c][c]);
        for (int r = c + 1; r < 4; ++r)
            if (Magnitude(work[r][c]) > diagonal)
                pivotRow = r;
        if (pivotRow != c)
        {
            std::swap(work[c], work[pivotRow]);
            std::swap(result[c], result[pivotRow]);
        }
        // A copy, since the loop below turns work[c][c] into 1 while later columns still need the
        // old value.
        const CFixed pivot = work[c][c];
        if (pivot.raw == 0)
            return 0;
        for (int k = 0; k < 4; ++k)
        {
            work[c][k] = work[c][k] / pivot;
            result[c][k] = result[c][k] / pivot;
        }
        for (int r = 0; r < 4; ++r)
        {
            if (r == c)
                continue;
            // Also a copy: the step k = c overwrites work[r][c], the entry it came from.
            const CFixed factor = work[r][c];
            for (int k = 0; k < 4; ++k)
            {
                work[r][k] -= factor * work[c][k];
                result[r][k] -= factor * result[c][k];
            }
        }
    }
    // m is written only here, after the last singularity test.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m[4 * r + c] = result[r][c];
    return 1;
}

// Every check comes before the first store, so a failed call leaves the outputs untouched.
int32_t SglProject(CFixed objX, CFixed objY, CFixed objZ, const CFixed* modelview, const CFixed* projection,
                   const int32_t* viewport, CFixed* winX, CFixed* winY, CFixed* winZ)
{
    if (!modelview || !projection || !viewport)
    {
        SglSetError(GL_INVALID_VALUE);
        return 0;
    }
    if (g_projectCacheStale || !g_projectCache.BuiltFrom(modelview, projection))
    {
        g_projectCacheStale = false;
        SglMatrixProduct(modelview, projection, g_projectCache.matrix);
        g_projectCache.Remember(modelview, projection);
    }
    const CFixed* p = g_projectCache.matrix;
    CFixed v[3] = {Row(p, 0, objX, objY, objZ), Row(p, 1, objX, objY, objZ), Row(p, 2, objX, objY, objZ)};
    const CFixed w = Row(p, 3, objX, objY, objZ);
    if (w.raw == 0)
    {
        SglSetError(GL_INVALID_OPERATION);
        return 0;
    }
    const CFixed invW = kOne / w;
    for (CFixed& c : v)
    {
        c = c * invW;
        if (c > kProjectLimit)
        {
            SglSetError(GL_INVALID_VALUE);
            return 0;
        }
    }
    // From -1..1 to 0..1: -0.5 becomes -0.25 + 0.5 = 0.25, which in a viewport at x 10 and 640
    // wide gives 0.25 x 640 + 10 = 170.
    for (CFixed& c : v)
        c = FixedShiftRight(c, 1) + kHalf;
    if (winX)
        *winX = v[0] * CFixed::FromInt(viewport[2]) + CFixed::FromInt(viewport[0]);
    if (winY)
        *winY = v[1] * CFixed::FromInt(viewport[3]) + CFixed::FromInt(viewport[1]);
    if (winZ)
        *winZ = v[2];
    return 1;
}

int32_t SglUnProject(CFixed winX, CFixed winY, CFixed winZ, CFixed* objX, CFixed* objY, CFixed* objZ)
{
    // Before the first viewport there is nothing to divide by.
    if (g_savedViewport[2] == 0 || g_savedViewport[3] == 0)
        return 0;
    if (g_unprojectCacheStale || !g_unprojectCache.BuiltFrom(g_savedModelview, g_savedProjection))
    {
        g_unprojectCacheStale = false;
        // The matrix is about to be overwritten; if the inversion then fails, the old pair must
        // not pass as its source.
        g_unprojectCache.valid = false;
        SglMatrixProduct(g_savedModelview, g_savedProjection, g_unprojectCache.matrix);
        if (!SglMatrixInverse(g_unprojectCache.matrix))
            return 0;   // not remembered: the next call tries again
        g_unprojectCache.Remember(g_savedModelview, g_savedProjection);
    }
    const CFixed* inv = g_unprojectCache.matrix;
    // Undoes the viewport mapping: 170 in a viewport at x 10 and 640 wide gives 160 / 640 = 0.25,
    // doubled 0.5, less one -0.5.
    const CFixed x = Twice((winX - CFixed::FromInt(g_savedViewport[0])) / CFixed::FromInt(g_savedViewport[2])) - kOne;
    const CFixed y = Twice((winY - CFixed::FromInt(g_savedViewport[1])) / CFixed::FromInt(g_savedViewport[3])) - kOne;
    const CFixed z = Twice(winZ) - kOne;
    // The inverse yields a homogeneous point, so its own w has to be divided out as well.
    const CFixed w = Row(inv, 3, x, y, z);
    if (w.raw == 0)
        return 0;
    const CFixed invW = kOne / w;
    if (objX)
        *objX = Row(inv, 0, x, y, z) * invW;
    if (objY)
        *objY = Row(inv, 1, x, y, z) * invW;
    if (objZ)
        *objZ = Row(inv, 2, x, y, z) * invW;
    return 1;
}
