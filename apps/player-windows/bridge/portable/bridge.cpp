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
  const std::optional<std::int64_t> idValue = idNumber->asInt64();
  if (!idValue) return std::nullopt;
  BridgeRequest request{*idValue, *methodText, *paramList, std::nullopt};
  if (const JsonValue* document = json.value().member("doc")) {
    if (const std::string* token = document->get<std::string>()) request.document = *token;
  }
  return request;
}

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

Outcome callHostFunction(const HostFunction* function, const JsonArray& params) {
  if (!function) return {true, "null"};
  if (params.size() != function->argumentCount) return {false, std::string(kArgumentsMismatch)};
  HandlerResult result = function->call(params);
  if (result.error) return {false, std::move(result.error->text)};
  if (!result.value) return {true, "null"};
  return {true, writeJson(*result.value)};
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
  const Outcome outcome = callHostFunction(function ? &*function : nullptr, request->params);
  host.queueTask([&host, script = replyScript(*request, origin, outcome)] { host.runScript(script); });
  return true;
}

}  // namespace player
