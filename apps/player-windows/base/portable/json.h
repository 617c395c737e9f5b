#pragma once
// A small, exact JSON reader and writer (RFC 8259) for the page interface.
//
// The writer's string escaping is deliberately unusual: the text lands inside
// scripts run in the page, so "<", ">", "&", U+2028 and U+2029 are escaped,
// every byte outside valid UTF-8 becomes \ufffd, and everything else,
// DEL and non-ASCII included, is written as its own UTF-8 bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/portable/error.h"

namespace player {

// A JSON number kept as its validated token text, so that nothing is lost or
// rounded between reading and writing.
class JsonNumber {
 public:
  static JsonNumber of(std::int64_t value);
  static JsonNumber of(std::uint64_t value);
  // Gives nothing unless `token` is a complete JSON number.
  static std::optional<JsonNumber> fromToken(std::string_view token);

  const std::string& token() const { return token_; }
  // The value when the token is written as an integer (no fraction, no
  // exponent) that fits a signed 64-bit integer.
  std::optional<std::int64_t> asInt64() const;

  bool operator==(const JsonNumber&) const = default;

 private:
  explicit JsonNumber(std::string token) : token_(std::move(token)) {}
  std::string token_;
};

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
// Members in the order read; duplicates are kept (lookups take the last).
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;

struct JsonValue {
  std::variant<std::nullptr_t, bool, JsonNumber, std::string, JsonArray, JsonObject> value;

  JsonValue() : value(nullptr) {}
  JsonValue(std::nullptr_t) : value(nullptr) {}        // NOLINT: implicit by design
  JsonValue(bool b) : value(b) {}                      // NOLINT
  JsonValue(JsonNumber n) : value(std::move(n)) {}     // NOLINT
  JsonValue(std::string s) : value(std::move(s)) {}    // NOLINT
  JsonValue(const char* s) : value(std::string(s)) {}  // NOLINT
  JsonValue(JsonArray a) : value(std::move(a)) {}      // NOLINT
  JsonValue(JsonObject o) : value(std::move(o)) {}     // NOLINT

  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
  // The last member named `key`, or nothing (also for a non-object).
  const JsonValue* member(std::string_view key) const;

  bool operator==(const JsonValue&) const = default;
};

// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
inline constexpr int kJsonMaxDepth = 128;

// Reads exactly one JSON value with optional white space around it. Strings
// must be valid UTF-8; escaped lone surrogates become U+FFFD.
Result<JsonValue> readJson(std::string_view text);

// One line, no white space between tokens, object members in ascending byte
// order of their keys.
std::string writeJson(const JsonValue& value);
std::string writeJsonString(std::string_view text);

// A word for the kind of a value, for messages: "null", "um texto", ...
std::string_view jsonKindName(const JsonValue& value);

}  // namespace player
