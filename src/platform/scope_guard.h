#pragma once

#include <optional>
#include <utility>

namespace trawlix {

// Runs a call when the scope it lives in is left, however it is left.
template <class Call>
class ScopeExit {
 public:
  explicit ScopeExit(Call call) : call_(std::move(call)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() noexcept { call_(); }

 private:
  Call call_;
};

// Keeps a region of work from being entered again from inside itself, as a nested event
// loop would: Enter gives a scope while nobody is inside, and nothing while somebody is.
class ReentryGuard {
 public:
  class Scope {
   public:
    explicit Scope(bool& inside) noexcept : inside_(&inside) { *inside_ = true; }
    Scope(Scope&& other) noexcept : inside_(std::exchange(other.inside_, nullptr)) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    Scope& operator=(Scope&&) = delete;
    ~Scope() noexcept {
      if (inside_ != nullptr) *inside_ = false;
    }

   private:
    bool* inside_;
  };

  std::optional<Scope> Enter() {
    if (inside_) return std::nullopt;
    return std::optional<Scope>(std::in_place, inside_);
  }
  bool Inside() const { return inside_; }

 private:
  bool inside_ = false;
};

}  // namespace trawlix
