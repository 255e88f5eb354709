/*
 * Turns characters into coverage bitmaps and text widths through FreeType. LoadFont finds or
 * creates the font for a file path; UseHeight then settles the calling thread's character size,
 * and GetGlyph renders at that size or answers from the cache. Both measuring methods go through
 * GetGlyph, so measuring a text also fills the cache for drawing it. FreeType keeps a single
 * current size per face, so the size is set again under the font's lock before a glyph is loaded.
 * The lock is re-entrant because these methods call each other while holding it.
 */
#include "gui/font.h"

#include "gui/font_format.h"

#include FT_BITMAP_H

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
// The FreeType library and the font table live from first use to exit.
// Fonts are deleted before the library is released.
struct FontSystem
{
    FT_Library library = nullptr;
    std::mutex tableLock; // the font table
    std::map<CStr, CFont*> fonts;

    FontSystem()
    {
        if (FT_Init_FreeType(&library) != 0)
            library = nullptr;
    }
    ~FontSystem()
    {
        for (auto& entry : fonts)
            delete entry.second;
        fonts.clear();
        if (library)
            FT_Done_FreeType(library);
    }
};

FontSystem& Fonts()
{
    // Built on the first call, which C++ makes thread-safe. If FreeType fails to start, the
    // library stays null and fonts are created without a face.
    static FontSystem system;
    return system;
}

// FreeType lets faces of one library be used on different threads, but
// making and freeing faces changes the library: those calls take this lock.
constinit std::mutex g_libraryLock;

// The unpacked bitmap handed to glyph callbacks, one per thread.
thread_local std::vector<u8> t_glyphScratch;

constexpr i32 kMaxCharSize = 65535;
constexpr i32 kUnitScale = 0x10000;

i32 ClampToI32(i64 v)
{
    return static_cast<i32>(std::clamp<i64>(v, INT_MIN, INT_MAX));
}

// The rendered bitmap as top-down rows of 8-bit coverage. Outlines render to
// that directly; embedded bitmaps of other depths are converted, so readers
// can always take one byte per pixel. False when the bitmap cannot be read.
bool CopyAsGrey(FT_Library library, const FT_Bitmap& in, FT_Bitmap& out, std::vector<u8>& pixels)
{
    out = in;
    // The source pixels belong to the glyph slot and are overwritten by the next load, so the
    // copied descriptor must not keep pointing at them. GetGlyph sets the buffer when it hands the
    // bitmap out.
    out.buffer = nullptr;
    const u32 rows = in.rows;
    // A blank glyph such as a space has no pixels but still succeeds, so its advance can be cached
    // and counted.
    if (rows == 0 || in.width == 0)
    {
        out.pitch = std::abs(in.pitch);
        pixels.clear();
        return true;
    }
    if (in.pixel_mode == FT_PIXEL_MODE_GRAY || in.pixel_mode == FT_PIXEL_MODE_LCD)
    {
        const u32 pitch = static_cast<u32>(std::abs(in.pitch));
        pixels.resize(static_cast<size_t>(rows) * pitch);
        for (u32 r = 0; r < rows; ++r)
        {
            // A negative pitch stores the rows bottom-up.
            const u32 source = in.pitch >= 0 ? r : rows - 1 - r;
            std::memcpy(&pixels[static_cast<size_t>(r) * pitch], in.buffer + static_cast<size_t>(source) * pitch,
                        pitch);
        }
        out.pitch = static_cast<int>(pitch);
        return true;
    }
    FT_Bitmap converted;
    FT_Bitmap_Init(&converted);
    // Alignment 1 leaves no padding, so each row is exactly one byte per pixel.
    if (FT_Bitmap_Convert(library, &in, &converted, 1) != 0)
    {
        FT_Bitmap_Done(library, &converted);
        return false;
    }
    const u32 pitch = static_cast<u32>(std::abs(converted.pitch));
    // Converted pixels run from 0 to num_grays - 1 and are stretched to 0..255. With 4 levels a
    // value of 2 becomes 2 * 255 / 3 = 170; with 2 levels a set pixel becomes 255.
    const int levels = converted.num_grays > 1 ? converted.num_grays - 1 : 1;
    pixels.resize(static_cast<size_t>(converted.rows) * pitch);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<u8>(std::min(255, converted.buffer[i] * 255 / levels));
    out.rows = converted.rows;
    out.width = converted.width;
    out.pitch = static_cast<int>(pitch);
    out.num_grays = 256;
    out.pixel_mode = FT_PIXEL_MODE_GRAY;
    FT_Bitmap_Done(library, &converted);
    return true;
}
} // namespace

FT_Library FreeTypeLibrary()
{
    return Fonts().library;
}

