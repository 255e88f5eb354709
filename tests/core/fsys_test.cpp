/*
 * Exercises the virtual file system from outside: packs are built in memory, mounted, and read
 * back by path. Most tests go the same way: PackOf or a ByteWriter makes the bytes, StreamOf wraps
 * them, MountPack puts the entries into a tree, and ReadText or ChildrenOf looks at the result.
 * Hand-written bytes stand in where a pack has to be malformed. Further tests cover links, real
 * paths, the lifetime of nodes and streams, and readers on several threads. Apart from the last
 * test, which uses the process-wide instance, they work on local CFileSystem objects and share no
 * state.
 */
#include "core/fsys.h"

#include "core/byte_reader.h"
#include "core/pack_format.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"
#include "tools/vqpack/pack_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace fsys;

namespace
{
// A memory stream that tells when it is deleted.
class WatchedStream : public CMemoryStream
{
public:
    // The tests pass temporary vectors here and read the stream after those are gone, so they rely
    // on the base class keeping its own copy of the bytes.
    WatchedStream(const std::vector<uint8_t>& bytes, bool* deleted)
        : CMemoryStream(bytes.data(), bytes.size()), m_deleted(deleted)
    {
    }
    // The flag is set here but not cleared anywhere in the class, so a test that reuses one flag
    // for a second stream has to reset it first.
    ~WatchedStream() override { *m_deleted = true; }

private:
    // Not owned. The flag must outlive the stream, which can live as long as a CFileRef does.
    bool* m_deleted;
};

// A memory stream whose positioned reads come one byte short.
class ShortStream : public CMemoryStream
{
public:
    explicit ShortStream(const std::vector<uint8_t>& bytes)
        : CMemoryStream(bytes.data(), bytes.size())
    {
    }
    u32 ReadAt(void* buffer, u32 offset, u32 count) override
    {
        // A request for 64 bytes delivers 63. Zero is handled apart because count - 1 would wrap
        // to 0xFFFFFFFF.
        return count ? CMemoryStream::ReadAt(buffer, offset, count - 1) : 0;
    }
};

// The caller gets an owning raw pointer and passes it straight to MountPack, which is expected to
// delete it on failure as well.
CStream* StreamOf(const std::vector<uint8_t>& bytes)
{
    return new CMemoryStream(bytes.data(), bytes.size());
}

std::vector<uint8_t> BuildPack(PackWriter& pack)
{
    std::vector<uint8_t> bytes;
    // ASSERT_TRUE needs a function that returns void, so a failed build is reported here and the
    // bytes are still returned.
    EXPECT_TRUE(pack.Build(bytes)) << pack.Error();
    return bytes;
}

// A pack of the given files (path, contents).
std::vector<uint8_t> PackOf(std::initializer_list<std::pair<const char*, const char*>> files)
{
    PackWriter pack;
    // The contents pass through a C string and end at the first NUL. Binary contents have to go to
    // AddFile as a sized std::string, as the round-trip test does.
    for (const auto& [path, contents] : files)
        EXPECT_TRUE(pack.AddFile(path, std::string(contents))) << pack.Error();
    return BuildPack(pack);
}

CStr W(const char* utf8)
{
    return Utf8ToWide(CStrA(utf8));
}

// The contents of a virtual file, or "<missing>".
std::string ReadText(CFileSystem& fs, const char* path)
{
    // The three results keep the failures apart: no file gives "<missing>", a failed read gives
    // "<short>", and an existing file of zero bytes gives "".
    CFileRef ref = fs.Open(W(path));
    if (ref.IsEmpty())
        return "<missing>";
    CStrA bytes;
    if (!ref.ReadAll(bytes))
        return "<short>";
    // The explicit length keeps NUL bytes inside the contents, which the binary round trip needs.
    return std::string(bytes.GetData(), bytes.GetLength());
}

std::set<CStr> ChildrenOf(CFileSystem& fs, const char* path)
{
    // A missing path leaves the set empty, just like an empty folder. Tests that must tell the two
    // apart also call FindNode.
    std::set<CStr> names;
    if (CNodeRef node = fs.FindNode(W(path)))
        node->ListChildren(names);
    return names;
}

void PutEntryName(ByteWriter& w, const std::string& name)
{
    // The length prefix is a single byte, so a name may have at most 255 bytes; 256 would be
    // written as length 0.
    w.PutU8(static_cast<uint8_t>(name.size()));
    w.PutString(name);
}
}

