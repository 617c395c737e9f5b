/*
 * Takes one web message from the page to its answer: the text is decoded, the named function is
 * looked up and called, and the outcome becomes a script that settles the page's promise. An
 * outcome given at once and one given later go through the same reply closure, which queues the
 * script on the host, behind the tasks the handler queued first.
 */
#include "bridge/portable/bridge.h"

#include "bridge/portable/page_scripts.h"

namespace player {

std::optional<BridgeRequest> decodeBridgeRequest(std::string_view text) {
  Result<JsonValue> json = readJson(text);
  if (!json) return std::nullopt;
  const JsonValue* id = json.value().member("id");
  const JsonValue* method = json.value().member("method");
  const JsonValue* params = json.value().member("params");
  if (!id || !method || !params) return std::nullopt;
  const JsonNumber* idNumber = id->get<JsonNumber>();
  const std::string* methodText = method->get<std::string>();
  const JsonArray* paramList = params->get<JsonArray>();
  if (!idNumber || !methodText || !paramList) return std::nullopt;
  // An id such as 1.5 has no integer value and could not name a slot in the page's table of open
  // calls.
  const std::optional<std::int64_t> idValue = idNumber->asInt64();
  if (!idValue) return std::nullopt;
  BridgeRequest request{*idValue, *methodText, *paramList, std::nullopt};
  // A missing or non-text token does not drop the request; the reply then checks for an undefined
  // one.
  if (const JsonValue* document = json.value().member("doc")) {
    if (const std::string* token = document->get<std::string>()) request.document = *token;
  }
  return request;
}

// `position` counts from one, and `out` is left untouched on refusal.
MaybeError decodeArgument(const JsonValue& param, std::size_t position, std::string& out) {
  if (param.get<std::nullptr_t>()) {
    out.clear();
    return std::nullopt;
  }
  if (const std::string* text = param.get<std::string>()) {
    out = *text;
    return std::nullopt;
  }
  return Error{"argumento " + std::to_string(position) + " inválido: esperava um texto, veio " +
               std::string(jsonKindName(param))};
}

std::optional<Outcome> callHostFunction(const HostFunction* function, const JsonArray& params,
                                        const LaterReply& later, const AskingDocument& asking) {
  // An unbound name still resolves, with null, so the page's promise does not reject.
  if (!function) return Outcome{true, "null"};
  if (params.size() != function->argumentCount) return Outcome{false, std::string(kArgumentsMismatch)};
  HandlerResult result = function->call(params, later, asking);
  if (result.later) return std::nullopt;
  // An error wins over a value the handler gave alongside it.
  if (result.error) return Outcome{false, std::move(result.error->text)};
  if (!result.value) return Outcome{true, "null"};
  return Outcome{true, writeJson(*result.value)};
}

std::string replyScript(const BridgeRequest& request, std::string_view origin, const Outcome& outcome) {
  const std::int64_t id = request.id;
  return replyOnlyWhereAsked(
      id, origin, request.document,
      outcome.success ? resolveScript(id, outcome.text) : rejectScript(id, outcome.text));
}

bool handleBridgeMessage(std::string_view message, std::string_view origin, BridgeHost& host) {
  if (message.size() > kMaxBridgeMessageBytes) return false;
  std::optional<BridgeRequest> request = decodeBridgeRequest(message);
  if (!request) return false;
  const std::optional<HostFunction> function = host.hostFunction(request->method);
  // What the reply needs of the request: not its params, which may be large.
  auto reply = [&host, asked = BridgeRequest{request->id, {}, {}, request->document},
                origin = std::string(origin)](const Outcome& outcome) {
    // The script is built here and owned by the task, so nothing of the message has to outlive
    // this call.
    host.queueTask([&host, script = replyScript(asked, origin, outcome)] { host.runScript(script); });
  };
  // Nothing comes back when the handler answers later through its copy of `reply`, so nothing is
  // queued here.
  if (std::optional<Outcome> outcome =
          callHostFunction(function ? &*function : nullptr, request->params, reply,
                           AskingDocument{std::string(origin), request->document}))
    reply(*outcome);
  return true;
}

}  // namespace player
