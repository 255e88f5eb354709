// Rasterised fonts over FreeType. LoadFont maps a face name and style to one
// of the program's ".fnt" files in the virtual file system and keeps one
// CFont per file for the whole run. A CFont opens its file through a stream
// that unscrambles the bytes as FreeType reads them, picks the character size
// for a requested pixel height, and hands out glyphs from a cache of the 256
// most recently used, stored at 4 bits per pixel.
//
// Calling rule: before using a font at a pixel height, call UseHeight with
// it. Several users may share one font at different heights; the glyph cache
// keeps their glyphs apart by height.
//
// Threads: fonts may be used from any thread (the map scene's generator
// measures and draws labels beside the GUI). The font table has a lock, each
// font has its own re-entrant lock around its face and caches, and the height
// chosen with UseHeight, like the last glyph's metrics, belongs to the calling
// thread: two threads at different heights do not disturb each other. The
// bitmap handed to a glyph callback lives in a scratch buffer of the calling
// thread and is valid until that thread's next GetGlyph with a callback.
//
// Files: "/vlq1{,b,i,bi}.fnt" for every face but Tahoma, "/vlq2{,b}.fnt" for
// "tahoma" / "Tahoma": DejaVu Sans scrambled by `fontpack` (font_format.h holds
// the scramble table and FontFilePath, shared with tools/fontpack; the kit step
// scripts/kit.d/20-fonts; the italic files hold the upright faces, since
// fonts-dejavu-core has no oblique). The kit carries them at the top of the
// text pack "app/loc.fpak", mounted at "/". Reads stay inside the file. Direct
// FreeType use of a face holds LockFace.
#pragma once

#include "core/fsys.h"
#include "core/lru_map.h"
#include "core/str.h"
#include "core/types.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <mutex>
#include <thread>
#include <vector>

// Called with a glyph's 8-bit coverage bitmap (rows of pitch bytes), its left
// bearing and the distance from the top of the line box to its first row.
using GlyphCallback = void (*)(const FT_Bitmap& bitmap, i32 left, i32 top, void* context);

// 8-bit coverage to 4 bits per pixel and back. Pixel i goes to the low nibble
// of byte i / 2 when i is even, the high nibble when odd; a grey value g packs
// to min(g + 8, 255) >> 4 and a nibble v unpacks to v x 17.
std::vector<u8> PackGlyphBitmap(const u8* grey, size_t count);
// Writes packed.size() x 2 bytes.
void UnpackGlyphBitmap(const std::vector<u8>& packed, u8* out);

// Rendered glyphs keyed by (requested height, glyph index), most recently used
// first; inserting beyond the capacity drops the least recently used.
class CGlyphCache
{
public:
    static constexpr size_t kCapacity = 256;

    struct Key
    {
        i32 height = 0;
        u32 index = 0;
        bool operator<(const Key& o) const { return height != o.height ? height < o.height : index < o.index; }
        bool operator==(const Key& o) const = default;
    };
    struct Entry
    {
        Key key;
        i32 left = 0;
        i32 top = 0;
        i32 advanceX = 0; // 26.6 pixels
        i32 advanceY = 0;
        FT_Bitmap bitmap{}; // as rendered; buffer points at the unpacked pixels while handed out
        std::vector<u8> packed;
    };

    // The entry, moved to the front; null when absent.
    Entry* Find(const Key& key);
    // Puts the entry at the front (replacing one of the same key) and drops the
    // least recently used beyond the capacity.
    Entry& Insert(Entry entry);
    bool Contains(const Key& key) const { return m_entries.Contains(key); }
    size_t Size() const { return m_entries.Size(); }
    // Keys from most to least recently used.
    std::vector<Key> Order() const;

private:
    LruMap<Key, Entry> m_entries{kCapacity};
};

class CFont
{
public:
    // Opens face 0 of the file through the unscrambling stream. Without a
    // file, or when FreeType refuses it, the font has no face: it has no
    // glyphs and measures 0.
    explicit CFont(const fsys::CFileRef& file);
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // The calling rule: sets the font up for a pixel height unless it is
    // already set up for it.
    void UseHeight(i32 height);
    // The largest character size whose scaled bounding box is at most height
    // pixels high (at least 1), made the face's size.
    i32 SetPixelSize(i32 height);
    // Renders or fetches one glyph; false when the face lacks the character
    // or the glyph does not render. The callback, when given, gets the
    // glyph's 8-bit bitmap.
    bool GetGlyph(u32 character, i32* advanceX, i32* advanceY, GlyphCallback callback, void* context);
    // Width in whole pixels (truncated) of the text; each advance is divided
    // by the 16.16 scale (a scale of 0 or below counts as 1.0).
    i32 GetTextWidth(const char16_t* text, i32 scale);
    // For each character, the width of the text up to and including it, each
    // advance rounded up to whole pixels. offsets must hold one value per
    // character of the text.
    void GetCharOffsets(const char16_t* text, i32* offsets);

    bool HasFace() const { return m_face != nullptr; }
    // The FreeType face. A caller that drives FreeType on it directly holds
    // LockFace, which also sizes the face for the calling thread's height.
    FT_Face GetFace() const { return m_face; }
    std::unique_lock<std::recursive_mutex> LockFace();
    // The calling thread's nominal size and requested height (0 until its
    // first UseHeight).
    i32 GetNominalSize() const { return User().nominalSize; }
    i32 GetRequestedHeight() const { return User().requestedHeight; }
    // The last glyph the calling thread asked for.
    i32 GetGlyphLeft() const { return User().glyphLeft; }
    i32 GetGlyphTop() const { return User().glyphTop; }
    i32 GetGlyphWidth() const { return User().glyphWidth; }
    i32 GetGlyphRows() const { return User().glyphRows; }
    // For tests, while no other thread uses the font.
    const CGlyphCache& GetGlyphCache() const { return m_glyphCache; }

private:
    // What one thread has chosen and last seen.
    struct UserState
    {
        std::thread::id thread;
        i32 requestedHeight = 0;
        i32 nominalSize = 0;
        i32 glyphLeft = 0;
        i32 glyphTop = 0;
        i32 glyphWidth = 0;
        i32 glyphRows = 0;
    };

    static unsigned long ReadStream(FT_Stream stream, unsigned long offset, unsigned char* buffer,
                                    unsigned long count);
    static void CloseStream(FT_Stream stream);
    u32 GlyphIndex(u32 character);
    // Sets the nominal size s and returns the bounding box height in 26.6 pixels.
    i64 ScaledBoxHeight(i32 size, i64 boxHeight);
    // The calling thread's state (a copy; all zero before its first use).
    UserState User() const;
    // The calling thread's state, made on first use. Lock held.
    UserState& UserLocked();
    // Gives the face the character size s unless it has it. Lock held.
    void SizeFace(i32 size);

    mutable std::recursive_mutex m_mutex;
    std::vector<UserState> m_users;
    i32 m_faceSize = 0; // the size the face was last set to
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    FT_GlyphSlot m_slot = nullptr;
    FT_StreamRec m_stream{};
    fsys::CFileRef m_file;
    std::map<u32, u32> m_glyphIndices;
    CGlyphCache m_glyphCache;
};

// The font for a face name and style (see FontFilePath), opened through the
// process-wide virtual file system on first use and kept for the run. A
// missing file still gives a font, without a face; it is not tried again.
CFont* LoadFont(const CStr& face, bool bold, bool italic);

// The process-wide FreeType library.
FT_Library FreeTypeLibrary();