TEST(FileSystem, PackRoundTripAtRootAndAtSubPath)
{
    const std::string empty;
    // The length 5 is needed because the literal starts with a NUL; without it the string would be
    // empty.
    const std::string binary("\0\1\2\3\xFF", 5);
    PackWriter pack;
    ASSERT_TRUE(pack.AddFile("top.txt", std::string("top")));
    ASSERT_TRUE(pack.AddFile("skin/dlg/confirm_n.sdf", binary));
    ASSERT_TRUE(pack.AddFile("skin/img/empty.png", empty));
    // The names hold UTF-8 sequences of two, three and four bytes; the last one needs a surrogate
    // pair in UTF-16. The literal is split before "e/" because the hex escape would otherwise take
    // the "e" as another digit.
    ASSERT_TRUE(pack.AddFile("loc/Stra\xC3\x9F" "e/\xE2\x82\xAC\xF0\x9F\x98\x80.xml", std::string("utf8")));
    ASSERT_TRUE(pack.AddDirectory("skin/nothing"));
    const std::vector<uint8_t> bytes = BuildPack(pack);

    for (const char* mount : {"/", "/a/b"})
    {
        SCOPED_TRACE(mount);
        CFileSystem fs;
        ASSERT_EQ(fs.MountPack(W(mount), StreamOf(bytes)), PackResult::Ok);
        // For the root the base becomes empty, so that "/top.txt" is looked up and not
        // "//top.txt".
        const std::string base = std::string(mount) == "/" ? "" : mount;
        EXPECT_EQ(ReadText(fs, (base + "/top.txt").c_str()), "top");
        EXPECT_EQ(ReadText(fs, (base + "/skin/dlg/confirm_n.sdf").c_str()), binary);
        EXPECT_EQ(ReadText(fs, (base + "/skin/img/empty.png").c_str()), "");
        EXPECT_EQ(ReadText(fs, (base + "/loc/Stra\xC3\x9F" "e/\xE2\x82\xAC\xF0\x9F\x98\x80.xml").c_str()),
                  "utf8");
        EXPECT_EQ(ChildrenOf(fs, (base + "/skin").c_str()),
                  (std::set<CStr>{u"dlg", u"img", u"nothing"}));
        // A folder without entries must survive the round trip as a real node, which the child
        // list of its parent alone does not show.
        CNodeRef folder = fs.FindNode(W((base + "/skin/nothing").c_str()));
        ASSERT_TRUE(folder);
        EXPECT_EQ(folder->GetKind(), NodeKind::Directory);
        EXPECT_EQ(folder->GetChildCount(), 0u);
        // The folder's own name is no file.
        EXPECT_TRUE(fs.Open(W((base + "/skin").c_str())).IsEmpty());
    }
}

TEST(FileSystem, ReadersOfAnEmptyAndAShortHead)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(PackOf({{"empty", ""}, {"abc", "abcdef"}}))),
              PackResult::Ok);
    // The buffer starts with old text, and is refilled with it before later reads, to prove that
    // the readers replace what was there even when they deliver nothing.
    CStrA out("stale");
    CFileRef empty = fs.Open(u"/empty");
    ASSERT_FALSE(empty.IsEmpty());
    EXPECT_TRUE(empty.ReadAll(out));
    EXPECT_EQ(out.GetLength(), 0u);
    out = "stale";
    // A head longer than the file is no failure: the call succeeds with what there is, here 0 of
    // 10 bytes and below 6 of 100.
    EXPECT_TRUE(empty.ReadHead(out, 10));
    EXPECT_EQ(out.GetLength(), 0u);

    CFileRef abc = fs.Open(u"/abc");
    EXPECT_TRUE(abc.ReadHead(out, 4));
    EXPECT_EQ(out, "abcd");
    EXPECT_TRUE(abc.ReadHead(out, 100));
    EXPECT_EQ(out, "abcdef");

    // A reference without a stream differs from an empty file: both clear the output, but here the
    // read returns false.
    CFileRef none;
    out = "stale";
    EXPECT_FALSE(none.ReadAll(out));
    EXPECT_EQ(out.GetLength(), 0u);
    out = "stale";
    EXPECT_FALSE(none.ReadHead(out, 4));
    EXPECT_EQ(out.GetLength(), 0u);
}

