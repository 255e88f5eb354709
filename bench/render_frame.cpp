// The map frames on the synthetic city centre of tests/support/map_frame_scene.h
// in an 800 x 480 window: the full frame in 2-D and 3-D and the reduced frame
// (raster tiles) in 2-D, from the draw lists and cells as the map view hands
// them over, with the vehicle arrow, cursor or speed-limit sign and the
// on-map buttons. Times in milliseconds per frame; the goal is the full
// frame in 2 ms on one core.
//
// Side by side, the same primitive stream through Mesa's off-screen renderer
// (libOSMesa, loaded at run time, one rasteriser thread, RGB565 target): the
// stream is recorded from one frame through the software renderer's
// primitive hook, each vertex batch with its mode, colours, texture
// coordinates, texture, blending, line width and matrices, and replayed with
// vertex arrays, one glDrawArrays per batch. Each Mesa case runs straight
// after its frame and reports sgl/osmesa, this renderer's time over Mesa's
// (below 1: faster). Texts blended straight into the surface are no
// primitives and are not replayed; batches that fall wholly outside the view
// never reach the hook and are left out of Mesa's share.
//
// BM_FrameInstructions counts each frame in callgrind (the program runs
// itself under valgrind, which counts only the frames), for a figure that a
// busy machine does not move.
//
// The 3-D frame samples its icons (ARGB4444) and texts (luminance-alpha
// 4-4) bilinearly: through the texel buffer it took 31.0 million
// instructions and 2.0 ms (median of 9, side by side on the shared 8-core
// build machine); with the straight nibble paths 16.1 million and 1.3 ms.
#include "bench/callgrind_count.h"
#include "bench/temp_dir.h"
#include "platform/memory.h"
#include "render/renderer_statics.h"
#include "sgl/context.h"
#include "sgl/display_output.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/map_frame_scene.h"
#include "tests/support/osmesa.h"
#include "tests/support/test_fonts.h"

#include <benchmark/benchmark.h>
#include <time.h>
#include <valgrind/callgrind.h>

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 800;
constexpr int kHeight = 480;
constexpr double kEyeMetres = 600;

// ---- the recorded primitive stream ------------------------------------------

struct StreamVertex
{
    float xyzw[4];
    float rgba[4];
    float st[2];
};

struct StreamPrimitive
{
    uint32_t mode = 0;
    uint32_t matrices = 0;     // index into Stream::matrices
    uint32_t texture = 0;      // 0: untextured
    uint8_t blend = 0;
    uint32_t blendSrc = 0;
    uint32_t blendDst = 0;
    float lineWidth = 1;       // pixels
    uint32_t first = 0;
    uint32_t count = 0;
};

struct StreamTexture
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

struct Stream
{
    std::vector<StreamVertex> vertices;
    std::vector<StreamPrimitive> primitives;
    std::vector<std::array<double, 32>> matrices;   // modelview, then projection
    std::map<uint32_t, StreamTexture> textures;
    float clearColour[4] = {};
    std::vector<double> lastBatch;   // the batch recorded last, to record each once
};

Stream* g_recording = nullptr;

double ToDouble(CFixed v)
{
    return static_cast<double>(v.raw) / 4294967296.0;
}

