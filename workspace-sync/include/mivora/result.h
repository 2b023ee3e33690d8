// Result<T, E>: the outcome of a fallible call, holding either its value or
// its failure. Errors are values across every module boundary of Mivora, so
// this is what fallible functions return instead of throwing.
//
// Contract:
//   - Built only from the tag helpers: `return mivora::ok(value);`,
//     `return mivora::err(error);`, and `return mivora::ok();` for
//     Result<void, E>. T and E may be the same type.
//   - Never throws on its own. Asking for value() of a failure or error() of a
//     success is a programming error: it prints what was asked on standard
//     error and aborts, in every build type, since carrying on would read a
//     value that is not there.
//   - A Result is a plain value: copyable/movable when T and E are; the usual
//     rules of one object shared between threads apply.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace mivora {

namespace result_detail {

[[noreturn]] inline void abort_wrong_access(const char* what) {
  std::fprintf(stderr, "mivora::Result: %s\n", what);
  std::abort();
}

inline void require_value(bool ok) {
  if (!ok) abort_wrong_access("value() called on a failure");
}

inline void require_error(bool ok) {
  if (ok) abort_wrong_access("error() called on a success");
}

}  // namespace result_detail

template <class T>
struct Ok {
  T value;
};

template <>
struct Ok<void> {};

template <class E>
struct Err {
  E error;
};

template <class T>
Ok<std::decay_t<T>> ok(T&& value) {
  return {std::forward<T>(value)};
}

inline Ok<void> ok() { return {}; }

template <class E>
Err<std::decay_t<E>> err(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  // Implicit, so that `return ok(x);` and `return err(x);` read naturally.
  template <class U>
    requires std::is_constructible_v<T, U&&>
  Result(Ok<U> success)
      : outcome_(std::in_place_index<kValueIndex>, std::move(success.value)) {}

  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> failure)
      : outcome_(std::in_place_index<kErrorIndex>, std::move(failure.error)) {}

  bool ok() const { return outcome_.index() == kValueIndex; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    result_detail::require_value(ok());
    return *std::get_if<kValueIndex>(&outcome_);
  }
  const T& value() const& {
    result_detail::require_value(ok());
    return *std::get_if<kValueIndex>(&outcome_);
  }
  T&& value() && {
    result_detail::require_value(ok());
    return std::move(*std::get_if<kValueIndex>(&outcome_));
  }

  const E& error() const {
    result_detail::require_error(ok());
    return *std::get_if<kErrorIndex>(&outcome_);
  }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : static_cast<T>(std::forward<U>(fallback));
  }
  template <class U>
  T value_or(U&& fallback) && {
    return ok() ? std::move(*this).value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  // Indices rather than types, so Result<std::string, std::string> works.
  static constexpr std::size_t kValueIndex = 0;
  static constexpr std::size_t kErrorIndex = 1;

  std::variant<T, E> outcome_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  // Implicit, so that `return ok();` and `return err(x);` read naturally.
  Result(Ok<void>) {}

  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> failure)
      : failure_(std::in_place, std::move(failure.error)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  const E& error() const {
    result_detail::require_error(ok());
    return *failure_;
  }

 private:
  std::optional<E> failure_;
};

}  // namespace mivora
