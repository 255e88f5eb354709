// Reference results from Debian's Mesa libraries, loaded at run time so that
// nothing of ours links against them: the GL utility library's point
// projection, and the matrix builders of an off-screen Mesa context.
#pragma once

#include "tests/support/osmesa.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

class GlReference
{
public:
    using ProjectFn = int (*)(double, double, double, const double*, const double*, const int*, double*, double*,
                              double*);
    using MatrixModeFn = void (*)(unsigned);
    using VoidFn = void (*)();
    using Six = void (*)(double, double, double, double, double, double);
    using Three = void (*)(double, double, double);
    using Four = void (*)(double, double, double, double);
    using MultFn = void (*)(const double*);
    using GetFn = void (*)(unsigned, double*);

    static GlReference& Get()
    {
        static GlReference instance;
        return instance;
    }

    bool HasGlu() const { return project && unproject; }
    bool HasGl() const { return m_context != nullptr; }

    // The matrix that a sequence of GL calls leaves as the modelview.
    template <typename F> void Build(F&& calls, double out[16])
    {
        matrixMode(kModelview);
        loadIdentity();
        calls();
        getDoublev(kModelviewMatrix, out);
    }

    ProjectFn project = nullptr;
    ProjectFn unproject = nullptr;
    MatrixModeFn matrixMode = nullptr;
    VoidFn loadIdentity = nullptr;
    Six frustum = nullptr;
    Six ortho = nullptr;
    Three translate = nullptr;
    Three scale = nullptr;
    Four rotate = nullptr;
    MultFn multMatrix = nullptr;
    GetFn getDoublev = nullptr;

private:
    static constexpr unsigned kModelview = 0x1700;
    static constexpr unsigned kModelviewMatrix = 0x0BA6;

    GlReference()
    {
        // The libraries stay loaded for the whole run.
        if (void* glu = dlopen("libGLU.so.1", RTLD_NOW | RTLD_LOCAL))
        {
            project = reinterpret_cast<ProjectFn>(dlsym(glu, "gluProject"));
            unproject = reinterpret_cast<ProjectFn>(dlsym(glu, "gluUnProject"));
        }
        using osmesa::Load;
        const bool ok = Load(matrixMode, "glMatrixMode") && Load(loadIdentity, "glLoadIdentity") &&
                        Load(frustum, "glFrustum") && Load(ortho, "glOrtho") && Load(translate, "glTranslated") &&
                        Load(scale, "glScaled") && Load(rotate, "glRotated") && Load(multMatrix, "glMultMatrixd") &&
                        Load(getDoublev, "glGetDoublev");
        if (!ok)
            return;
        constexpr unsigned kRgba = 0x1908;
        constexpr unsigned kUnsignedByte = 0x1401;
        m_pixels.resize(4 * 4 * 4);
        m_context = osmesa::MakeCurrent(kRgba, m_pixels.data(), kUnsignedByte, 4, 4);
    }

    void* m_context = nullptr;
    std::vector<uint8_t> m_pixels;
};
