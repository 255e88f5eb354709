/*
 * Creates a uniquely named folder below the system's temporary path, reads and writes files in it
 * by relative name, and deletes the whole tree in the destructor.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "vqtest-XXXXXX").string();
    // mkdtemp fills in the six X characters in place, so it needs a writable string, and the
    // pointer it returns leads into tmpl.
    char* made = mkdtemp(tmpl.data());
    m_root = made ? made : tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload reports a failed removal without throwing a filesystem error out of
    // the destructor.
    std::filesystem::remove_all(m_root, ec);
}

bool TempDir::WriteFile(const std::string& name, const std::string& bytes) const
{
    std::filesystem::path p(Path(name));
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string TempDir::ReadFile(const std::string& name) const
{
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string TestDataPath(const std::string& name)
{
    return std::string(VQ_TEST_DATA_DIR) + "/" + name;
}
