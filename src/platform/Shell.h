// Starting other programs for the user: the desktop's opener for a file the program wrote.
#pragma once

#include <string>
#include <vector>

namespace varnolis::platform {

// Starts `program` (looked up in PATH) with `args`, detached: in a session of its own, never
// waited for by the caller, its exit reaped in the background. False when it could not be
// started.
bool StartDetached(const std::string& program, const std::vector<std::string>& args);

// Opens `path` with the desktop's default application (xdg-open), detached.
bool OpenWithDesktop(const std::string& path);

}  // namespace varnolis::platform
