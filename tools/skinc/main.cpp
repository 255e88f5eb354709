// skinc: compiles a skin description (the text format in skin_compiler.h)
// into a skin dialog file (".sdf").
//
//   skinc INPUT.skin OUTPUT.sdf
//
// The output is written through a temporary file beside it and renamed over
// the target once complete; nothing is written when the input has a fault.
#include "tools/skinc/skin_compiler.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--help") == 0)
    {
        std::fprintf(stderr, "usage: skinc INPUT.skin OUTPUT.sdf\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "skinc: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();

    std::vector<u8> sdf;
    std::string error;
    if (!skinc::CompileSkin(text.str(), sdf, error))
    {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }

    const std::string target = argv[2];
    const std::string temporary = target + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(sdf.data()), static_cast<std::streamsize>(sdf.size()));
        out.flush();
        if (!out)
        {
            std::fprintf(stderr, "skinc: cannot write %s\n", temporary.c_str());
            std::remove(temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        std::fprintf(stderr, "skinc: cannot write %s\n", target.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