// Level 0 of a texture of the software renderer as RGBA bytes.
StreamTexture CopyTexture(uint32_t id)
{
    StreamTexture out;
    const SglTextureObject* object = SglTextureById(id);
    const SglTexLevel* level = object ? object->levels[0] : nullptr;
    if (!level || !level->texels)
        return out;
    out.width = level->Width();
    out.height = level->Height();
    out.rgba.resize(static_cast<size_t>(out.width) * out.height * 4);
    const int size = SglTexelSize(level->format);
    for (int i = 0; i < out.width * out.height; ++i)
    {
        const uint8_t* t = level->texels + static_cast<size_t>(i) * size;
        uint8_t* p = &out.rgba[static_cast<size_t>(i) * 4];
        const uint16_t w = static_cast<uint16_t>(size == 2 ? t[0] | t[1] << 8 : 0);
        switch (level->format)
        {
        case kSglTexBgra8888: p[0] = t[2], p[1] = t[1], p[2] = t[0], p[3] = t[3]; break;
        case kSglTexRgb565:
            p[0] = static_cast<uint8_t>((w >> 11) * 255 / 31), p[1] = static_cast<uint8_t>((w >> 5 & 63) * 255 / 63),
            p[2] = static_cast<uint8_t>((w & 31) * 255 / 31), p[3] = 255;
            break;
        case kSglTexArgb4444:
            p[0] = static_cast<uint8_t>((w >> 8 & 15) * 17), p[1] = static_cast<uint8_t>((w >> 4 & 15) * 17),
            p[2] = static_cast<uint8_t>((w & 15) * 17), p[3] = static_cast<uint8_t>((w >> 12) * 17);
            break;
        case kSglTexL8: p[0] = p[1] = p[2] = t[0], p[3] = 255; break;
        case kSglTexA8: p[0] = p[1] = p[2] = 255, p[3] = t[0]; break;
        case kSglTexLa44:
            p[0] = p[1] = p[2] = static_cast<uint8_t>((t[0] & 15) * 17), p[3] = static_cast<uint8_t>((t[0] >> 4) * 17);
            break;
        default: break;
        }
    }
    return out;
}

// The inverse of a 4 x 4 matrix (column-major), by Gauss-Jordan elimination
// with partial pivoting; false when it is singular.
bool Invert(const double (&m)[16], double (&out)[16])
{
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            a[r][c] = m[c * 4 + r];
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        if (std::fabs(a[pivot][c]) < 1e-300)
            return false;
        std::swap(a[c], a[pivot]);
        const double d = a[c][c];
        for (double& v : a[c])
            v /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c)
            {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k)
                    a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[c * 4 + r] = a[r][c + 4];
    return true;
}

// The vertex batch being drawn, as the software renderer hands its pieces
// to the rasterisers: every piece of a batch calls the hook, and the batch is
// recorded at its first piece. The vertices are transformed in place by
// then; they are taken back to object space through the inverse of the
// combined matrix, so that Mesa does the same transform work.
void RecordBatch()
{
    Stream& s = *g_recording;
    const SglContext& c = g_sglContext;
    const int n = std::min(c.vertexCount, kSglMaxBatch);
    if (n <= 0)
        return;
    std::vector<double> key;
    key.reserve(static_cast<size_t>(n) * 9 + 1);
    key.push_back(c.primitiveMode);
    for (int k = 0; k < n; ++k)
    {
        const SglVertex& v = c.vertices[k];
        for (const CFixed& x : {v.position[0], v.position[1], v.position[2], v.w, v.rgba[0], v.rgba[1], v.rgba[2],
                                v.rgba[3], v.st[0]})
            key.push_back(ToDouble(x));
    }
    if (key == s.lastBatch)
        return;
    s.lastBatch = std::move(key);

    std::array<double, 32> m;
    double combined[16], inverse[16];
    for (int i = 0; i < 16; ++i)
    {
        m[i] = ToDouble(c.modelview[i]);
        m[16 + i] = ToDouble(c.projection[i]);
        combined[i] = ToDouble(c.combined[i]);
    }
    if (!Invert(combined, inverse))
        return;
    if (s.matrices.empty() || s.matrices.back() != m)
        s.matrices.push_back(m);
    StreamPrimitive p;
    p.mode = c.primitiveMode == SGL_WIDE_LINE_STRIP ? GL_LINE_STRIP : c.primitiveMode;
    p.matrices = static_cast<uint32_t>(s.matrices.size() - 1);
    p.texture = c.textureEnabled ? c.boundTexture : 0;
    if (p.texture && !s.textures.count(p.texture))
        s.textures[p.texture] = CopyTexture(p.texture);
    p.blend = c.blendEnabled;
    p.blendSrc = c.blendSrc;
    p.blendDst = c.blendDst;
    p.first = static_cast<uint32_t>(s.vertices.size());
    p.count = static_cast<uint32_t>(n);
    for (int k = 0; k < n; ++k)
    {
        const SglVertex& v = c.vertices[k];
        const double clip[4] = {ToDouble(v.position[0]), ToDouble(v.position[1]), ToDouble(v.position[2]),
                                ToDouble(v.w)};
        StreamVertex out;
        for (int r = 0; r < 4; ++r)
            out.xyzw[r] = static_cast<float>(inverse[r] * clip[0] + inverse[4 + r] * clip[1] +
                                             inverse[8 + r] * clip[2] + inverse[12 + r] * clip[3]);
        for (int k2 = 0; k2 < 4; ++k2)
            out.rgba[k2] = static_cast<float>(ToDouble(v.rgba[k2]));
        out.st[0] = static_cast<float>(ToDouble(v.st[0]));
        out.st[1] = static_cast<float>(ToDouble(v.st[1]));
        s.vertices.push_back(out);
    }
    // Lines: the width in pixels at the first vertex (the software
    // renderer's widths are scene sizes: lineWidth / w x 25/12 x surface
    // width of radius).
    const double w = ToDouble(c.vertices[0].w);
    if (c.lineWidth.raw != 0 && w > 0)
        p.lineWidth = static_cast<float>(std::max(1.0, 2 * ToDouble(c.lineWidth) / w * 25.0 / 12 * kWidth));
    s.primitives.push_back(p);
}