CStr FontFilePath(const CStr& face, bool bold, bool italic)
{
    // Tahoma in bold italic gives "/vlq2b.fnt" and in italic alone "/vlq2.fnt"; another face in
    // bold italic gives "/vlq1bi.fnt".
    const bool tahoma = face == u"tahoma" || face == u"Tahoma";
    CStr path(tahoma ? u"/vlq2" : u"/vlq1");
    // The Tahoma base has an upright and a bold file only.
    if (bold)
        path += (italic && !tahoma) ? u"bi" : u"b";
    else if (italic && !tahoma)
        path += u"i";
    path += u".fnt";
    return path;
}

std::vector<u8> PackGlyphBitmap(const u8* grey, size_t count)
{
    // An odd count rounds up, leaving the last high nibble 0. Unpacking then writes one byte more
    // than was packed, so buffers are sized from the packed length.
    std::vector<u8> packed((count + 1) / 2, 0);
    for (size_t i = 0; i < count; ++i)
    {
        // Adding 8 rounds to the nearest step: 100 becomes 108 >> 4 = 6, which unpacks to 102. The
        // cap keeps 250 + 8 within four bits, giving 15.
        const u8 v = static_cast<u8>(std::min(grey[i] + 8, 255) >> 4);
        packed[i / 2] |= (i & 1) ? static_cast<u8>(v << 4) : v;
    }
    return packed;
}

void UnpackGlyphBitmap(const std::vector<u8>& packed, u8* out)
{
    for (size_t i = 0; i < packed.size(); ++i)
    {
        out[2 * i] = static_cast<u8>((packed[i] & 15) * 17);
        out[2 * i + 1] = static_cast<u8>((packed[i] >> 4) * 17);
    }
}

// ---- CGlyphCache

CGlyphCache::Entry* CGlyphCache::Find(const Key& key)
{
    return m_entries.Find(key);
}

CGlyphCache::Entry& CGlyphCache::Insert(Entry entry)
{
    const Key key = entry.key;
    return m_entries.Insert(key, std::move(entry));
}

std::vector<CGlyphCache::Key> CGlyphCache::Order() const
{
    std::vector<Key> keys;
    keys.reserve(m_entries.Size());
    m_entries.ForEach([&](const Key& key, const Entry&) { keys.push_back(key); });
    return keys;
}

// ---- CFont

CFont::CFont(const fsys::CFileRef& file) : m_library(FreeTypeLibrary()), m_file(file)
{
    // With no memory base, FreeType fetches its data through ReadStream, which finds the font
    // again through the descriptor. The face keeps using this stream record, so the font must stay
    // at its address while the face is open.
    m_stream.base = nullptr;
    m_stream.size = file.GetSize();
    m_stream.pos = 0;
    m_stream.descriptor.pointer = this;
    m_stream.read = &CFont::ReadStream;
    m_stream.close = &CFont::CloseStream;
    if (file.IsEmpty() || !m_library)
        return;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = &m_stream;
    std::lock_guard<std::mutex> library(g_libraryLock);
    if (FT_Open_Face(m_library, &args, 0, &m_face) != 0)
    {
        m_face = nullptr;
        return;
    }
    // The slot belongs to the face and is reused: each FT_Load_Glyph replaces its contents.
    m_slot = m_face->glyph;
}

CFont::~CFont()
{
    if (!m_face)
        return;
    // FT_Done_Face closes the stream as well, so it has to run here, while m_stream and m_file
    // still exist.
    std::lock_guard<std::mutex> library(g_libraryLock);
    FT_Done_Face(m_face);
}

CFont::UserState CFont::User() const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const std::thread::id self = std::this_thread::get_id();
    for (const UserState& user : m_users)
    {
        if (user.thread == self)
            return user;
    }
    return UserState{};
}

// The reference points into a vector that grows when another thread first uses the font, so it
// must not be kept after the lock is released.
CFont::UserState& CFont::UserLocked()
{
    const std::thread::id self = std::this_thread::get_id();
    for (UserState& user : m_users)
    {
        if (user.thread == self)
            return user;
    }
    UserState& user = m_users.emplace_back();
    user.thread = self;
    return user;
}

void CFont::SizeFace(i32 size)
{
    // A size of 0 means the thread has not chosen a height yet; the face then keeps whatever size
    // it has.
    if (!m_face || size <= 0 || size == m_faceSize)
        return;
    FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(size));
    m_faceSize = size;
}

std::unique_lock<std::recursive_mutex> CFont::LockFace()
{
    // The lock moves to the caller, who keeps it for as long as the face is used directly. The
    // same thread can still call this font's methods meanwhile.
    std::unique_lock<std::recursive_mutex> lock(m_mutex);
    SizeFace(UserLocked().nominalSize);
    return lock;
}