TEST(FileSystem, PathFormsAndCase)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(PackOf({{"dir/File.txt", "x"}}))), PackResult::Ok);
    struct Case { const char* path; bool found; };
    const Case cases[] = {
        {"/dir/File.txt", true},
        {"//dir///File.txt", true},
        {"/dir/File.txt/", true},
        {"/dir/file.txt", false},       // case matters
        {"/DIR/File.txt", false},
        {"dir/File.txt", false},        // relative: under /symlinks
        {"/dir/./File.txt", false},     // "." is an ordinary name
        {"/dir\\File.txt", false},
    };
    // A path counts as found when it yields the contents "x"; "<missing>" compares unequal and
    // gives false.
    for (const Case& c : cases)
        EXPECT_EQ(ReadText(fs, c.path) == "x", c.found) << c.path;

    // The root and the empty path.
    CNodeRef root = fs.FindNode(u"/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetKind(), NodeKind::Directory);
    // Compares node addresses, so repeated slashes must lead to the very same root and not to an
    // equal looking node.
    EXPECT_EQ(fs.FindNode(u"///").Get(), root.Get());
    EXPECT_TRUE(fs.Open(u"/").IsEmpty());
    EXPECT_FALSE(fs.FindNode(u""));     // no /symlinks before the first relative link
    fs.AddLink(u"loc", u"/dir");
    // A relative path starts at /symlinks, so the empty path names that folder itself. It exists
    // now because AddLink created it for "loc".
    CNodeRef symlinks = fs.FindNode(u"");
    ASSERT_TRUE(symlinks);
    EXPECT_EQ(symlinks.Get(), fs.FindNode(u"/symlinks").Get());
}

TEST(FileSystem, LinkToTreePathOpensTheTargetsFiles)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/loc", StreamOf(PackOf({{"eng/strings.xml", "<x/>"}}))),
              PackResult::Ok);
    // The link "loc" lives at /symlinks/loc, so it does not collide with the mounted folder /loc
    // that it points to.
    fs.AddLink(u"loc", u"/loc");
    fs.AddLink(u"spx_xml", u"/loc/eng");
    EXPECT_EQ(ReadText(fs, "loc/eng/strings.xml"), "<x/>");
    EXPECT_EQ(ReadText(fs, "spx_xml/strings.xml"), "<x/>");
    EXPECT_EQ(ChildrenOf(fs, "spx_xml"), (std::set<CStr>{u"strings.xml"}));
    // A link to a file opens the file.
    fs.AddLink(u"/direct", u"/loc/eng/strings.xml");
    EXPECT_EQ(ReadText(fs, "/direct"), "<x/>");
    // Creating through a link creates in the target.
    ASSERT_TRUE(fs.MakeDirs(u"spx_xml/new"));
    EXPECT_TRUE(fs.FindNode(u"/loc/eng/new"));
    // A link whose target is missing acts as an empty folder.
    fs.AddLink(u"gone", u"/nowhere");
    // The missing target is not created by a lookup, and MakeDirs below does not create it either.
    EXPECT_FALSE(fs.FindNode(u"gone/x"));
    EXPECT_TRUE(ChildrenOf(fs, "gone").empty());
    EXPECT_FALSE(fs.MakeDirs(u"gone/x"));
}

