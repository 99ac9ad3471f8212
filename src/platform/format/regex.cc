#include "platform/format/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string>

namespace vexmark {

namespace {

std::string pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
    return "regular expression error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer));
}

}  // namespace

struct Regex::Impl {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  bool jit = false;

  ~Impl() {
    pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern) {
  auto impl = std::make_unique<Impl>();
  pcre2_compile_context* compile_context = pcre2_compile_context_create(nullptr);
  // Only a line feed ends a line for `.`; a "\r" inside a line is an ordinary character.
  pcre2_set_newline(compile_context, PCRE2_NEWLINE_LF);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  impl->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, compile_context);
  pcre2_compile_context_free(compile_context);
  if (impl->code == nullptr) return Error(pcre2_message(error_code));
  impl->jit = pcre2_jit_compile(impl->code, PCRE2_JIT_COMPLETE) == 0;
  impl->data = pcre2_match_data_create_from_pattern(impl->code, nullptr);
  impl->context = pcre2_match_context_create(nullptr);
  if (impl->jit) {
    // The default 32 KiB JIT stack is small for lazy scans over lines of a megabyte.
    impl->jit_stack = pcre2_jit_stack_create(32 * 1024, 16 * 1024 * 1024, nullptr);
    pcre2_jit_stack_assign(impl->context, nullptr, impl->jit_stack);
  }
  return Regex(std::move(impl));
}

Result<bool> Regex::find(std::string_view subject, std::size_t offset, RegexMatch& match) const {
  const auto* text = reinterpret_cast<PCRE2_SPTR>(subject.data());
  // The caller has checked the UTF-8 once per line; checking again on every call
  // would cost a pass over the rest of the line per match.
  const int rc = impl_->jit ? pcre2_jit_match(impl_->code, text, subject.size(), offset, PCRE2_NO_UTF_CHECK,
                                              impl_->data, impl_->context)
                            : pcre2_match(impl_->code, text, subject.size(), offset, PCRE2_NO_UTF_CHECK,
                                          impl_->data, impl_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) return Error(pcre2_message(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(impl_->data);
  const auto pairs = static_cast<std::size_t>(pcre2_get_ovector_count(impl_->data));
  match.start = ovector[0];
  match.end = ovector[1];
  for (std::size_t g = 0; g < RegexMatch::MAX_GROUPS; ++g) {
    if (g < pairs && ovector[2 * g] != PCRE2_UNSET) {
      match.groups[g] = subject.substr(ovector[2 * g], ovector[2 * g + 1] - ovector[2 * g]);
    } else {
      match.groups[g] = {};
    }
  }
  return true;
}

}  // namespace vexmark
