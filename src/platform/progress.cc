#include "platform/progress.h"

// Placeholder: a hidden bar that only counts. The drawing bar replaces it.

namespace vexmark {

struct ProgressBar::State {
  std::uint64_t total = 0;
  std::uint64_t position = 0;
};

ProgressBar::ProgressBar(std::uint64_t total, std::string_view, std::string_view)
    : state_(std::make_unique<State>()) {
  state_->total = total;
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::inc(std::uint64_t delta) { state_->position += delta; }

void ProgressBar::finish() { state_->position = state_->total; }

std::uint64_t ProgressBar::position() const { return state_->position; }

}  // namespace vexmark
