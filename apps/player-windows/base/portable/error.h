#pragma once
// Errors are values: an error carries one text and nothing else. The program's
// own texts are Portuguese, but for the update client's error forms, kept in
// English because the page may rely on them (update/portable/update_texts.h);
// errors from the system pass on the system's text.
// Every error type is [[nodiscard]]: a failure that is deliberately passed
// over says so where it happens (std::ignore = ...;).
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <variant>

namespace player {

struct [[nodiscard]] Error {
  std::string text;
};

// Absent on success.
class [[nodiscard]] MaybeError : public std::optional<Error> {
 public:
  using std::optional<Error>::optional;
  MaybeError(std::optional<Error> other)
      : std::optional<Error>(std::move(other)) {}  // NOLINT: implicit by design
};

// A value or an error (g++ 12 has no std::expected in C++20).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<T>(state_); }
  T& value() & { return std::get<T>(state_); }
  T&& value() && { return std::get<T>(std::move(state_)); }
  const Error& error() const { return std::get<Error>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace player
