// fontpack: turns a font file into the program's scrambled ".fnt" form.
//
//   fontpack INPUT.ttf OUTPUT.fnt
#include "tools/fontpack/font_packer.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(stderr, "usage: fontpack INPUT.ttf OUTPUT.fnt\n");
        return 2;
    }
    std::string error;
    if (!PackFontFile(argv[1], argv[2], error))
    {
        std::fprintf(stderr, "fontpack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
