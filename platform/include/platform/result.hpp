#pragma once
// A value or an error, in the shape of std::expected (not in C++20's library).
#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace platform {

template <class E> struct Unexpected { E error; };
template <class E> Unexpected<std::decay_t<E>> fail(E&& e) { return {std::forward<E>(e)}; }

template <class T, class E> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G> Result(Unexpected<G> e) : v_(std::in_place_index<1>, std::move(e.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Taking the value of a failure is an internal fault: the process ends.
  T& value() & { return ok() ? std::get<0>(v_) : (std::abort(), std::get<0>(v_)); }
  const T& value() const& { return ok() ? std::get<0>(v_) : (std::abort(), std::get<0>(v_)); }
  T&& value() && { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const E& error() const { return ok() ? (std::abort(), std::get<1>(v_)) : std::get<1>(v_); }
  T value_or(T other) const& { return ok() ? std::get<0>(v_) : other; }

private:
  std::variant<T, E> v_;
};

// Void results: success, or the error.
template <class E> class [[nodiscard]] Status {
public:
  Status() = default;
  template <class G> Status(Unexpected<G> e) : err_(std::move(e.error)), failed_(true) {}
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const E& error() const { return failed_ ? err_ : (std::abort(), err_); }

private:
  E err_{};
  bool failed_ = false;
};

} // namespace platform
