// Errors as values: a Result holds either a value or a failure, by default the system's
// own error text (Error); a module whose failures are typed names its type as the second
// argument. Module boundaries return these instead of throwing; a module that calls a
// throwing library catches inside itself.
//
// A failure that travels up unchanged is passed on with one of two statements, in any
// function whose Result has the same failure type (its value type may differ):
//   NUVRA_RETURN_IF_ERROR(expr);        returns expr's failure, if it has one
//   NUVRA_ASSIGN_OR_RETURN(lhs, expr);  returns expr's failure, or moves its value into lhs
// `lhs` declares a variable (`auto name`, `const Type name`) or names an existing one. A
// failure that gains a prefix or changes type on the way, or that needs work done before
// it is returned, is returned explicitly: `result.error()`, `std::move(result).take_error()`.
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

// Each use names its temporary after a counter, so that several uses share a scope.
#define NUVRA_RESULT_CONCAT_INNER_(a, b) a##b
#define NUVRA_RESULT_CONCAT_(a, b) NUVRA_RESULT_CONCAT_INNER_(a, b)
#define NUVRA_RESULT_TEMPORARY_ NUVRA_RESULT_CONCAT_(nuvra_result_, __COUNTER__)

// The empty branch keeps an `else` that follows the statement bound to the caller's `if`.
#define NUVRA_RETURN_IF_ERROR(...) NUVRA_RETURN_IF_ERROR_IN_(NUVRA_RESULT_TEMPORARY_, __VA_ARGS__)
#define NUVRA_RETURN_IF_ERROR_IN_(result, ...) \
  if (auto result = (__VA_ARGS__); result) {   \
  } else                                       \
    return std::move(result).take_error()

// Three statements: write it in a block of its own, never as the body of an unbraced `if`.
#define NUVRA_ASSIGN_OR_RETURN(lhs, ...) \
  NUVRA_ASSIGN_OR_RETURN_IN_(NUVRA_RESULT_TEMPORARY_, lhs, __VA_ARGS__)
#define NUVRA_ASSIGN_OR_RETURN_IN_(result, lhs, ...)  \
  auto result = (__VA_ARGS__);                        \
  if (!result) return std::move(result).take_error(); \
  lhs = std::move(result).value()