TEST(FileSystem, LinkLoopsResolveToNothing)
{
    CFileSystem fs;
    fs.AddLink(u"self", u"self");
    // Followed by hand, a/y becomes b/x/y, then a/x/y, then b/x/x/y. The path grows and does not
    // repeat, so looking for a path seen before would not end this loop.
    fs.AddLink(u"a", u"b/x");
    fs.AddLink(u"b", u"a");
    EXPECT_FALSE(fs.FindNode(u"self/x"));
    EXPECT_FALSE(fs.FindNode(u"a/y"));
    EXPECT_TRUE(fs.Open(u"self").IsEmpty());
    EXPECT_FALSE(fs.MakeDirs(u"b/z"));
    EXPECT_EQ(fs.MountPack(u"self", StreamOf(PackOf({{"f", "1"}}))), PackResult::BadMountPoint);
    // There is no result to check; the call just has to come back from the loop.
    fs.Remove(u"self/x");
}

TEST(FileSystem, LinkToOsFolderGivesRealPaths)
{
    CFileSystem fs;
    fs.AddLink(u"app", u"/opt/vq");
    fs.AddLink(u"loc", u"/loc");
    struct Case { const char* path; const char* real; };
    // Nothing is mounted here, so the mapping does not depend on the target existing in the tree.
    // Slashes directly after the link name collapse ("app//a"), while later ones are kept as
    // written ("app/x//y/").
    const Case cases[] = {
        {"app/cvars.bin", "/opt/vq/cvars.bin"},
        {"app/maps/eu/roads.db", "/opt/vq/maps/eu/roads.db"},
        {"app", "/opt/vq"},
        {"app//a", "/opt/vq/a"},
        {"app/x//y/", "/opt/vq/x//y/"},
        {"loc/eng", "/loc/eng"},
        {"unlinked/x", "/symlinks/unlinked/x"},
        {"/abs/y", "/abs/y"},
        {"/", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fs.GetRealPath(W(c.path)), W(c.real)) << c.path;
}

TEST(FileSystem, RealPathNeverLeavesALinkedFolder)
{
    CFileSystem fs;
    fs.AddLink(u"app", u"/opt/vq");
    // A ".." component is refused wherever it stands, even in "app/..", and in absolute paths too.
    // Backslashes count as separators for this check, although the lookup treats them as ordinary
    // characters of a name.
    const char* const refused[] = {
        "app/../etc/passwd",
        "app/maps/../../etc",
        "app/..",
        "/symlinks/app/../x",
        "app/a\\..\\..\\etc",
        "../etc/passwd",
        "/x/../../etc",
    };
    // Refusal is an empty string. The root "/" maps to an empty string as well, so a caller cannot
    // tell these two apart.
    for (const char* path : refused)
        EXPECT_EQ(fs.GetRealPath(W(path)), CStr()) << path;
    // The explicit length 7 carries the NUL into the string. An OS call taking a C string would
    // stop there and see a different path from the one that was checked.
    const char16_t withNul[] = {u'a', u'p', u'p', u'/', u'x', 0, u'y'};
    EXPECT_EQ(fs.GetRealPath(CStr(withNul, 7)), CStr());
    // Dots that do not climb stay allowed.
    EXPECT_EQ(fs.GetRealPath(u"app/.hidden/..x"), CStr(u"/opt/vq/.hidden/..x"));
}

TEST(FileSystem, MountOverlaysReplaceWholeFolders)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(PackOf({{"dir/a", "1"}, {"same", "first"}}))),
              PackResult::Ok);
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(PackOf({{"dir/b", "2"}, {"same", "second"}}))),
              PackResult::Ok);
    // The second pack's "dir" takes the place of the first one; the folders are not merged, so "a"
    // is gone.
    EXPECT_EQ(ChildrenOf(fs, "/dir"), (std::set<CStr>{u"b"}));
    EXPECT_EQ(ReadText(fs, "/same"), "second");

    // Removing the mount point and mounting again gives exactly the new tree.
    ASSERT_EQ(fs.MountPack(u"/splash", StreamOf(PackOf({{"old.png", "o"}}))), PackResult::Ok);
    fs.Remove(u"/splash");
    EXPECT_FALSE(fs.FindNode(u"/splash"));
    ASSERT_EQ(fs.MountPack(u"/splash", StreamOf(PackOf({{"new.png", "n"}}))), PackResult::Ok);
    EXPECT_EQ(ChildrenOf(fs, "/splash"), (std::set<CStr>{u"new.png"}));
}

