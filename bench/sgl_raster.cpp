// Triangle throughput of the polygon rasteriser on an 800 x 480 RGB565
// surface: one colour, Gouraud colour, and textured (nearest and bilinear),
// for small, medium and large triangles. The same triangles go through
// Mesa's off-screen renderer (loaded at run time, single-threaded, RGB565
// target, vertex arrays) so the two stand side by side: each case runs here
// and straight after on Mesa, so that both see the same machine load.
// Counters: triangles per second, megapixels per second (the summed
// triangle areas) and, on Mesa's line, sgl/osmesa: this renderer's
// megapixels per second over Mesa's.
#include "sgl/context.h"
#include "sgl/polygon.h"
#include "sgl/texture.h"
#include "tests/support/osmesa.h"

#include <benchmark/benchmark.h>
#include <time.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr int kTriangles = 512;
constexpr int kTextureSize = 256;

// The values travel as the first benchmark argument and are cast back from state.range(0), so the
// order here decides the kind numbers in the report.
enum Kind
{
    kFlat,
    kGouraud,
    kTexturedNearest,
    kTexturedBilinear
};

struct Triangle
{
    // Window pixels with y running down; both renderers take them in this sense.
    float x[3], y[3];
    uint8_t rgb[3][3];
    float s[3], t[3];   // 0..1 across the texture
};

// kTriangles triangles of about size pixels across, inside the window.
std::vector<Triangle> MakeTriangles(double size, bool coloured)
{
    // The fixed seed makes the list depend on the arguments alone, so both renderers draw
    // identical triangles for the same kind and size.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<Triangle> out(kTriangles);
    for (Triangle& t : out)
    {
        // The centre stays size / 2 away from every border, so the corners, which lie on a circle
        // of that radius, stay inside. For size 200, cx runs from 100 to 700 and cy from 100 to
        // 380.
        const double cx = size / 2 + unit(rng) * (kWidth - size), cy = size / 2 + unit(rng) * (kHeight - size);
        const double turn = unit(rng) * 6.28;
        for (int k = 0; k < 3; ++k)
        {
            // 2.0944 is a third of a turn in radians, so the triangles are equilateral. At size 40
            // the radius is 20 and the area about 520 pixels.
            const double a = turn + k * 2.0944;
            t.x[k] = static_cast<float>(cx + size / 2 * std::cos(a));
            t.y[k] = static_cast<float>(cy + size / 2 * std::sin(a));
            // Without colour all three corners get 40, 100, 160. The coloured case takes nine
            // extra numbers from rng per triangle, so from the second triangle on its positions
            // differ from the uncoloured list.
            for (int c = 0; c < 3; ++c)
                t.rgb[k][c] = coloured ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>(40 + 60 * c);
            // The corners lie on the circle that touches the texture's borders, turned by the same
            // angle as the triangle. One pixel therefore spans 256 / size texels: 25.6 at size 10
            // and 1.28 at size 200.
            t.s[k] = static_cast<float>(0.5 + 0.5 * std::cos(a));
            t.t[k] = static_cast<float>(0.5 + 0.5 * std::sin(a));
        }
    }
    return out;
}

// Sums half the absolute cross product of two edges, so the winding does not matter. Corners
// (0,0), (10,0), (0,10) give 50. Overlapping triangles count in full, as their pixels are drawn
// again.
double TotalArea(const std::vector<Triangle>& tris)
{
    double sum = 0;
    for (const Triangle& t : tris)
        sum += std::fabs((t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0])) / 2;
    return sum;
}

std::vector<uint8_t> MakeTexels()
{
    std::vector<uint8_t> rgb(kTextureSize * kTextureSize * 3);
    for (int i = 0; i < kTextureSize * kTextureSize; ++i)
    {
        // Red is the column and green the row, since a row has 256 texels. For i = 0x0203 that
        // gives red 3, green 2 and blue (3 ^ 2) * 3 = 3; the casts keep the low byte.
        rgb[3 * i] = static_cast<uint8_t>(i);
        rgb[3 * i + 1] = static_cast<uint8_t>(i >> 8);
        rgb[3 * i + 2] = static_cast<uint8_t>((i ^ (i >> 8)) * 3);
    }
    return rgb;
}

// The last rate measured here per (kind, size), for the ratio on Mesa's line.
std::map<std::pair<int64_t, int64_t>, double> g_sglRate;

