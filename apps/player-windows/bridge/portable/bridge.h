#pragma once
// The page bridge's message handling, over a small host seam so that it runs
// the same in the program, in the host tests and under the fuzzer.
//
// A call of a bound function in the page arrives as a bridge request, the
// JSON text {"id":N,"method":name,"params":[...]}; the answer is a reply
// script, queued as a task behind the tasks the handler itself queued.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/portable/error.h"
#include "base/portable/json.h"

namespace player {

inline constexpr std::string_view kArgumentsMismatch = "function arguments mismatch";

// Longer messages are dropped before decoding: no call of the page needs
// that much, and decoding a message costs many times its size in memory.
inline constexpr std::size_t kMaxBridgeMessageBytes = 1024 * 1024;

struct BridgeRequest {
  std::int64_t id = 0;
  std::string method;
  JsonArray params;
  std::optional<std::string> document;  // the "doc" token its bindings sent
};

// Gives nothing for a text that is no bridge request: no JSON, no object, a
// member missing or of the wrong kind (an id that is no integer, a method
// that is no text, params that are no array). "doc" is read when it is a
// text; other members are ignored.
std::optional<BridgeRequest> decodeBridgeRequest(std::string_view text);

// The page's answer to one request: a success with the result as JSON, or a
// failure with a text.
struct Outcome {
  bool success = true;
  std::string text;  // the result's JSON on success, the error's text on failure
};

// The answer of a handler whose work outlasts the call (an update's
// download): it queues the reply, as the handler's return would have. Called
// at most once, on the window thread; never called, the page's promise stays
// pending, as for a call whose document has gone.
using LaterReply = std::function<void(const Outcome&)>;

// The document a call came from: its origin (location.origin) and its own
// token, the request's "doc". A handler that runs a script of its own in the
// page makes it run only there (onlyInDocument), as replies do.
struct AskingDocument {
  std::string origin;
  std::optional<std::string> token;
};

// What a handler gave: a value, an error, both, or neither; or, with
// `later`, nothing yet (it answers through the LaterReply it was given).
struct HandlerResult {
  std::optional<JsonValue> value;
  MaybeError error;
  bool later = false;
};

// A host function: its number of arguments and a call over decoded params.
// `call` is only made with exactly `argumentCount` params.
struct HostFunction {
  std::size_t argumentCount = 0;
  std::function<HandlerResult(const JsonArray& params, const LaterReply& later, const AskingDocument& asking)>
      call;
};

// Decoding of one param into a handler's argument type. A text takes a JSON
// text; null gives the empty text; any other kind is refused with a message.
MaybeError decodeArgument(const JsonValue& param, std::size_t position, std::string& out);

namespace bridge_detail {

inline JsonValue toJson(std::string text) { return JsonValue(std::move(text)); }
inline JsonValue toJson(JsonValue value) { return value; }
inline JsonValue toJson(bool value) { return JsonValue(value); }
inline JsonValue toJson(std::int64_t value) { return JsonValue(JsonNumber::of(value)); }

template <class T>
struct IsValueAndError : std::false_type {};
template <class T>
struct IsValueAndError<std::pair<T, MaybeError>> : std::true_type {};

template <class R>
HandlerResult shapeResult(R&& result) {
  using T = std::decay_t<R>;
  if constexpr (std::is_same_v<T, MaybeError>) {
    return {std::nullopt, std::forward<R>(result)};
  } else if constexpr (IsValueAndError<T>::value) {
    return {toJson(std::move(result.first)), std::move(result.second)};
  } else {
    return {toJson(std::forward<R>(result)), std::nullopt};
  }
}

template <class Signature>
struct Traits;
template <class R, class... Args>
struct Traits<R (*)(Args...)> {
  using Result = R;
  using Arguments = std::tuple<std::decay_t<Args>...>;
};
template <class C, class R, class... Args>
struct Traits<R (C::*)(Args...) const> : Traits<R (*)(Args...)> {};
template <class C, class R, class... Args>
struct Traits<R (C::*)(Args...)> : Traits<R (*)(Args...)> {};
template <class F>
struct Traits : Traits<decltype(&F::operator())> {};

// Whether a callable's last parameter is of type T: the reply it gives
// later, or the document that asked.
template <class Arguments, class T>
constexpr bool lastIs() {
  constexpr std::size_t size = std::tuple_size_v<Arguments>;
  if constexpr (size == 0) {
    return false;
  } else {
    return std::is_same_v<std::tuple_element_t<size - 1, Arguments>, T>;
  }
}

template <class Arguments, std::size_t... I>
MaybeError decodeAll([[maybe_unused]] const JsonArray& params, [[maybe_unused]] Arguments& arguments,
                     std::index_sequence<I...>) {
  MaybeError error;
  ((error = error ? error : decodeArgument(params[I], I + 1, std::get<I>(arguments))), ...);
  return error;
}

}  // namespace bridge_detail

// Wraps a callable whose arguments are texts and which gives one of the four
// shapes: void (nothing), MaybeError (an error), std::pair<T, MaybeError> (a
// value and an error), or a value (std::string, bool, std::int64_t,
// JsonValue). Any other shape does not compile. A callable whose last
// parameter is a LaterReply returns void and answers through it instead;
// one whose last parameter is an AskingDocument is given the document that
// called; neither is an argument of the page's. A param that fails to decode
// gives an error result and the callable is not called.
template <class F>
HostFunction makeHostFunction(F function) {
  using Traits = bridge_detail::Traits<std::decay_t<F>>;
  using Arguments = typename Traits::Arguments;
  using R = typename Traits::Result;
  constexpr bool later = bridge_detail::lastIs<Arguments, LaterReply>();
  constexpr bool asks = bridge_detail::lastIs<Arguments, AskingDocument>();
  constexpr std::size_t count = std::tuple_size_v<Arguments> - (later || asks ? 1 : 0);
  return HostFunction{
      count, [function = std::move(function)](const JsonArray& params, const LaterReply& reply,
                                              [[maybe_unused]] const AskingDocument& asking) mutable {
        Arguments arguments;
        if (MaybeError error = bridge_detail::decodeAll(params, arguments, std::make_index_sequence<count>()))
          return HandlerResult{std::nullopt, std::move(error)};
        if constexpr (asks) std::get<count>(arguments) = asking;
        if constexpr (later) {
          static_assert(std::is_void_v<R>, "a handler that answers later returns nothing");
          std::get<count>(arguments) = reply;
          std::apply(function, std::move(arguments));
          return HandlerResult{std::nullopt, std::nullopt, true};
        } else if constexpr (std::is_void_v<R>) {
          (void)reply;
          std::apply(function, std::move(arguments));
          return HandlerResult{};
        } else {
          (void)reply;
          return bridge_detail::shapeResult(std::apply(function, std::move(arguments)));
        }
      }};
}

// Runs the steps from the lookup to the outcome. `function` is null for a
// name that is not bound. Nothing when the function answers later, through
// `later`.
std::optional<Outcome> callHostFunction(const HostFunction* function, const JsonArray& params,
                                        const LaterReply& later = {}, const AskingDocument& asking = {});

// The reply to `request`, from a document of `origin` (its location.origin),
// made to run only in that same document (replyOnlyWhereAsked).
std::string replyScript(const BridgeRequest& request, std::string_view origin, const Outcome& outcome);

// What the message handler needs from the window.
class BridgeHost {
 public:
  // The bound function of that name, or nothing. The copy keeps the call
  // independent of the table's lock.
  virtual std::optional<HostFunction> hostFunction(std::string_view name) = 0;
  // Appends a task to the window's work queue.
  virtual void queueTask(std::function<void()> task) = 0;
  // Runs a script in the current document.
  virtual void runScript(const std::string& script) = 0;

 protected:
  ~BridgeHost() = default;
};

// Handles one web message: drops one longer than kMaxBridgeMessageBytes,
// decodes the rest, drops what is no bridge request, calls
// the handler, and queues the reply script behind the tasks the handler
// queued (for a handler that answers later, when it answers). `origin` is the
// sending document's. The host must outlive the queued task and any later
// answer. False for a dropped message.
bool handleBridgeMessage(std::string_view message, std::string_view origin, BridgeHost& host);

}  // namespace player
