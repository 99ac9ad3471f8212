#pragma once
// Code page 437, the character set of ZIP entry names that carry no UTF-8 mark.

#include <string>
#include <string_view>

namespace vexmark {

// `bytes` read as code page 437 and written as UTF-8; ASCII stays as it is.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace vexmark