// The thread's processor time in seconds: like the benchmark's own rates,
// the ratio leaves out the time that other programs take the core.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Megapixels per second of the timed loop.
double Rate(double area, benchmark::IterationCount iterations, double since)
{
    const double seconds = ThreadSeconds() - since;
    // area is the pixels of one iteration: 266,000 pixels over 1,000 iterations in 0.5 s give 532.
    // If the clock has not moved the result is 0, which the Mesa side tests before dividing.
    return seconds > 0 ? area * static_cast<double>(iterations) / seconds / 1e6 : 0;
}

// Both counters take the amount of a single iteration; the flag makes the library multiply by the
// iteration count and divide by the time.
void SetCounters(benchmark::State& state, double area)
{
    state.counters["tri/s"] = benchmark::Counter(static_cast<double>(kTriangles), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["Mpix/s"] = benchmark::Counter(area / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// --- this renderer -------------------------------------------------------

void BM_SglTriangles(benchmark::State& state)
{
    const auto kind = static_cast<Kind>(state.range(0));
    const double size = static_cast<double>(state.range(1));
    const std::vector<Triangle> tris = MakeTriangles(size, kind == kGouraud);

    std::vector<uint16_t> pixels(kWidth * kHeight, 0);
    g_sglContext = SglContext{};
    SglFreeTextureStorage();
    auto surface = SglCreateSurface(kWidth, kHeight);
    g_sglContext.surface = surface.get();
    SglResetState();
    // The surface's rows are pointed into the local buffer, one every kWidth pixels, so pixels has
    // to outlive all drawing.
    for (int y = 0; y < kHeight; ++y)
        surface->rows[y] = pixels.data() + y * kWidth;
    // Mesa's side never enables polygon smoothing, so it is off here as well and both draw hard
    // edges.
    SglDisable(GL_POLYGON_SMOOTH);
    if (kind == kTexturedNearest || kind == kTexturedBilinear)
    {
        uint32_t id = 0;
        SglGenTextures(1, &id);
        SglBindTexture(GL_TEXTURE_2D, id);
        const std::vector<uint8_t> texels = MakeTexels();
        SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, kTextureSize, kTextureSize, 0, GL_RGB, GL_UNSIGNED_BYTE,
                      texels.data());
        SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                        CFixed::FromInt(kind == kTexturedBilinear ? GL_LINEAR : GL_NEAREST));
        SglEnable(GL_TEXTURE_2D);
    }

    // Screen vertices are prepared before the clock starts and go straight to the rasteriser, so
    // no transform or clipping is in the measured time.
    std::vector<SglScreenVertex> vertices(kTriangles * 3);
    for (int i = 0; i < kTriangles; ++i)
        for (int k = 0; k < 3; ++k)
        {
            const Triangle& t = tris[i];
            SglScreenVertex& v = vertices[i * 3 + k];
            // Positions carry 15 fraction bits: 100.5 becomes 3,293,184. The window's right edge,
            // 800, becomes 26,214,400 and still fits in 32 bits.
            v.winX = static_cast<int32_t>(t.x[k] * 32768);
            v.winY = static_cast<int32_t>(t.y[k] * 32768);
            v.colR = t.rgb[k][0] << 15;
            v.colG = t.rgb[k][1] << 15;
            v.colB = t.rgb[k][2] << 15;
            v.colA = 255 << 15;
            // Textured cases use white corners, the same as the colour array handed to Mesa.
            if (kind == kTexturedNearest || kind == kTexturedBilinear)
                v.colR = v.colG = v.colB = 255 << 15;
            // Texture coordinates are in texels here, not 0..1: s = 0.5 is texel 128, stored as
            // 4,194,304.
            v.texS = static_cast<int32_t>(t.s[k] * kTextureSize * 32768);
            v.texT = static_cast<int32_t>(t.t[k] * kTextureSize * 32768);
            // The same value at every corner means no perspective, which matches the orthographic
            // projection on Mesa's side.
            v.invW = CFixed::FromInt(1);
        }
    const double since = ThreadSeconds();
    for (auto _ : state)
    {
        for (int i = 0; i < kTriangles; ++i)
        {
            const SglScreenVertex* tri[3] = {&vertices[i * 3], &vertices[i * 3 + 1], &vertices[i * 3 + 2]};
            SglRasterizePolygon(surface.get(), 3, tri);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    // The library may run this function several times with growing iteration counts. Each run
    // overwrites the entry, so Mesa's line compares with the last one.
    g_sglRate[{state.range(0), state.range(1)}] = Rate(TotalArea(tris), state.iterations(), since);
    SetCounters(state, TotalArea(tris));
    SglFreeTextureStorage();
    // The global context still holds a raw pointer to the local surface, so it is cleared before
    // that surface is destroyed.
    g_sglContext = SglContext{};
}

// --- Mesa's off-screen renderer ---------------------------------------------

struct Mesa
{
    using Fn0 = void (*)();
    using FnU = void (*)(unsigned);
    using FnUU = void (*)(unsigned, unsigned);
    void (*viewport)(int, int, int, int) = nullptr;
    FnU matrixMode = nullptr;
    Fn0 loadIdentity = nullptr;
    void (*ortho)(double, double, double, double, double, double) = nullptr;
    FnU enable = nullptr;
    FnU disable = nullptr;
    FnU enableClientState = nullptr;
    FnU disableClientState = nullptr;
    FnU shadeModel = nullptr;
    void (*vertexPointer)(int, unsigned, int, const void*) = nullptr;
    void (*colorPointer)(int, unsigned, int, const void*) = nullptr;
    void (*texCoordPointer)(int, unsigned, int, const void*) = nullptr;
    void (*drawArrays)(unsigned, int, int) = nullptr;
    Fn0 finish = nullptr;
    FnUU bindTexture = nullptr;
    void (*genTextures)(int, unsigned*) = nullptr;
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*texParameteri)(unsigned, unsigned, int) = nullptr;
    void (*texEnvi)(unsigned, unsigned, int) = nullptr;
    void (*color4ub)(uint8_t, uint8_t, uint8_t, uint8_t) = nullptr;

    // Stays null when a function failed to load or no context could be made. Callers test this
    // alone before using any of the pointers above.
    void* context = nullptr;
    // Mesa draws into this storage for as long as the context is current, so the vector must keep
    // its size.
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight);

    // Loads the library on the first call and keeps one context for all cases, so GL state set by
    // one case is still there in the next.
    static Mesa& Get()
    {
        static Mesa instance;
        return instance;
    }

private:
    // The thread setting comes before the first Load so that the library finds it when it starts;
    // the final 0 of setenv leaves a value already in the environment alone.
    Mesa()
    {
        // One rasteriser thread, like ours.
        setenv("LP_NUM_THREADS", "0", 0);
        using osmesa::Load;
        // The chain stops at the first name that cannot be loaded, and the constructor then
        // returns without a context.
        bool ok = Load(viewport, "glViewport");
        ok = ok && Load(matrixMode, "glMatrixMode") &&
             Load(loadIdentity, "glLoadIdentity") && Load(ortho, "glOrtho") && Load(enable, "glEnable") &&
             Load(disable, "glDisable") && Load(enableClientState, "glEnableClientState") &&
             Load(disableClientState, "glDisableClientState") && Load(shadeModel, "glShadeModel") &&
             Load(vertexPointer, "glVertexPointer") && Load(colorPointer, "glColorPointer") &&
             Load(texCoordPointer, "glTexCoordPointer") && Load(drawArrays, "glDrawArrays") &&
             Load(finish, "glFinish") && Load(bindTexture, "glBindTexture") &&
             Load(genTextures, "glGenTextures") && Load(texImage2D, "glTexImage2D") &&
             Load(texParameteri, "glTexParameteri") && Load(texEnvi, "glTexEnvi") &&
             Load(color4ub, "glColor4ub");
        if (!ok)
            return;
        constexpr unsigned kRgb565 = 0x5;
        constexpr unsigned kUnsignedShort565 = 0x8363;
        context = osmesa::MakeCurrent(kRgb565, pixels.data(), kUnsignedShort565, kWidth, kHeight);
    }
};

constexpr unsigned kGlTriangles = 0x0004;
constexpr unsigned kGlFloat = 0x1406;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlVertexArray = 0x8074;
constexpr unsigned kGlColorArray = 0x8076;
constexpr unsigned kGlTexCoordArray = 0x8078;
constexpr unsigned kGlTexture2D = 0x0DE1;
constexpr unsigned kGlDither = 0x0BD0;
constexpr unsigned kGlDepthTest = 0x0B71;
constexpr unsigned kGlRgb = 0x1907;
constexpr unsigned kGlRgb5 = 0x8050;

void BM_OSMesaTriangles(benchmark::State& state)
{
    Mesa& gl = Mesa::Get();
    if (!gl.context)
    {
        state.SkipWithError("Mesa's off-screen library is not available");
        return;
    }
    const auto kind = static_cast<Kind>(state.range(0));
    const double size = static_cast<double>(state.range(1));
    const std::vector<Triangle> tris = MakeTriangles(size, kind == kGouraud);
    // GL keeps only the addresses of client arrays, so these vectors must stay alive and unchanged
    // until the last draw.
    std::vector<float> xy, st;
    std::vector<uint8_t> rgba;
    for (const Triangle& t : tris)
        for (int k = 0; k < 3; ++k)
        {
            xy.push_back(t.x[k]);
            xy.push_back(t.y[k]);
            st.push_back(t.s[k]);
            st.push_back(t.t[k]);
            const bool textured = kind == kTexturedNearest || kind == kTexturedBilinear;
            for (int c = 0; c < 3; ++c)
                rgba.push_back(textured ? 255 : t.rgb[k][c]);
            rgba.push_back(255);
        }

    gl.viewport(0, 0, kWidth, kHeight);
    gl.matrixMode(0x1701);
    gl.loadIdentity();
    // Bottom is kHeight and top is 0, so one unit is one pixel and y runs down, as in the triangle
    // list.
    gl.ortho(0, kWidth, kHeight, 0, -1, 1);
    gl.matrixMode(0x1700);
    gl.loadIdentity();
    // Dithering is on by default in GL and would add work to every 565 pixel.
    gl.disable(kGlDither);
    gl.disable(kGlDepthTest);
    // 0x1D01 is GL_SMOOTH and 0x1D00 is GL_FLAT; only the Gouraud case needs colours interpolated.
    gl.shadeModel(kind == kGouraud ? 0x1D01 : 0x1D00);
    gl.enableClientState(kGlVertexArray);
    gl.enableClientState(kGlColorArray);
    gl.vertexPointer(2, kGlFloat, 0, xy.data());
    gl.colorPointer(4, kGlUnsignedByte, 0, rgba.data());
    const bool textured = kind == kTexturedNearest || kind == kTexturedBilinear;
    if (textured)
    {
        unsigned id = 0;
        gl.genTextures(1, &id);
        gl.bindTexture(kGlTexture2D, id);
        const std::vector<uint8_t> texels = MakeTexels();
        gl.texImage2D(kGlTexture2D, 0, kGlRgb5, kTextureSize, kTextureSize, 0, kGlRgb, kGlUnsignedByte, texels.data());
        const int filter = kind == kTexturedBilinear ? 0x2601 : 0x2600;
        gl.texParameteri(kGlTexture2D, 0x2800, filter);
        // 0x2801 is the minifying filter. Its default wants mipmaps, and with level 0 alone the
        // texture would be incomplete and not applied.
        gl.texParameteri(kGlTexture2D, 0x2801, filter);
        gl.texEnvi(0x2300, 0x2200, 0x1E01);   // GL_TEXTURE_ENV_MODE: GL_REPLACE
        gl.enable(kGlTexture2D);
        gl.enableClientState(kGlTexCoordArray);
        gl.texCoordPointer(2, kGlFloat, 0, st.data());
    }
    const double since = ThreadSeconds();
    for (auto _ : state)
    {
        gl.drawArrays(kGlTriangles, 0, kTriangles * 3);
        // Mesa may queue the triangles and draw them later; waiting here puts the pixel work
        // inside the timed loop.
        gl.finish();
    }
    const double mesaRate = Rate(TotalArea(tris), state.iterations(), since);
    const auto sgl = g_sglRate.find({state.range(0), state.range(1)});
    // The ratio is left out when this renderer's case did not run first, for example under a
    // benchmark filter. 300 against 150 megapixels gives 2, so above 1 this renderer is faster.
    if (sgl != g_sglRate.end() && mesaRate > 0)
        state.counters["sgl/osmesa"] = sgl->second / mesaRate;
    // The context is shared, so texturing left on would leak into the next untextured case.
    if (textured)
    {
        gl.disable(kGlTexture2D);
        gl.disableClientState(kGlTexCoordArray);
    }
    // The arrays point into vectors that die on return, so they are switched off here.
    gl.disableClientState(kGlColorArray);
    gl.disableClientState(kGlVertexArray);
    SetCounters(state, TotalArea(tris));
}

// Each case on this renderer, then at once on Mesa's.
const bool g_registered = [] {
    // Runs during static initialisation. The order matters: Mesa's case reads the rate that the
    // case registered just before it has stored.
    for (int kind : {kFlat, kGouraud, kTexturedNearest, kTexturedBilinear})
        for (int size : {10, 40, 200})
        {
            benchmark::RegisterBenchmark("BM_SglTriangles", BM_SglTriangles)
                ->ArgNames({"kind", "size"})
                ->Args({kind, size});
            benchmark::RegisterBenchmark("BM_OSMesaTriangles", BM_OSMesaTriangles)
                ->ArgNames({"kind", "size"})
                ->Args({kind, size});
        }
    return true;
}();
} // namespace
