#pragma once
// The sample table of the JSON tests in the indented layout: creature 1001
// "Sample Beast" of type 7 (slash 0.5, fire 1.25) and creature 1002 "Other
// Beast" of type 0 (cold 2.0). The JSON writer's tests write it member by
// member and the table writer's from a creature table; one text for both, so
// that the layout is fixed in one place.

#include <string_view>

namespace vexmark::testing {

inline constexpr std::string_view SAMPLE_TABLE_JSON = R"({
  "1001": {
    "name": "Sample Beast",
    "creature_type": 7,
    "resists": {
      "slash": 0.5,
      "fire": 1.25
    }
  },
  "1002": {
    "name": "Other Beast",
    "creature_type": 0,
    "resists": {
      "cold": 2.0
    }
  }
})";

}  // namespace vexmark::testing
