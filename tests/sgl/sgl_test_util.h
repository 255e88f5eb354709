// Shared helpers of the software renderer tests.
#pragma once

#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

inline CFixed Fx(double v)
{
    return CFixed(v);
}

// A context brought to its defaults with a surface of its own; everything is
// released again after the test so that no global state leaks between tests.
class SglContextTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        m_surface = SglCreateSurface(64, 32);
        g_sglContext.surface = m_surface.get();
        SglResetState();
    }
    void TearDown() override
    {
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        m_surface.reset();
    }

    // Drops the context (as before the first reset).
    static void DropContext() { g_sglContext.currentMatrix = nullptr; }

    // Each element within tolerance times the larger of 1 and its magnitude.
    static void ExpectMatrixNear(const CFixed* got, const double* expected, double tolerance)
    {
        for (int i = 0; i < 16; ++i)
        {
            const double scale = std::max(1.0, std::fabs(expected[i]));
            EXPECT_NEAR(got[i].ToDouble(), expected[i], tolerance * scale) << "element " << i;
        }
    }

    std::unique_ptr<SglSurface> m_surface;
};
