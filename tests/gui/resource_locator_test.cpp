/*
 * Tests how ResourceLocator searches for dialogs, images and sounds, how UnionRect treats empty
 * rectangles, and how ResourceProvider translates text and hands out timers. PackTree mounts small
 * in-memory packs at the paths the locator searches, and the bytes that come back tell which file
 * won. Dialog files are cached, so in those tests the order of loads, suffix changes, removals and
 * cache clears decides the result.
 */
#include "gui/resource_locator.h"

#include "gui/rect.h"
#include "gui/resource_provider.h"
#include "gui/timer.h"

#include "core/fsys.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{
// Mounts one pack per folder ("/skin", "/skins_common", "/splash" ...) into a
// tree of its own, files given as path -> contents.
class PackTree
{
public:
    // Returns void because the ASSERT macros need it. A failed one leaves only Mount, and the
    // calling test runs on.
    void Mount(const char16_t* mountPath, const std::map<std::string, std::string>& files)
    {
        PackWriter pack;
        for (const auto& [path, bytes] : files)
            ASSERT_TRUE(pack.AddFile(path, bytes)) << pack.Error();
        std::vector<uint8_t> image;
        ASSERT_TRUE(pack.Build(image));
        // Drops an earlier pack at this path, so a second Mount replaces the skin instead of
        // adding to it.
        m_fs.Remove(mountPath);
        ASSERT_EQ(m_fs.MountPack(mountPath, new fsys::CMemoryStream(image.data(), image.size())), fsys::PackResult::Ok);
    }
    fsys::CFileSystem& Fs() { return m_fs; }

private:
    fsys::CFileSystem m_fs;
};

// Passes the length along, so a zero byte in the data would not cut the text short.
std::string Text(const CStrA& bytes)
{
    return std::string(bytes.GetData(), bytes.GetLength());
}

// Shows the three answers a callable can give for a special name: return the bytes itself, rewrite
// the name through the reference so that the locator opens another path, or do neither, which
// makes the load fail.
CStrA Special(CStr& name)
{
    if (name == u"$bytes")
        return CStrA("served");
    if (name == u"$7")
        name = u"/skin/img/seven.png";
    return CStrA();
}
} // namespace

// The list runs from most to least preferred: skin, common, splash, and in each the current layout
// before "_n". A file's content is its index, so with first = 2 both skin files are gone and "2",
// the common "_l" file, must be found.
TEST(ResourceLocator, DialogFilesFollowTheFolderAndLayoutOrder)
{
    // Each case removes the file the previous case found.
    const std::vector<std::pair<const char16_t*, std::string>> all = {
        {u"/skin", "dlg/menu_l.sdf"},         {u"/skin", "dlg/menu_n.sdf"},   {u"/skins_common", "dlg/menu_l.sdf"},
        {u"/skins_common", "dlg/menu_n.sdf"}, {u"/splash", "dlg/menu_l.sdf"}, {u"/splash", "dlg/menu_n.sdf"},
    };
    // The last round, with first equal to the size, leaves no file at all and checks the failure.
    for (size_t first = 0; first <= all.size(); ++first)
    {
        PackTree tree;
        // Mounted in a different order from the search, so a locator that followed the mount order
        // would fail.
        for (const char16_t* folder : {u"/skins_common", u"/skin", u"/splash"})
        {
            std::map<std::string, std::string> files;
            // Wrapping one side in CStr compares the text; two bare pointers would compare
            // addresses.
            for (size_t i = first; i < all.size(); ++i)
                if (CStr(all[i].first) == folder)
                    files[all[i].second] = std::to_string(i);
            tree.Mount(folder, files);
        }
        ResourceLocator locator(&tree.Fs());
        locator.SetLayoutSuffix(u"_l");
        // Filled beforehand so that the length check below proves a failed load empties the
        // buffer.
        CStrA bytes("stale");
        SCOPED_TRACE(first);
        if (first == all.size())
        {
            EXPECT_FALSE(locator.LoadDialogFile(u"menu", bytes));
            EXPECT_EQ(bytes.GetLength(), 0u);
            continue;
        }
        ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
        EXPECT_EQ(Text(bytes), std::to_string(first));
    }
}

TEST(ResourceLocator, CachesUnderTheCurrentLayoutUntilForgotten)
{
    PackTree tree;
    tree.Mount(u"/skin", {{"dlg/menu_n.sdf", "first"}});
    ResourceLocator locator(&tree.Fs());
    locator.SetLayoutSuffix(u"_l");
    CStrA bytes;
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    EXPECT_EQ(Text(bytes), "first");

    // A new skin pack is not seen while the cached copy stands.
    tree.Mount(u"/skin", {{"dlg/menu_n.sdf", "second"}});
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    EXPECT_EQ(Text(bytes), "first");
    EXPECT_EQ(locator.CachedFileCount(), 1u);

    // The next load reads the pack again and caches "second", which is what still answers once the
    // pack is removed.
    locator.ForgetCachedFile(u"menu");
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    EXPECT_EQ(Text(bytes), "second");

    // Served from memory with no pack at all.
    tree.Fs().Remove(u"/skin");
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    locator.ClearCache();
    EXPECT_FALSE(locator.LoadDialogFile(u"menu", bytes));
}

