#pragma once
// The error value that every stage returns, and the Result type that carries
// either a value or such an error.

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vexmark {

// A one-line message with an optional chain of underlying causes, outermost first.
class Error {
 public:
  explicit Error(std::string message, std::vector<std::string> causes = {})
      : message_(std::move(message)), causes_(std::move(causes)) {}

  // The operating system's own description of errno value `err`, without any path.
  static Error from_errno(int err);
  // "{what}: " and that description, where `what` says what failed on which
  // file ("Cannot create out.json"), so that the user knows where to look.
  static Error from_errno(int err, std::string_view what);
  // The ENOMEM error; when even its text cannot be had, a shorter one that
  // needs no memory, so that reporting the lack of memory cannot fail.
  static Error out_of_memory() noexcept;

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

// The report a failed run prints on standard error: "Error: ", the message and,
// when there are causes, a "Caused by:" section.
std::string format_error_report(const Error& error);

// A value of type T or an Error.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : state_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return state_.index() == 0; }
  bool ok() const { return state_.index() == 0; }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// Success without a value, or an Error.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT(google-explicit-constructor)

  explicit operator bool() const { return !failed_; }
  bool ok() const { return !failed_; }
  const Error& error() const& { return error_; }
  Error&& error() && { return std::move(error_); }

 private:
  Error error_{""};
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace vexmark

// The macros take declarations such as `int n` as their left-hand side, which
// cannot be put in parentheses.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define VEXMARK_CONCAT_INNER(a, b) a##b
#define VEXMARK_CONCAT(a, b) VEXMARK_CONCAT_INNER(a, b)

// Returns the error of a failed Status or Result from the enclosing function.
#define TRY(expr)                                                                          \
  do {                                                                                     \
    if (auto vexmark_try_ = (expr); !vexmark_try_) return std::move(vexmark_try_).error(); \
  } while (false)

// Evaluates a Result; on success moves its value into `lhs`, otherwise returns its error.
#define TRY_ASSIGN(lhs, expr) TRY_ASSIGN_IMPL(VEXMARK_CONCAT(vexmark_result_, __LINE__), lhs, expr)
#define TRY_ASSIGN_IMPL(tmp, lhs, expr)    \
  auto tmp = (expr);                       \
  if (!tmp) return std::move(tmp).error(); \
  lhs = std::move(tmp).value()
// NOLINTEND(bugprone-macro-parentheses)
