// apiwrite: turns PNG images into the program's palette images (".api").
//
//   apiwrite [-z] INPUT.png OUTPUT.api [INPUT.png OUTPUT.api ...]
//
// Each image is decoded and quantised to 256 colours exactly as the program
// does when it loads a PNG; -z stores the bodies zlib-compressed. Several
// pairs in one run save the start-up of one run per image (the kit converts
// every skin image).
#include "platform/safe_file.h"
#include "tools/apiwrite/api_writer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
bool Convert(const std::string& input, const std::string& output, bool compress)
{
    constexpr size_t kMaxInput = size_t{256} << 20;
    std::string bytes;
    if (!plat::ReadWholeFile(input, bytes, kMaxInput))
    {
        std::fprintf(stderr, "apiwrite: cannot read %s\n", input.c_str());
        return false;
    }
    ApiImage image;
    std::string error;
    std::vector<uint8_t> api;
    if (!ApiImageFromPng(std::vector<uint8_t>(bytes.begin(), bytes.end()), image, error) ||
        !EncodeApiImage(image, compress, api))
    {
        std::fprintf(stderr, "apiwrite: %s: %s\n", input.c_str(), error.empty() ? "cannot encode" : error.c_str());
        return false;
    }
    const std::string temporary = output + ".tmp";
    if (!plat::WriteFileSynced(temporary, api.data(), api.size()) || !plat::ReplaceFile(temporary, output))
    {
        std::fprintf(stderr, "apiwrite: cannot write %s\n", output.c_str());
        return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    bool compress = false;
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "-z") == 0)
    {
        compress = true;
        first = 2;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0)
    {
        std::fprintf(stderr, "usage: apiwrite [-z] INPUT.png OUTPUT.api [INPUT.png OUTPUT.api ...]\n");
        return 2;
    }
    for (int i = first; i < argc; i += 2)
    {
        if (!Convert(argv[i], argv[i + 1], compress))
            return 1;
    }
    return 0;
}
