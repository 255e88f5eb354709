// vqpack: packs a folder into a pack file (".fpak").
//
//   vqpack FOLDER OUTPUT.fpak
//
// Every file and folder below FOLDER becomes an entry of the pack, with the
// same relative path.
#include "tools/vqpack/pack_writer.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(stderr, "usage: vqpack FOLDER OUTPUT.fpak\n");
        return 2;
    }
    PackWriter pack;
    if (!pack.AddFolder(argv[1]) || !pack.Write(argv[2]))
    {
        std::fprintf(stderr, "vqpack: %s\n", pack.Error().c_str());
        return 1;
    }
    return 0;
}
