#pragma once
// Decimal text to numbers, with the parse errors the user sees.

#include <cstdint>
#include <string_view>

#include "platform/core/error.h"

namespace vexmark {

// Parses ASCII decimal digits (leading zeros allowed) into an unsigned 32-bit value;
// fails with "cannot parse integer from empty string", "invalid digit found in string"
// or "number too large to fit in target type".
Result<std::uint32_t> parse_u32(std::string_view text);

// The double nearest to a decimal text of the form [-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?;
// beyond the finite range it gives an infinity of the text's sign, below it a zero.
double parse_f64(std::string_view text);

// True when `text` is a whole decimal number of the form above.
bool is_decimal_float(std::string_view text);

}  // namespace vexmark