TEST(FileSystem, LaterEntryOfOneNameWins)
{
    // A file entry is a type byte, a name with its length byte, a 32-bit size and then the data in
    // place. Each of the two here takes 1 + 2 + 4 + 1 = 8 bytes, and the end byte makes 17.
    ByteWriter w;
    w.PutU8(kPackEntryFile);
    PutEntryName(w, "n");
    w.PutU32(1);
    w.PutString("A");
    w.PutU8(kPackEntryFile);
    PutEntryName(w, "n");
    w.PutU32(1);
    w.PutString("B");
    w.PutU8(kPackEntryEnd);
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(w.Bytes())), PackResult::Ok);
    EXPECT_EQ(ReadText(fs, "/n"), "B");
    EXPECT_EQ(ChildrenOf(fs, "/"), (std::set<CStr>{u"n"}));
}

TEST(FileSystem, PackWithoutFilesClosesItsStreamAtOnce)
{
    bool deleted = false;
    CFileSystem fs;
    // The single 0 is the end byte of the top-level list. The listing is empty, so no entry needs
    // the stream afterwards.
    ASSERT_EQ(fs.MountPack(u"/empty", new WatchedStream({0}, &deleted)), PackResult::Ok);
    EXPECT_TRUE(deleted);
    CNodeRef dir = fs.FindNode(u"/empty");
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir->GetChildCount(), 0u);

    // With files, the stream lives as long as an entry or a reference does.
    deleted = false;
    ASSERT_EQ(fs.MountPack(u"/p", new WatchedStream(PackOf({{"f", "data"}}), &deleted)),
              PackResult::Ok);
    CFileRef ref = fs.Open(u"/p/f");
    // This drops the node from the tree, but ref still holds the stream, so the read below must
    // work.
    fs.Remove(u"/p");
    EXPECT_FALSE(deleted);
    CStrA bytes;
    EXPECT_TRUE(ref.ReadAll(bytes));
    EXPECT_EQ(bytes, "data");
    // Assigning an empty reference lets go of the last holder, and the stream must be deleted at
    // that moment.
    ref = CFileRef();
    EXPECT_TRUE(deleted);
}

TEST(FileSystem, MakeDirsCreatesAnEmptyEntry)
{
    CFileSystem fs;
    // The last component becomes a file node without contents, and the components before it become
    // folders.
    CNodeRef node = fs.MakeDirs(u"/cfg/missing.bin");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetKind(), NodeKind::File);
    EXPECT_TRUE(node->GetFileRef().IsEmpty());
    EXPECT_TRUE(fs.FindNode(u"/cfg"));
    // A second call finds the same node; an empty path gives nothing.
    EXPECT_EQ(fs.MakeDirs(u"/cfg/missing.bin").Get(), node.Get());
    EXPECT_FALSE(fs.MakeDirs(u"/"));
}

TEST(FileSystem, CreatingThroughAFileGivesNothing)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(PackOf({{"file", "x"}}))), PackResult::Ok);
    EXPECT_FALSE(fs.GetOrCreateDir(u"/file/sub"));
    EXPECT_FALSE(fs.MakeDirs(u"/file/sub/x"));
    // AddLink reports nothing here; the final check that "/file" still reads "x" shows that the
    // refused link did no damage.
    fs.AddLink(u"/file/link", u"/");
    // A mount needs a folder, so the file itself is refused as a mount point, just like a path
    // below it.
    EXPECT_EQ(fs.MountPack(u"/file", StreamOf(PackOf({{"f", "1"}}))), PackResult::BadMountPoint);
    EXPECT_EQ(fs.MountPack(u"/file/deeper", StreamOf(PackOf({{"f", "1"}}))),
              PackResult::BadMountPoint);
    EXPECT_EQ(ReadText(fs, "/file"), "x");
}

