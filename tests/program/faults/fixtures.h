#pragma once
// Inputs and helpers shared by the fault tests.

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vexmark::testing {

// A dump in the published layout with `count` creatures, each with a name, a
// creature type and three resists that survive finishing.
std::string creature_dump(int count);

// What a run left behind: the regular files under `dir`, by name, with their sizes.
std::string listing(const std::filesystem::path& dir);

// Runs `script` with /bin/sh -c, $0 being the vexmark binary and $1... `args`.
RunResult run_shell(const std::string& script, const std::vector<std::string>& args,
                    const RunOptions& options = {});

}  // namespace vexmark::testing
