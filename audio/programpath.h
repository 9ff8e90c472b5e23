// Finding the helper programs the library starts (the encoder, the visualizer): beside the running
// program first, then in PATH.
#pragma once

#include <string>

namespace sa {

bool isExecutable(const std::string& path);
// The running program's folder, without a trailing slash; empty when it cannot be told.
std::string programFolder();
// The first "<dir>/<name>" in PATH that is an executable file; empty when none is.
std::string findInPath(const std::string& name);

}  // namespace sa