// ---- the frames -------------------------------------------------------------

enum FrameKind
{
    kFull2D,
    kFull3D,
    kReduced2D,
};
const char* const kFrameNames[] = {"full_2d", "full_3d", "reduced_2d"};

// The city's raster map, written once per run.
const std::string& RasterFolder()
{
    static BenchTempDir dir;
    static const std::string folder = WriteCityRasterMap(dir.Path("rdb_data")) ? dir.Path("rdb_data") : "";
    return folder;
}

// One map window with the city, ready to draw one kind of frame.
struct CityFrame
{
    std::vector<uint16_t> pixels = std::vector<uint16_t>(kWidth * kHeight, 0);
    CStyleSheet sheet;
    std::unique_ptr<CIconCache> cache;
    CViewCamera view;
    SyntheticCity city;
    std::vector<ScreenButton> buttons;
    CMapRenderer renderer;
    FrameKind kind;
    bool ready = false;

    explicit CityFrame(FrameKind k) : kind(k)
    {
        SglDestroyDisplaySurface();
        g_sglContext = SglContext{};
        SglFreeTextureStorage();
        SglResetState();
        SetRenderTarget({pixels.data(), kWidth * 2, kWidth, kHeight}, 0, 0, kWidth, kHeight);
        SglViewport(0, 0, kWidth, kHeight);
        const bool threeD = kind == kFull3D;
        if (!MountTestFonts() || !MountEngineData() ||
            sheet.Load(threeD ? u"/day_settings3d.xml" : u"/day_settings2d.xml") != kStyleLoadOk)
            return;
        cache = std::make_unique<CIconCache>(&sheet);
        renderer.m_windowWidth = kWidth;
        renderer.m_windowHeight = kHeight;
        renderer.m_aspectRatio = CFixed(double(kWidth) / kHeight);
        if (!SetUpCityView(view, renderer, sheet, *cache, threeD, kEyeMetres, kWidth, kHeight))
            return;
        city.BuildCells(renderer, sheet);
        city.BuildDrawLists(renderer, sheet, *cache, view);
        buttons = CityButtons(kWidth, kHeight);
        renderer.m_pScreenButtons = &buttons;
        renderer.m_drawVehicle = 1;
        renderer.m_showCursor = threeD ? 0 : 1;
        renderer.m_showScaleBar = 0;
        renderer.m_showScaleBarReduced = 0;
        if (threeD)
        {
            renderer.m_showSpeedSign = 1;
            renderer.m_speedLimit = 50;
            renderer.m_speedSignImage = u"speed_sign_under.png";
        }
        if (kind == kReduced2D && (RasterFolder().empty() || !OpenCityRasterMap(renderer, RasterFolder(), kEyeMetres)))
            return;
        // The first frame uploads the icons and texts and prunes the
        // overlaps, as the first frame after a take-over does.
        Draw();
        ready = true;
    }
    ~CityFrame()
    {
        PublishFrameContext(nullptr, nullptr, nullptr);
        renderer.m_pTextureManager.reset();
        renderer.m_pScreenButtons = nullptr;
        renderer.m_pIconCache = nullptr;
        cache.reset();
        ReleaseGlyphTextures();
        SglFreeTextureStorage();
        SglDestroyDisplaySurface();
    }