TEST(ResourceLocator, NormalLayoutEntryAnswersOtherLayouts)
{
    PackTree tree;
    tree.Mount(u"/skin", {{"dlg/menu_n.sdf", "normal"}});
    ResourceLocator locator(&tree.Fs());
    locator.SetLayoutSuffix(u"_n");
    CStrA bytes;
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    // With the pack gone, only the cache can answer the next load.
    tree.Fs().Remove(u"/skin");
    // Without a cache clear, the "_n" entry still answers after a suffix change.
    locator.SetLayoutSuffix(u"_w");
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    EXPECT_EQ(Text(bytes), "normal");
}

// A file of zero bytes counts as missing, so the search moves on from the skin to the common
// folder.
TEST(ResourceLocator, EmptyDialogFileAndEmptyNameAreNotFound)
{
    PackTree tree;
    tree.Mount(u"/skin", {{"dlg/menu_n.sdf", ""}});
    // "dlg/_n.sdf" is the path an empty name would build, so the last check shows that the name
    // itself is refused, not that a file is lacking.
    tree.Mount(u"/skins_common", {{"dlg/menu_n.sdf", "skin"}, {"dlg/_n.sdf", "nameless"}});
    ResourceLocator locator(&tree.Fs());
    locator.SetLayoutSuffix(u"_n");
    CStrA bytes;
    ASSERT_TRUE(locator.LoadDialogFile(u"menu", bytes));
    EXPECT_EQ(Text(bytes), "skin");
    EXPECT_FALSE(locator.LoadDialogFile(u"", bytes));
}

// Together the cases fix the order: API file in the skin, API file in the common folder, PNG in
// the skin, API file in splash. A skin PNG therefore loses to a common API image but beats one
// from splash.
TEST(ResourceLocator, ImagesFollowTheFolderOrder)
{
    const std::string api20 = "API" + std::string(17, 'x');
    struct Case
    {
        std::map<std::string, std::string> skin, common, splash;
        std::string expect; // "" when not found
    };
    const Case cases[] = {
        {{{"img/a.api", "API-skin-api-------"}, {"img/a.png", "png"}},
         {{"img/a.api", api20}},
         {},
         "API-skin-api-------"},
        {{{"img/a.png", "png"}}, {{"img/a.api", "API-common---------"}}, {}, "API-common---------"},
        {{{"img/a.png", "png"}}, {}, {{"img/a.api", "API-splash---------"}}, "png"},
        {{}, {}, {{"img/a.api", "API-splash---------"}}, "API-splash---------"},
        {{}, {{"img/a.png", "png"}}, {{"img/a.png", "png"}}, ""}, // PNG only in the current skin
        {{{"img/a.api", ""}}, {{"img/a.api", "API-common---------"}}, {}, "API-common---------"},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        PackTree tree;
        tree.Mount(u"/skin", c.skin);
        tree.Mount(u"/skins_common", c.common);
        tree.Mount(u"/splash", c.splash);
        ResourceLocator locator(&tree.Fs());
        CStrA bytes;
        EXPECT_EQ(locator.LoadImageFile(u"a", bytes), !c.expect.empty());
        EXPECT_EQ(Text(bytes), c.expect);
    }
}

// The size limit holds only for files that start with "API". The PNG comes back with all its 48
// bytes although 12 were asked for, so a caller can't count on the limit, nor on getting that many
// bytes.
TEST(ResourceLocator, ImageHeadIsShortOnlyForApiImages)
{
    PackTree tree;
    const std::string png = "\x89PNG\r\n\x1a\n" + std::string(40, 'p');
    const std::string api = "API" + std::string(40, 'a');
    tree.Mount(u"/skin", {{"img/photo.png", png},
                          {"img/big.api", api},
                          {"img/tiny.api", "API12345"},
                          {"img/fake.api", "XYZ" + std::string(20, 'f')}});
    ResourceLocator locator(&tree.Fs());
    struct Case
    {
        const char16_t* name;
        std::string expect;
    };
    const Case cases[] = {
        {u"photo", png},
        {u"big", api.substr(0, 12)},
        {u"tiny", "API12345"},                   // shorter than a head: the whole file
        {u"fake", "XYZ" + std::string(20, 'f')}, // no "API": the whole file
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.name));
        CStrA bytes;
        EXPECT_TRUE(locator.LoadImageHead(c.name, bytes, 12));
        EXPECT_EQ(Text(bytes), c.expect);
    }
    // The old content must be gone after a miss, as with dialog files.
    CStrA bytes("x");
    EXPECT_FALSE(locator.LoadImageHead(u"missing", bytes, 12));
    EXPECT_EQ(bytes.GetLength(), 0u);
    EXPECT_FALSE(locator.LoadImageFile(u"", bytes));
}

