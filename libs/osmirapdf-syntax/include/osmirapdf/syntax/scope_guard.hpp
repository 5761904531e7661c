#pragma once

// Runs an action when the scope ends, unless disarmed first: the undo of a step that
// must not survive an early return (an open transaction, a raised nesting depth).
// The action runs from a destructor: it must not throw.

#include <type_traits>
#include <utility>

namespace osmirapdf::syntax {

template <class F>
  requires std::is_invocable_v<F&>
class [[nodiscard]] ScopeGuard {
 public:
  explicit ScopeGuard(F action) noexcept(std::is_nothrow_move_constructible_v<F>)
      : action_(std::move(action)) {}

  ScopeGuard(ScopeGuard&& other) noexcept(std::is_nothrow_move_constructible_v<F>)
      : action_(std::move(other.action_)), armed_(std::exchange(other.armed_, false)) {}
  ScopeGuard(const ScopeGuard&) = delete;
  ScopeGuard& operator=(const ScopeGuard&) = delete;
  ScopeGuard& operator=(ScopeGuard&&) = delete;

  ~ScopeGuard() {
    if (armed_) action_();
  }

  // The step succeeded: keep its effect.
  void disarm() noexcept { armed_ = false; }
  bool armed() const noexcept { return armed_; }

 private:
  F action_;
  bool armed_ = true;
};

}  // namespace osmirapdf::syntax