    [[gnu::noinline]] void Draw()
    {
        if (kind == kReduced2D)
            renderer.DrawReducedFrame(sheet, cache.get());
        else
            renderer.DrawFrame(sheet, cache.get());
    }
};

// The thread's processor time in seconds: the ratio leaves out the time
// other programs take the core.
double ThreadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Per frame kind: the recorded stream and the last time per frame here.
std::map<int, Stream> g_streams;
std::map<int, double> g_sglSeconds;

void BM_MapFrame(benchmark::State& state)
{
    const auto kind = static_cast<FrameKind>(state.range(0));
    CityFrame frame(kind);
    if (!frame.ready)
    {
        state.SkipWithError("the city could not be set up (fonts, kit data or raster map)");
        return;
    }
    // One frame recorded for Mesa.
    Stream& stream = g_streams[kind];
    stream = Stream{};
    for (int k = 0; k < 4; ++k)
        stream.clearColour[k] = static_cast<float>(ToDouble(g_sglContext.clearColor[k]));
    g_recording = &stream;
    SglPrimitiveHook = RecordBatch;
    frame.Draw();
    SglPrimitiveHook = nullptr;
    g_recording = nullptr;

    const double since = ThreadSeconds();
    for (auto _ : state)
    {
        frame.Draw();
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    g_sglSeconds[kind] = (ThreadSeconds() - since) / static_cast<double>(state.iterations());
    state.SetLabel(kFrameNames[kind]);
    state.counters["primitives"] = static_cast<double>(stream.primitives.size());
    state.counters["vertices"] = static_cast<double>(stream.vertices.size());
    state.counters["cells"] = static_cast<double>(frame.renderer.VisibleCells().size());
}

// ---- Mesa --------------------------------------------------------------------

constexpr unsigned kGlTexture2D = 0x0DE1;
constexpr unsigned kGlBlend = 0x0BE2;
constexpr unsigned kGlFloat = 0x1406;
constexpr unsigned kGlUnsignedByte = 0x1401;
constexpr unsigned kGlRgba = 0x1908;
constexpr unsigned kGlVertexArray = 0x8074;
constexpr unsigned kGlColorArray = 0x8076;
constexpr unsigned kGlTexCoordArray = 0x8078;
constexpr unsigned kGlModelview = 0x1700;
constexpr unsigned kGlProjection = 0x1701;
constexpr unsigned kGlColorBufferBit = 0x4000;
constexpr unsigned kGlDither = 0x0BD0;
constexpr unsigned kGlSmooth = 0x1D01;

// Mesa's off-screen GL, loaded by name so that nothing of ours links it.
class OffscreenGl
{
public:
    static OffscreenGl& Get()
    {
        static OffscreenGl gl;
        return gl;
    }
    bool Ready() const { return m_context != nullptr; }

    void (*viewport)(int, int, int, int) = nullptr;
    void (*matrixMode)(unsigned) = nullptr;
    void (*loadMatrixd)(const double*) = nullptr;
    void (*enable)(unsigned) = nullptr;
    void (*disable)(unsigned) = nullptr;
    void (*blendFunc)(unsigned, unsigned) = nullptr;
    void (*genTextures)(int, unsigned*) = nullptr;
    void (*bindTexture)(unsigned, unsigned) = nullptr;
    void (*texImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*) = nullptr;
    void (*texParameteri)(unsigned, unsigned, int) = nullptr;
    void (*lineWidth)(float) = nullptr;
    void (*shadeModel)(unsigned) = nullptr;
    void (*enableClientState)(unsigned) = nullptr;
    void (*disableClientState)(unsigned) = nullptr;
    void (*vertexPointer)(int, unsigned, int, const void*) = nullptr;
    void (*colorPointer)(int, unsigned, int, const void*) = nullptr;
    void (*texCoordPointer)(int, unsigned, int, const void*) = nullptr;
    void (*drawArrays)(unsigned, int, int) = nullptr;
    void (*clearColor)(float, float, float, float) = nullptr;
    void (*clear)(unsigned) = nullptr;
    void (*finish)() = nullptr;

private:
    OffscreenGl()
    {
        // One rasteriser thread, like ours.
        setenv("LP_NUM_THREADS", "0", 0);
        const struct
        {
            void* slot;
            const char* name;
        } functions[] = {
            {&viewport, "glViewport"},
            {&matrixMode, "glMatrixMode"},
            {&loadMatrixd, "glLoadMatrixd"},
            {&enable, "glEnable"},
            {&disable, "glDisable"},
            {&blendFunc, "glBlendFunc"},
            {&genTextures, "glGenTextures"},
            {&bindTexture, "glBindTexture"},
            {&texImage2D, "glTexImage2D"},
            {&texParameteri, "glTexParameteri"},
            {&lineWidth, "glLineWidth"},
            {&shadeModel, "glShadeModel"},
            {&enableClientState, "glEnableClientState"},
            {&disableClientState, "glDisableClientState"},
            {&vertexPointer, "glVertexPointer"},
            {&colorPointer, "glColorPointer"},
            {&texCoordPointer, "glTexCoordPointer"},
            {&drawArrays, "glDrawArrays"},
            {&clearColor, "glClearColor"},
            {&clear, "glClear"},
            {&finish, "glFinish"},
        };
        for (const auto& f : functions)
        {
            void* symbol = nullptr;
            if (!osmesa::Load(symbol, f.name))
                return;
            std::memcpy(f.slot, &symbol, sizeof symbol);
        }
        constexpr unsigned kRgb565 = 0x5;
        constexpr unsigned kUnsignedShort565 = 0x8363;
        m_context = osmesa::MakeCurrent(kRgb565, m_pixels.data(), kUnsignedShort565, kWidth, kHeight);
    }

    void* m_context = nullptr;
    std::vector<uint16_t> m_pixels = std::vector<uint16_t>(kWidth * kHeight);
};

// The recorded stream in Mesa: textures uploaded once, then per frame a
// clear and one glDrawArrays per primitive with its state.
void BM_OSMesaMapFrame(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    OffscreenGl& gl = OffscreenGl::Get();
    const auto found = g_streams.find(kind);
    if (!gl.Ready() || found == g_streams.end() || found->second.primitives.empty())
    {
        state.SkipWithError("Mesa's off-screen library or the recorded frame is not available");
        return;
    }
    const Stream& s = found->second;
    std::map<uint32_t, unsigned> names;
    for (const auto& [id, texture] : s.textures)
    {
        if (texture.rgba.empty())
            continue;
        unsigned name = 0;
        gl.genTextures(1, &name);
        gl.bindTexture(kGlTexture2D, name);
        gl.texImage2D(kGlTexture2D, 0, static_cast<int>(kGlRgba), texture.width, texture.height, 0, kGlRgba,
                      kGlUnsignedByte, texture.rgba.data());
        gl.texParameteri(kGlTexture2D, 0x2800, 0x2601);   // linear magnification
        gl.texParameteri(kGlTexture2D, 0x2801, 0x2601);   // linear minification, no mipmaps
        names[id] = name;
    }
    gl.viewport(0, 0, kWidth, kHeight);
    gl.disable(kGlDither);
    gl.shadeModel(kGlSmooth);
    gl.enableClientState(kGlVertexArray);
    gl.enableClientState(kGlColorArray);
    gl.enableClientState(kGlTexCoordArray);
    gl.vertexPointer(4, kGlFloat, sizeof(StreamVertex), s.vertices.data()->xyzw);
    gl.colorPointer(4, kGlFloat, sizeof(StreamVertex), s.vertices.data()->rgba);
    gl.texCoordPointer(2, kGlFloat, sizeof(StreamVertex), s.vertices.data()->st);
    gl.clearColor(s.clearColour[0], s.clearColour[1], s.clearColour[2], 1.0f);

    const auto drawFrame = [&] {
        gl.clear(kGlColorBufferBit);
        uint32_t matrices = UINT32_MAX, texture = UINT32_MAX;
        int blend = -1;
        uint32_t src = 0, dst = 0;
        float width = 0;
        for (const StreamPrimitive& p : s.primitives)
        {
            if (p.matrices != matrices)
            {
                matrices = p.matrices;
                gl.matrixMode(kGlProjection);
                gl.loadMatrixd(s.matrices[matrices].data() + 16);
                gl.matrixMode(kGlModelview);
                gl.loadMatrixd(s.matrices[matrices].data());
            }
            if (p.texture != texture)
            {
                texture = p.texture;
                const auto name = names.find(texture);
                if (texture && name != names.end())
                {
                    gl.enable(kGlTexture2D);
                    gl.bindTexture(kGlTexture2D, name->second);
                }
                else
                    gl.disable(kGlTexture2D);
            }
            if (p.blend != blend || p.blendSrc != src || p.blendDst != dst)
            {
                blend = p.blend;
                src = p.blendSrc;
                dst = p.blendDst;
                if (blend)
                    gl.enable(kGlBlend);
                else
                    gl.disable(kGlBlend);
                gl.blendFunc(src, dst);
            }
            if (p.lineWidth != width)
            {
                width = p.lineWidth;
                gl.lineWidth(width);
            }
            gl.drawArrays(p.mode, static_cast<int>(p.first), static_cast<int>(p.count));
        }
        gl.finish();
    };
    drawFrame();
    const double since = ThreadSeconds();
    for (auto _ : state)
        drawFrame();
    const double mesaSeconds = (ThreadSeconds() - since) / static_cast<double>(state.iterations());
    gl.disableClientState(kGlTexCoordArray);
    gl.disableClientState(kGlColorArray);
    gl.disableClientState(kGlVertexArray);
    gl.disable(kGlTexture2D);
    state.SetLabel(kFrameNames[kind]);
    const auto sgl = g_sglSeconds.find(kind);
    if (sgl != g_sglSeconds.end() && mesaSeconds > 0)
        state.counters["sgl/osmesa"] = sgl->second / mesaSeconds;
}

// ---- instructions --------------------------------------------------------------

constexpr int kCallgrindFrames = 3;
constexpr const char* kPassPrefix = "--callgrind-frame=";
const std::string kPassFlags[] = {std::string(kPassPrefix) + "0", std::string(kPassPrefix) + "1",
                                  std::string(kPassPrefix) + "2"};

int RunCallgrindPass(int kind)
{
    CityFrame frame(static_cast<FrameKind>(kind));
    if (!frame.ready)
        return 1;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kCallgrindFrames; ++i)
        frame.Draw();
    CALLGRIND_TOGGLE_COLLECT;
    benchmark::DoNotOptimize(frame.pixels.data());
    return 0;
}