TEST(ResourceLocator, SpecialNamesAskTheSignalFirst)
{
    PackTree tree;
    tree.Mount(u"/skin", {{"img/seven.png", "seven"}});
    tree.Mount(u"/loose", {{"$plain", "as a path"}});
    // The link makes the bare name "$plain" a path that can be opened, without any skin folder or
    // extension.
    tree.Fs().AddLink(u"$plain", u"/loose/$plain");
    ResourceLocator locator(&tree.Fs());
    CStrA bytes;
    // No callable: the name is opened as a path, "$" included.
    EXPECT_TRUE(locator.LoadImageFile(u"$plain", bytes));
    EXPECT_EQ(Text(bytes), "as a path");

    CConnectionPtr connection(CSignal::Connect(locator.m_onSpecialName, MakeFunctionDelegate(&Special)));
    EXPECT_TRUE(locator.LoadImageFile(u"$bytes", bytes));
    EXPECT_EQ(Text(bytes), "served");
    // The callable turns "$7" into the full path of seven.png and returns no bytes, so the locator
    // reads that file. Heads take the same route as whole images.
    EXPECT_TRUE(locator.LoadImageHead(u"$7", bytes, 12));
    EXPECT_EQ(Text(bytes), "seven");
    EXPECT_FALSE(locator.LoadImageFile(u"$nothing", bytes));
}

TEST(ResourceLocator, SoundsComeFromTheSpeakerThenTheCommonFolder)
{
    PackTree tree;
    tree.Mount(u"/voice", {{"snd/left.adpcm", "speaker"}, {"snd/empty.adpcm", ""}});
    tree.Mount(u"/uni", {{"left.adpcm", "uni-left"}, {"beep.adpcm", "uni-beep"}, {"empty.adpcm", "uni-empty"}});
    // The links stand for the two folders searched: "spx" for the speaker's sounds, "spxUNI" for
    // the common ones.
    tree.Fs().AddLink(u"spx", u"/voice/snd");
    tree.Fs().AddLink(u"spxUNI", u"/uni");
    ResourceLocator locator(&tree.Fs());
    struct Case
    {
        const char16_t* name;
        std::string expect;
    };
    // "left" is in both folders and the speaker's wins. The speaker's "empty" has no bytes, so the
    // common one is used.
    const Case cases[] = {
        {u"left", "speaker"}, {u"beep", "uni-beep"}, {u"empty", "uni-empty"}, {u"none", ""}, {u"", ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.name));
        // A sound that isn't found gives an empty reference, which is why ReadAll runs only after
        // the IsEmpty check.
        const fsys::CFileRef file = locator.OpenSound(c.name);
        EXPECT_EQ(file.IsEmpty(), c.expect.empty());
        CStrA bytes;
        if (!file.IsEmpty())
            file.ReadAll(bytes);
        EXPECT_EQ(Text(bytes), c.expect);
    }
}

// Zero width and inverted edges both count as empty. Empties must be dropped before taking the
// outer edges: a plain minimum and maximum of {0, 0, 0, 0} and {1, 2, 3, 4} would give {0, 0, 3,
// 4}.
TEST(UnionRect, EmptyRectanglesCountAsAbsent)
{
    struct Case
    {
        CRect a, b, expect;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 8}, {0, 0, 20, 10}},
        {{0, 0, 0, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {{1, 2, 3, 4}, {5, 5, 5, 9}, {1, 2, 3, 4}},
        {{9, 9, 1, 1}, {5, 5, 5, 9}, {5, 5, 5, 9}}, // both empty: b
        {{-5, -5, 0, 0}, {10, 10, 12, 12}, {-5, -5, 12, 12}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnionRect(c.a, c.b), c.expect);
}

namespace
{
// Translation callables edit the text in place, so each one works on what the one before it left.
void Bracket(CStr& text)
{
    text = u"[" + text + u"]";
}

void Shout(CStr& text)
{
    text.MakeUpper();
}
} // namespace

TEST(ResourceProvider, TranslationRunsEveryCallableInOrder)
{
    ResourceProvider provider;
    // With nothing connected, the text comes back unchanged.
    EXPECT_EQ(provider.TranslateText(u"dlg_ok"), CStr(u"dlg_ok"));
    CConnectionPtr first(CSignal::Connect(provider.m_onTranslateText, MakeFunctionDelegate(&Bracket)));
    CConnectionPtr second(CSignal::Connect(provider.m_onTranslateText, MakeFunctionDelegate(&Shout)));
    const CStr original(u"dlg_ok");
    // The brackets and the capitals both appear, so neither callable's edit replaces the other's.
    EXPECT_EQ(provider.TranslateText(original), CStr(u"[DLG_OK]"));
    EXPECT_EQ(original, CStr(u"dlg_ok")); // the caller's text stays as it was

    EXPECT_EQ(provider.GetDpi(), 96);
    provider.SetDpi(192);
    EXPECT_EQ(provider.GetDpi(), 192);
    EXPECT_EQ(&ResourceProvider::Instance(), &ResourceProvider::Instance());

    CTimer* timer = provider.CreateTimer();
    ASSERT_NE(timer, nullptr);
    // The caller gets the timer with a single reference and has to release it.
    EXPECT_EQ(timer->GetReferences(), 1);
    timer->Release();
}
