// A temporary folder for one test, removed with everything in it when the
// object goes out of scope.
#pragma once

#include <string>

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Root() const { return m_root; }
    // The path of a file or folder inside the temporary folder.
    std::string Path(const std::string& name) const { return m_root + "/" + name; }
    // Writes bytes to a file inside the folder, creating parent folders.
    bool WriteFile(const std::string& name, const std::string& bytes) const;
    // Reads a whole file inside the folder; empty when missing.
    std::string ReadFile(const std::string& name) const;

private:
    std::string m_root;
};

// The folder of real-world test inputs (tests/data).
std::string TestDataPath(const std::string& name);
