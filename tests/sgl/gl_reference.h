// Reference results from Debian's Mesa libraries, loaded at run time so that
// nothing of ours links against them: the GL utility library's point
// projection, and the matrix builders of an off-screen Mesa context.
#pragma once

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
        void* mesa = dlopen("libOSMesa.so.8", RTLD_NOW | RTLD_LOCAL);
        if (!mesa)
            mesa = dlopen("libOSMesa.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!mesa)
            return;
        using CreateFn = void* (*)(unsigned, void*);
        using MakeCurrentFn = unsigned char (*)(void*, void*, unsigned, int, int);
        auto create = reinterpret_cast<CreateFn>(dlsym(mesa, "OSMesaCreateContext"));
        auto makeCurrent = reinterpret_cast<MakeCurrentFn>(dlsym(mesa, "OSMesaMakeCurrent"));
        matrixMode = reinterpret_cast<MatrixModeFn>(dlsym(mesa, "glMatrixMode"));
        loadIdentity = reinterpret_cast<VoidFn>(dlsym(mesa, "glLoadIdentity"));
        frustum = reinterpret_cast<Six>(dlsym(mesa, "glFrustum"));
        ortho = reinterpret_cast<Six>(dlsym(mesa, "glOrtho"));
        translate = reinterpret_cast<Three>(dlsym(mesa, "glTranslated"));
        scale = reinterpret_cast<Three>(dlsym(mesa, "glScaled"));
        rotate = reinterpret_cast<Four>(dlsym(mesa, "glRotated"));
        multMatrix = reinterpret_cast<MultFn>(dlsym(mesa, "glMultMatrixd"));
        getDoublev = reinterpret_cast<GetFn>(dlsym(mesa, "glGetDoublev"));
        if (!create || !makeCurrent || !matrixMode || !loadIdentity || !frustum || !ortho || !translate || !scale ||
            !rotate || !multMatrix || !getDoublev)
            return;
        constexpr unsigned kRgba = 0x1908;
        constexpr unsigned kUnsignedByte = 0x1401;
        void* context = create(kRgba, nullptr);
        m_pixels.resize(4 * 4 * 4);
        if (context && makeCurrent(context, m_pixels.data(), kUnsignedByte, 4, 4))
            m_context = context;
    }

    void* m_context = nullptr;
    std::vector<uint8_t> m_pixels;
};
