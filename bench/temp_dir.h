// A temporary folder for a benchmark's files, removed with them when the
// object goes out of scope.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class BenchTempDir
{
public:
    BenchTempDir()
    {
        char pattern[] = "/tmp/vq_bench_XXXXXX";
        if (mkdtemp(pattern))
            m_root = pattern;
    }
    ~BenchTempDir()
    {
        if (!m_root.empty())
            std::filesystem::remove_all(m_root);
    }
    BenchTempDir(const BenchTempDir&) = delete;
    BenchTempDir& operator=(const BenchTempDir&) = delete;

    const std::string& Root() const { return m_root; }
    std::string Path(const std::string& name) const { return m_root + "/" + name; }

private:
    std::string m_root;
};