unsigned long CFont::ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
{
    const CFont* font = static_cast<const CFont*>(stream->descriptor.pointer);
    if (!font)
        return 0;
    const fsys::CFileRef& file = font->m_file;
    fsys::CStream* source = file.GetStream();
    if (!source || offset >= file.GetSize())
        return 0;
    // Clips the read to the rest of the file: at offset 900 of 1000 bytes, a request for 200
    // yields 100. The position adds the file's own start within its source stream and must fit the
    // 32 bits ReadAt takes.
    const u64 n = std::min<u64>(count, file.GetSize() - offset);
    const u64 position = static_cast<u64>(file.GetOffset()) + offset;
    // Nothing to read for a seek (count 0); a read needs somewhere to go.
    if (n == 0 || !buffer || position + n > 0xFFFFFFFFull)
        return 0;
    const u32 got = source->ReadAt(buffer, static_cast<u32>(position), static_cast<u32>(n));
    const u32 kept = std::min<u32>(got, static_cast<u32>(n));
    // Takes the offset within the font file, not the position in the source stream, so the result
    // does not depend on where the file is stored.
    ScrambleFontBytes(buffer, kept, offset);
    return kept;
}

void CFont::CloseStream(FT_Stream)
{
    // The file reference is the font's and lives as long as the font.
}

void CFont::UseHeight(i32 height)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    UserState& user = UserLocked();
    if (height == user.requestedHeight)
    {
        // Another thread may have sized the face meanwhile; direct users of
        // the face expect this thread's size.
        SizeFace(user.nominalSize);
        return;
    }
    // The search for the size runs once per change of height; later calls with the same height
    // reuse nominalSize.
    user.requestedHeight = height;
    user.nominalSize = SetPixelSize(height);
}

i64 CFont::ScaledBoxHeight(i32 size, i64 boxHeight)
{
    FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(size));
    m_faceSize = size;
    // y_scale is a 16.16 factor from font units to 26.6 pixels. The face is left at the size
    // tried, which the search in SetPixelSize relies on.
    return FT_MulFix(static_cast<FT_Long>(boxHeight), m_face->size->metrics.y_scale);
}

i32 CFont::SetPixelSize(i32 height)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_face)
        return 0;
    i64 box = static_cast<i64>(m_face->bbox.yMax) - m_face->bbox.yMin;
    const i64 em = m_face->units_per_EM;
    // A font without a usable bounding box is sized by its em square; one
    // without either (bitmap fonts) gets the height as it is.
    if (box <= 0)
        box = em;
    if (box <= 0 || em <= 0)
    {
        const i32 s = std::clamp<i32>(height, 1, kMaxCharSize);
        FT_Set_Pixel_Sizes(m_face, 0, static_cast<FT_UInt>(s));
        m_faceSize = s;
        return s;
    }
    // A first estimate from the ratio of em to box. With em 2048, box 2400 and height 24 it gives
    // 20, and the target is 1536. Size 20 measures 1500, so the search steps up to 21 (1575),
    // which is too high, and back down to 20. An exact match moves neither loop.
    i32 s = static_cast<i32>(std::clamp<i64>(em * height / box, 1, kMaxCharSize));
    const i64 target = 64 * static_cast<i64>(height);
    i64 m = ScaledBoxHeight(s, box);
    // Step up to the first size whose box reaches the height, then down to
    // the largest that fits; both loops end at the size limits.
    while (m < target && s < kMaxCharSize)
        m = ScaledBoxHeight(++s, box);
    while (m > target && s > 1)
        m = ScaledBoxHeight(--s, box);
    return s;
}

u32 CFont::GlyphIndex(u32 character)
{
    auto it = m_glyphIndices.find(character);
    if (it != m_glyphIndices.end())
        return it->second;
    u32 index = 0;
    if (m_face && m_face->charmap)
        index = FT_Get_Char_Index(m_face, character);
    // Index 0, meaning no glyph, is stored too, so a missing character is looked up in the face
    // just once.
    m_glyphIndices.emplace(character, index);
    return index;
}

