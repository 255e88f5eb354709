// The small files of a map data set beside its road network and shapes:
// the build number ("<stem>.bld", a decimal number the road network service
// reads with "%u") and the link files ("<stem>.lnk") that join border nodes
// to the nodes they stand for. The address database ("<code>.gc") has its
// own writer (tools/addresswrite).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

bool WriteBuildNumber(const std::string& path, uint32_t buildNumber, std::string& error);
// "<stem>.lnk", packed: the pairs (a, b) joining node a to node b.
bool WriteLinkFile(const std::string& path, const std::vector<std::pair<uint32_t, uint32_t>>& pairs);