TEST(FileSystem, RefusesMalformedPacksAndChangesNothing)
{
    // Writes the bytes directly, because these cases need listings that are broken on purpose.
    auto pack = [](auto build) {
        ByteWriter w;
        build(w);
        return w.Bytes();
    };
    // Folders inside one another, each holding just the next. The 100000 levels used below would
    // exhaust the stack of a recursive reader that did not stop at its depth limit.
    auto nested = [](int levels) {
        ByteWriter w;
        for (int i = 0; i < levels; i++)
        {
            w.PutU8(kPackEntryDirectory);
            PutEntryName(w, "d");
        }
        // One end byte more than there are folders: nested(2) writes two directory entries and
        // three end bytes, the last closing the top-level list.
        for (int i = 0; i <= levels; i++)
            w.PutU8(kPackEntryEnd);
        return w.Bytes();
    };
    struct Case { const char* what; std::vector<uint8_t> bytes; PackResult result; };
    const Case cases[] = {
        {"empty file", {}, PackResult::Truncated},
        {"no end byte", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "a"); w.PutU32(0); }),
         PackResult::Truncated},
        {"name cut", pack([](ByteWriter& w) { w.PutU8(1); w.PutU8(10); w.PutString("abc"); }),
         PackResult::Truncated},
        {"size cut", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "a"); w.PutU8(1); }),
         PackResult::Truncated},
        {"folder without end", pack([](ByteWriter& w) { w.PutU8(2); PutEntryName(w, "d"); }),
         PackResult::Truncated},
        {"size past end", pack([](ByteWriter& w) {
             // The size claims 100 bytes, while 5 bytes of data and the end byte remain.
             w.PutU8(1); PutEntryName(w, "a"); w.PutU32(100); w.PutString("short"); w.PutU8(0);
         }), PackResult::DataPastEnd},
        {"huge size", pack([](ByteWriter& w) {
             // The data would start at offset 7, and 7 + 0xFFFFFFFF wraps to 6 in 32 bits, which
             // looks like a position inside the 8-byte pack. The bounds check must not be done by
             // such a sum.
             w.PutU8(1); PutEntryName(w, "a"); w.PutU32(0xFFFFFFFF); w.PutU8(0);
         }), PackResult::DataPastEnd},
        {"nested too deep", nested(kPackMaxDepth + 1), PackResult::TooDeep},
        {"very deep", nested(100000), PackResult::TooDeep},
        {"dot-dot name", pack([](ByteWriter& w) { w.PutU8(2); PutEntryName(w, ".."); w.PutU8(0); w.PutU8(0); }),
         PackResult::BadName},
        {"dot name", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "."); w.PutU32(0); w.PutU8(0); }),
         PackResult::BadName},
        {"slash in name", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "a/b"); w.PutU32(0); w.PutU8(0); }),
         PackResult::BadName},
        {"backslash name", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "..\\x"); w.PutU32(0); w.PutU8(0); }),
         PackResult::BadName},
        {"empty name", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, ""); w.PutU32(0); w.PutU8(0); }),
         PackResult::BadName},
        {"bad utf8", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "a\xC3("); w.PutU32(0); w.PutU8(0); }),
         PackResult::BadName},
        {"overlong dot-dot", pack([](ByteWriter& w) {
             // These are overlong three-byte forms of ".". A lenient decoder would turn them into
             // "..", so the name must fail at decoding.
             w.PutU8(1); PutEntryName(w, "\xE0\x80\xAE\xE0\x80\xAE"); w.PutU32(0); w.PutU8(0);
         }), PackResult::BadName},
        // A type byte of 3 or more used to end the list quietly, so random
        // bytes mounted as an empty pack; bytes after the top-level end byte
        // were ignored.
        {"random bytes", {0x9A, 0x41, 0x07, 0xFF, 0x10, 0x00}, PackResult::BadEntryType},
        {"type 3 ends a list", pack([](ByteWriter& w) { w.PutU8(1); PutEntryName(w, "a"); w.PutU32(0); w.PutU8(3); }),
         PackResult::BadEntryType},
        {"high type ends a folder", pack([](ByteWriter& w) {
             // The 7 stands where the folder's end byte belongs. Taking it for an end would let
             // the following 0 close the list and the pack pass.
             w.PutU8(2); PutEntryName(w, "d"); w.PutU8(7); w.PutU8(0);
         }), PackResult::BadEntryType},
        {"bytes after the listing", pack([](ByteWriter& w) {
             w.PutU8(1); PutEntryName(w, "a"); w.PutU32(0); w.PutU8(0); w.PutString("tail");
         }), PackResult::TrailingData},
        {"end byte then more", {0x00, 0x00}, PackResult::TrailingData},
        {"late fault", pack([](ByteWriter& w) {
             // The fault comes after a complete file and inside a folder. "good" must not show up
             // in the tree, so the whole listing has to be checked before anything is attached.
             w.PutU8(1); PutEntryName(w, "good"); w.PutU32(1); w.PutString("g");
             w.PutU8(2); PutEntryName(w, "dir"); w.PutU8(1); PutEntryName(w, "x"); w.PutU32(9);
         }), PackResult::DataPastEnd},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CFileSystem fs;
        // A fresh tree with one known folder for each case, so that leftovers of a refused mount
        // show up in the child lists below.
        ASSERT_EQ(fs.MountPack(u"/keep", StreamOf(PackOf({{"f", "1"}}))), PackResult::Ok);
        bool deleted = false;
        EXPECT_EQ(fs.MountPack(u"/", new WatchedStream(c.bytes, &deleted)), c.result);
        // Mounting over an existing folder as well shows that the old contents are not dropped
        // before the new pack is accepted.
        EXPECT_EQ(fs.MountPack(u"/keep", new WatchedStream(c.bytes, &deleted)), c.result);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(ChildrenOf(fs, "/"), (std::set<CStr>{u"keep"}));
        EXPECT_EQ(ChildrenOf(fs, "/keep"), (std::set<CStr>{u"f"}));
    }
    // The deepest nesting the writer allows still mounts.
    CFileSystem fs;
    // Together with the kPackMaxDepth + 1 case above, this pins the limit from both sides.
    EXPECT_EQ(fs.MountPack(u"/", StreamOf(nested(kPackMaxDepth))), PackResult::Ok);
}

