#pragma once
// Regular expressions with Unicode classes, leftmost-first matching and lazy
// quantifiers, compiled once and matched many times.

#include <array>
#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/core/error.h"

namespace vexmark {

// The spans of one match: group 0 is the whole match; groups that took no part are empty.
struct RegexMatch {
  static constexpr std::size_t MAX_GROUPS = 8;
  std::size_t start = 0;
  std::size_t end = 0;
  std::array<std::string_view, MAX_GROUPS> groups{};
};

class Regex {
 public:
  // Compiles `pattern` in UTF mode with Unicode classes, JIT-compiled when the
  // platform allows; fails with the engine's message for a bad pattern.
  static Result<Regex> compile(std::string_view pattern);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Finds the leftmost match that starts at or after `offset` in `subject`, which
  // must be valid UTF-8. Yields false when there is none; fails when the engine
  // gives up (a resource limit), so that a failed search is never taken for no match.
  Result<bool> find(std::string_view subject, std::size_t offset, RegexMatch& match) const;

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vexmark