void BM_FrameInstructions(benchmark::State& state)
{
    const auto kind = static_cast<size_t>(state.range(0));
    const uint64_t instructions = MeasureInstructions(state, kPassFlags[kind].c_str());
    state.SetLabel(kFrameNames[kind]);
    if (instructions == 0)
        return;
    state.counters["Minstr/frame"] = static_cast<double>(instructions) / kCallgrindFrames / 1e6;
}

// Each frame here, then at once in Mesa; then the instruction counts.
const bool g_registered = [] {
    for (int kind : {kFull2D, kFull3D, kReduced2D})
    {
        benchmark::RegisterBenchmark("BM_MapFrame", BM_MapFrame)
            ->ArgName("frame")
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("BM_OSMesaMapFrame", BM_OSMesaMapFrame)
            ->ArgName("frame")
            ->Arg(kind)
            ->Unit(benchmark::kMillisecond);
    }
    for (int kind : {kFull2D, kFull3D, kReduced2D})
        benchmark::RegisterBenchmark("BM_FrameInstructions", BM_FrameInstructions)
            ->ArgName("frame")
            ->Arg(kind)
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    return true;
}();
} // namespace

int main(int argc, char** argv)
{
    const size_t prefix = std::strlen(kPassPrefix);
    if (argc == 2 && std::strncmp(argv[1], kPassPrefix, prefix) == 0)
        return RunCallgrindPass(std::atoi(argv[1] + prefix));
    return RunBenchmarks(argc, argv);
}
