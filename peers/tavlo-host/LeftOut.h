// The movie files of a folder that the plug-in did not make clips of. The
// plug-in leaves them out without a word, as its interface wants; the host
// tells its user which ones, and why as far as it can see.
#pragma once

#include <string>
#include <vector>

namespace tavlo_host {

// Every movie file where the plug-in looks for clips (the folder itself and
// each folder directly inside its "DCIM", names ending in "MOV") that is not
// among clipPaths, with the reason it is no clip: "PATH: REASON".
std::vector<std::string> moviesLeftOut(const std::string& folder, const std::vector<std::string>& clipPaths);

// Prints each of them on standard error.
void reportMoviesLeftOut(const std::string& folder, const std::vector<std::string>& clipPaths);

}  // namespace tavlo_host
