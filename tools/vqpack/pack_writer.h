// Writes pack files (".fpak"): a tree of folders and files in the layout of
// core/pack_format.h. Used by the tests to build small packs in code and by
// the vqpack command, which packs a folder for the data kit.
//
//   PackWriter pack;
//   pack.AddFile("skin/dlg/confirm_n.sdf", sdfBytes);
//   pack.AddFolder(dataDir + "/skin", "skin");
//   if (!pack.Write(outPath)) fprintf(stderr, "%s\n", pack.Error().c_str());
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PackWriter
{
public:
    // Paths are UTF-8 with "/" between the names; empty components are
    // skipped. A name the reader would refuse ("..", a "\", too long, bad
    // UTF-8), a path nested too deep, or a file where a folder of that name
    // was added (and the other way round) makes the call fail with Error()
    // set. Adding a file again replaces its contents.
    bool AddFile(const std::string& path, const std::string& bytes);
    bool AddFile(const std::string& path, const std::vector<uint8_t>& bytes);
    // An empty folder (or nothing new when it exists already).
    bool AddDirectory(const std::string& path);
    // Every regular file and folder below an OS folder, placed under the given
    // path of the pack ("" for the top). File contents are read at Write time.
    bool AddFolder(const std::string& osFolder, const std::string& underPath = "");

    // The whole pack in memory.
    bool Build(std::vector<uint8_t>& out);
    // The pack written to a file through a temporary beside it, renamed over
    // the target once complete.
    bool Write(const std::string& osPath);

    const std::string& Error() const { return m_error; }

private:
    struct Folder;
    struct File
    {
        std::string bytes;
        std::string sourcePath;     // read at write time when not empty
    };
    struct Folder
    {
        std::map<std::string, std::unique_ptr<Folder>> folders;
        std::map<std::string, File> files;
    };
    using Sink = std::function<bool(const void*, size_t)>;

    bool Fail(const std::string& message);
    bool SplitPath(const std::string& path, std::vector<std::string>& names);
    Folder* FolderAt(const std::vector<std::string>& names, size_t count);
    bool AddFileEntry(const std::string& path, File file);
    bool Emit(const Folder& folder, const Sink& sink, uint64_t& written);

    Folder m_root;
    std::string m_error;
};