TEST(FileSystem, PackFilesFromDiskAndShortReadsFail)
{
    TempDir dir;
    PackWriter pack;
    ASSERT_TRUE(pack.AddFile("a.txt", std::string("first")));
    ASSERT_TRUE(pack.AddFile("b.txt", std::string("second file")));
    std::filesystem::create_directories(dir.Path("app"));
    ASSERT_TRUE(pack.Write(dir.Path("app/engine.fpak"))) << pack.Error();

    CFileSystem fs;
    // The link maps "app" to a real folder on disk. MountPackFile takes an OS path, hence the
    // GetRealPath call around each virtual name.
    fs.AddLink(u"app", W(dir.Path("app").c_str()));
    EXPECT_EQ(fs.MountPackFile(u"/", fs.GetRealPath(u"app/engine.fpak")), PackResult::Ok);
    EXPECT_EQ(fs.MountPackFile(u"/x", fs.GetRealPath(u"app/missing.fpak")), PackResult::NoStream);
    EXPECT_EQ(ReadText(fs, "/a.txt"), "first");

    // A stream that delivers less than asked (a pack cut short on disk, a
    // failing card): the reader says so instead of returning stale bytes.
    CFileRef ref(new ShortStream(std::vector<uint8_t>(64, 'x')), 0, 64);
    CStrA out("stale");
    // ReadAll gives everything or nothing: 63 of 64 bytes arrive, so it fails and leaves the
    // output empty.
    EXPECT_FALSE(ref.ReadAll(out));
    EXPECT_EQ(out.GetLength(), 0u);
    // ReadHead also reports the failure, but it keeps the 9 of 10 bytes that did arrive.
    EXPECT_FALSE(ref.ReadHead(out, 10));
    EXPECT_EQ(out.GetLength(), 9u);

    // A reference that claims more than its stream holds is refused up front.
    CMemoryStream* stream = new CMemoryStream("abc", 3);
    CFileRef bogus(stream, 1, 0x7FFFFFF0);
    // Offset 1 plus the claimed size is far past the 3 bytes. Refusing first also avoids a buffer
    // of nearly 2 GB.
    EXPECT_FALSE(bogus.ReadAll(out));
}

