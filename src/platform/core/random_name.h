#pragma once
// The random part of the names of the files and directories a run makes
// beside the user's: hard to guess, and unlikely to meet another run's.

#include <cstddef>
#include <string>

namespace vexmark {

inline constexpr std::size_t RANDOM_NAME_LENGTH = 6;

// RANDOM_NAME_LENGTH letters and digits from the kernel's random source.
std::string random_name_suffix();

}  // namespace vexmark
