// Reader of INI text files, for the start-up switches in "settings.ini":
//
//   [application]        ; a section header
//   checkinit = 1        ; key=value; blanks anywhere are dropped, ";" starts a comment
//
// Sections and pairs stay in file order; repeated names are all kept, and
// lookups take the first section of a name and its first pair of a key.
//
// The file may be UTF-8, Windows-1252 lines or UTF-16LE. IniFile::Global() is
// the program's "settings.ini" (LoadIniFile); GetValue takes the first section
// of a name and its first key.
#pragma once

#include "core/str.h"

#include <utility>
#include <vector>

class IniFile
{
public:
    struct Section
    {
        CStr name;
        std::vector<std::pair<CStr, CStr>> pairs;
    };

    IniFile() = default;
    explicit IniFile(const CStr& path) : m_path(path) {}

    // The program's "settings.ini", in the program folder.
    static IniFile& Global();

    const CStr& GetPath() const { return m_path; }
    void SetPath(const CStr& path) { m_path = path; }
    const std::vector<Section>& GetSections() const { return m_sections; }

    // The value of the key in the first section of that name (names and keys
    // match exactly, case included); empty when either is missing.
    CStr GetValue(const CStr& section, const CStr& key) const;

    // Replaces the sections with those of the text (UTF-8, or Windows-1252
    // line by line where a line is not UTF-8; a UTF-16LE text with its byte
    // order mark is read as such).
    void Parse(const CStrA& text);

private:
    CStr m_path;
    std::vector<Section> m_sections;
};

// Reads the file at the object's path. False, with the object unchanged, when
// it cannot be opened; otherwise its content replaces the sections.
bool LoadIniFile(IniFile& ini);