TEST(FileSystem, NodesInUseOutliveTheirRemoval)
{
    CFileSystem fs;
    ASSERT_EQ(fs.MountPack(u"/p", StreamOf(PackOf({{"d/f", "payload"}}))), PackResult::Ok);
    CNodeRef dir = fs.FindNode(u"/p/d");
    ASSERT_TRUE(dir);
    fs.Remove(u"/p");
    // The held folder keeps its children after the removal, so a lookup through it still works
    // although the path is gone.
    CNodeRef file = dir->FindChild(u"f");
    ASSERT_TRUE(file);
    CStrA out;
    EXPECT_TRUE(file->GetFileRef().ReadAll(out));
    EXPECT_EQ(out, "payload");
}

TEST(FileSystem, ReadersOnOtherThreadsWhileMountsChange)
{
    CFileSystem fs;
    const std::vector<uint8_t> bytes = PackOf({{"skin/a.png", "aaaa"}, {"skin/b.png", "bbbb"}});
    ASSERT_EQ(fs.MountPack(u"/", StreamOf(bytes)), PackResult::Ok);
    std::atomic<bool> stop{false};
    // The readers count mismatches here, and the main thread checks the sum once they have
    // finished.
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; t++)
    {
        readers.emplace_back([&] {
            while (!stop)
            {
                CNodeRef dir = fs.FindNode(u"/skin");
                // A missing folder is no error, since the main thread removes it again and again.
                // What counts as bad is a node that is found but gives wrong contents.
                if (dir)
                {
                    std::set<CStr> names;
                    dir->ListChildren(names);
                    for (const CStr& name : names)
                    {
                        CNodeRef f = dir->FindChild(name);
                        CStrA out;
                        // Both files are 4 bytes long, so one length fits whichever name is read.
                        if (f && (!f->GetFileRef().ReadAll(out) || out.GetLength() != 4))
                            bad++;
                    }
                }
                CFileRef ref = fs.Open(u"/skin/a.png");
                CStrA out;
                if (!ref.IsEmpty() && (!ref.ReadAll(out) || out != "aaaa"))
                    bad++;
            }
        });
    }
    for (int i = 0; i < 200; i++)
    {
        // Leaves a gap in which "/skin" does not exist, so the readers meet the tree with and
        // without it, and also keep nodes across a removal.
        fs.Remove(u"/skin");
        ASSERT_EQ(fs.MountPack(u"/", StreamOf(bytes)), PackResult::Ok);
    }
    stop = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

TEST(FileSystem, ProcessWideInstanceAndMountAtRoot)
{
    CFileSystem& fs = CFileSystem::Instance();
    EXPECT_EQ(&fs, &CFileSystem::Instance());
    // This instance lives as long as the process and could be seen by other tests, so the probe
    // has a name of its own and is removed again.
    ASSERT_EQ(MountPackAtRoot(StreamOf(PackOf({{"fsys_test_probe", "here"}}))), PackResult::Ok);
    EXPECT_EQ(ReadText(fs, "/fsys_test_probe"), "here");
    fs.Remove(u"/fsys_test_probe");
    EXPECT_FALSE(fs.FindNode(u"/fsys_test_probe"));
    // A null stream is answered with NoStream, the same result as for a pack file that cannot be
    // found.
    EXPECT_EQ(MountPackAtRoot(nullptr), PackResult::NoStream);
}
