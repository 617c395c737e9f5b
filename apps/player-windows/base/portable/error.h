#pragma once
// Errors are values: an error carries one text and nothing else. The program's
// own texts are Portuguese, but for the update client's error forms, kept in
// English because the page may rely on them (update/portable/update_texts.h);
// errors from the system pass on the system's text.
// Every error type is [[nodiscard]]: a failure that is deliberately passed
// over says so where it happens (std::ignore = ...;).
#include <cstdint>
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

// Throws std::bad_variant_access, as std::get does: the value of an error,
// or the error of a value, was asked for.
[[noreturn]] void throwWrongResultAlternative();

// A system result code (an HRESULT) as "0x80070005", for texts that name
// one. Written by hand: the printf family would bring its whole formatter
// (floating point included) into the program for this one use.
std::string resultCodeText(std::int32_t code);

// A value or an error (g++ 12 has no std::expected in C++20).
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}      // NOLINT: implicit by design
  Result(Error error) : state_(std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(state_); }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return alternative<T>(); }
  T& value() & { return alternative<T>(); }
  T&& value() && { return std::move(alternative<T>()); }
  const Error& error() const { return alternative<Error>(); }

 private:
  // std::get's check, with the throw out of line: std::get's own throw is
  // repeated, with its messages, in every file that reads a Result.
  template <class U>
  U& alternative() {
    if (U* held = std::get_if<U>(&state_)) return *held;
    throwWrongResultAlternative();
  }
  template <class U>
  const U& alternative() const {
    if (const U* held = std::get_if<U>(&state_)) return *held;
    throwWrongResultAlternative();
  }

  std::variant<T, Error> state_;
};

}  // namespace player
