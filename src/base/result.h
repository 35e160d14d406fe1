// Errors as values: a Result holds either a value or a failure, by default the system's
// own error text (Error); a module whose failures are typed names its type as the second
// argument. Module boundaries return these instead of throwing; a module that calls a
// throwing library catches inside itself.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace nuvra {

// The failure side of a Result: the complete text the caller will show or pass on.
struct Error {
  std::string text;
};

template <typename T, typename E = Error>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(E error)
      : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design
  // Anything T can be built from, so a body returns a value of a related type as it is.
  template <typename U>
  requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, T> &&
           !std::is_same_v<std::remove_cvref_t<U>, E> &&
           !std::is_same_v<std::remove_cvref_t<U>, Result>)
      Result(U&& value)  // NOLINT: implicit by design
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The failure: an Error's text, or the typed failure itself.
  const auto& error() const {
    if constexpr (std::is_same_v<E, Error>) {
      return std::get<1>(state_).text;
    } else {
      return std::get<1>(state_);
    }
  }
  E take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, E> state_;
};

// For operations that produce nothing but can fail.
struct Ok {};
using Status = Result<Ok>;
// The same with a typed failure.
template <typename E>
using StatusOf = Result<Ok, E>;

}  // namespace nuvra