bool CFont::GetGlyph(u32 character, i32* advanceX, i32* advanceY, GlyphCallback callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    UserState& user = UserLocked();
    // Cleared before anything can fail, so a failed call reports zero metrics and advances instead
    // of those of the previous glyph.
    user.glyphLeft = user.glyphTop = user.glyphWidth = user.glyphRows = 0;
    if (advanceX)
        *advanceX = 0;
    if (advanceY)
        *advanceY = 0;
    const u32 index = GlyphIndex(character);
    // Also covers a font without a face, whose indices are all 0, so the FreeType calls below have
    // a face to work on.
    if (index == 0)
        return false;
    const CGlyphCache::Key key{user.requestedHeight, index};
    CGlyphCache::Entry* entry = m_glyphCache.Find(key);
    if (!entry)
    {
        // Needed on a miss only: another thread may have left the face at its own size, while a
        // cached glyph no longer depends on the face.
        SizeFace(user.nominalSize);
        if (FT_Load_Glyph(m_face, index, FT_LOAD_DEFAULT) != 0)
            return false;
        if (FT_Render_Glyph(m_slot, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        CGlyphCache::Entry fresh;
        fresh.key = key;
        fresh.left = m_slot->bitmap_left;
        fresh.top = m_slot->bitmap_top;
        fresh.advanceX = ClampToI32(m_slot->advance.x);
        fresh.advanceY = ClampToI32(m_slot->advance.y);
        std::vector<u8> grey;
        // A failure up to this point caches nothing, so the next request tries to render again.
        if (!CopyAsGrey(m_library, m_slot->bitmap, fresh.bitmap, grey))
            return false;
        fresh.packed = PackGlyphBitmap(grey.data(), grey.size());
        entry = &m_glyphCache.Insert(std::move(fresh));
    }
    const i32 nominal = user.nominalSize;
    user.glyphLeft = entry->left;
    // The baseline lies nominal pixels below the top of the line box, and FreeType's top counts
    // upwards from it. Nominal 20 and top 15 put the first row 5 pixels down.
    user.glyphTop = nominal - entry->top;
    user.glyphWidth = static_cast<i32>(entry->bitmap.width);
    user.glyphRows = static_cast<i32>(entry->bitmap.rows);
    // LCD bitmaps hold three bytes per pixel across, so the width is divided to give whole pixels.
    if (entry->bitmap.pixel_mode == FT_PIXEL_MODE_LCD)
        user.glyphWidth /= 3;
    if (advanceX)
        *advanceX = entry->advanceX;
    if (advanceY)
        *advanceY = entry->advanceY;
    if (callback)
    {
        std::vector<u8>& scratch = t_glyphScratch;
        const size_t need = entry->packed.size() * 2;
        // The scratch buffer only grows, so it may be longer than this glyph; readers go by the
        // bitmap's rows and pitch.
        if (scratch.size() < need)
            scratch.resize(need);
        UnpackGlyphBitmap(entry->packed, scratch.data());
        entry->bitmap.buffer = scratch.data();
        // Last: the callback may ask this font for more glyphs.
        callback(entry->bitmap, entry->left, nominal - entry->top, context);
    }
    return true;
}

i32 CFont::GetTextWidth(const char16_t* text, i32 scale)
{
    if (!text || !*text)
        return 0;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (scale <= 0)
        scale = kUnitScale;
    i64 sum = 0;
    for (const char16_t* p = text; *p; ++p)
    {
        i32 advance = 0;
        i32 advanceY = 0;
        if (!GetGlyph(*p, &advance, &advanceY, nullptr, nullptr))
            continue;
        // A scale of 0x20000 halves each advance: 480 (7.5 pixels) counts as 240.
        sum += scale == kUnitScale ? advance : static_cast<i64>(advance) * kUnitScale / scale;
    }
    // Fractions are summed and dropped once at the end: three advances of 7.5 pixels make 22.
    // GetCharOffsets rounds each one up and ends at 24, so the two results are not
    // interchangeable.
    return ClampToI32(sum >> 6);
}

void CFont::GetCharOffsets(const char16_t* text, i32* offsets)
{
    // An empty text writes nothing, so the caller's array keeps its earlier contents.
    if (!text || !*text || !offsets)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    i64 sum = 0;
    for (const char16_t* p = text; *p; ++p, ++offsets)
    {
        i32 advance = 0;
        i32 advanceY = 0;
        if (GetGlyph(*p, &advance, &advanceY, nullptr, nullptr))
            sum += (static_cast<i64>(advance) + 63) >> 6;
        *offsets = ClampToI32(sum);
    }
}

CFont* LoadFont(const CStr& face, bool bold, bool italic)
{
    const CStr path = FontFilePath(face, bold, italic);
    FontSystem& system = Fonts();
    // Held across the search, the opening and the insertion, so two threads asking for the same
    // file cannot create it twice. The table owns the font; callers must not delete it.
    std::lock_guard<std::mutex> lock(system.tableLock);
    std::map<CStr, CFont*>& fonts = system.fonts;
    auto it = fonts.find(path);
    if (it != fonts.end())
        return it->second;
    CFont* font = new CFont(fsys::CFileSystem::Instance().Open(path));
    fonts.emplace(path, font);
    return font;
}
