/*
 * Checks how a page's JSON request becomes a call of a host function and how the outcome goes back
 * to the page as a script. Most tests bind the page handlers into a RecordingHost, feed messages
 * to handleBridgeMessage and then drain the queue with runTasks. RecordingActions writes into the
 * same log as the host, so one list shows captions, restarts and scripts in the order they
 * happened. Handlers have to be bound before the message comes, and logged effects are expected
 * only once the queue runs. The other tests call the decoders and the function wrapper directly,
 * without a host.
 */
#include "bridge/portable/bridge.h"
#include "bridge/portable/page_handlers.h"
#include "bridge/portable/page_scripts.h"

#include <gtest/gtest.h>

#include "support/recording_bridge_host.h"

namespace player {
namespace {

constexpr std::string_view kOrigin = "https://www.radio.example";

// A reply as the window runs it: the reply itself inside the check that it
// runs where it was asked for (a request without "doc" here). Other scripts
// come back as they are.
std::string withoutReplyCheck(const std::string& script) {
  const std::string start = "if (window === window.top && location.origin === \"" + std::string(kOrigin) +
                            "\" && window._rpc && window._rpc.doc === undefined && window._rpc[";
  // rfind with position 0 matches only at the start. A media-session script has no "&&
  // window._rpc[" in its check, so it comes back whole, which is why session() spells that check
  // out.
  if (script.rfind(start, 0) != 0) return script;
  const std::size_t open = script.find("]) { ", start.size());
  EXPECT_NE(open, std::string::npos) << script;
  EXPECT_EQ(script.substr(script.size() - 2), " }") << script;
  // Cuts the 5 characters of "]) { " in front and the 2 of " }" behind: size - (open + 5) - 2.
  // With a prefix of S characters and the tail "5]) { X }", size is S + 9 and open is S + 1, which
  // leaves one character, X.
  return script.substr(open + 5, script.size() - open - 7);
}

// Records what the message handler asks of the window, in one log.
class RecordingHost final : public testing::RecordingBridgeHost {
 public:
  RecordingHost() {
    onScript = [this](const std::string& script) { log.push_back("script:" + withoutReplyCheck(script)); };
  }
  std::vector<std::string> log;  // "caption:...", "restart", "script:..."

  // Returns what was logged since the last call and leaves the log empty, so a test can check one
  // stage after another. Entries made before the queue ran are included; a test that must tell
  // them apart empties the log first.
  std::vector<std::string> runTasks() {
    runAllTasks();
    EXPECT_EQ(thrownTasks, 0u) << "a queued task threw";
    return std::exchange(log, {});
  }
};

// Stand-ins for the window and the update, logging into the host's log so
// that the order of effects and replies shows.
class RecordingActions final : public PageActions {
 public:
  // Keeps references only: the host and the updates list have to outlive it, which the tests
  // ensure by declaring them first.
  RecordingActions(RecordingHost& host, std::vector<std::string>& updates) : host_(host), updates_(updates) {}
  void setCaption(const std::string& caption) override { host_.log.push_back("caption:" + caption); }
  MaybeError restart() override {
    host_.log.push_back("restart");
    return Error{"falha simulada"};  // the page hears why
  }
  // Answers at once, unless told to hold the update as a download does.
  void update(std::string_view address, UpdateAnswer answer) override {
    // Noted before any check, so a refused address is listed too. An address absent from the list
    // therefore means that update() was never called for it.
    updates_.emplace_back(address);
    if (address.rfind("https://", 0) != 0) return answer("endere\xC3\xA7o inv\xC3\xA1lido");
    if (holdUpdates) {
      // Keeping the answer is what leaves the page's call open: nothing replies until endUpdate
      // calls it.
      held_ = std::move(answer);
      return;
    }
    answer("");
  }
  // A held answer is the only sign of a running update, so an update answered within update()
  // never counts as running.
  bool updateRunning() const override { return static_cast<bool>(held_); }

  bool holdUpdates = false;
  // The held update ends, as when its download is done, on the window thread.
  void endUpdate(const std::string& reason) { std::exchange(held_, nullptr)(reason); }

 private:
  // Empty unless an update is held, which endUpdate needs. That method empties the field before it
  // calls the answer, so updateRunning() is already false while the answer runs.
  UpdateAnswer held_;
  RecordingHost& host_;
  std::vector<std::string>& updates_;
};

// The program's own three handlers, bound into the recording host.
void bindHandlers(RecordingHost& host, RecordingActions& actions) { host.bindPageHandlers("R", actions); }

// The media-session script a title runs, as logged: only in the document
// that asked (a request without "doc" here).
std::string session(std::string_view title) {
  return "script:if (window === window.top && location.origin === \"" + std::string(kOrigin) +
         "\" && window._rpc && window._rpc.doc === undefined) { " + mediaSessionScript(title, "R") + " }";
}

TEST(BridgeRequest, DecodesOrDrops) {
  struct Case {
    const char* label;
    const char* text;
    bool decodes;
  };
  // The id is judged by how it is written: 1e0 equals 1 and is still dropped. 9223372036854775808
  // is 2^63, one above the largest signed 64-bit integer. All three members are required, while
  // unknown ones and the order don't matter.
  const Case cases[] = {
      {"as the page writes it", R"({"id":1,"method":"kbTitle","params":["x"]})", true},
      {"extra members ignored", R"({"id":2,"method":"m","params":[],"x":{}})", true},
      {"member order free", R"({"params":[],"method":"m","id":3})", true},
      {"negative id", R"({"id":-4,"method":"m","params":[]})", true},
      {"no JSON", "kbTitle", false},
      {"not an object", R"([1,"kbTitle",[]])", false},
      {"id a text", R"({"id":"1","method":"m","params":[]})", false},
      {"id with a fraction", R"({"id":1.5,"method":"m","params":[]})", false},
      {"id written with an exponent", R"({"id":1e0,"method":"m","params":[]})", false},
      {"id too large", R"({"id":9223372036854775808,"method":"m","params":[]})", false},
      {"method a number", R"({"id":1,"method":5,"params":[]})", false},
      {"params an object", R"({"id":1,"method":"m","params":{}})", false},
      {"params null", R"({"id":1,"method":"m","params":null})", false},
      {"id missing", R"({"method":"m","params":[]})", false},
      {"method missing", R"({"id":1,"params":[]})", false},
      {"params missing", R"({"id":1,"method":"m"})", false},
      {"trailing text", R"({"id":1,"method":"m","params":[]}x)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeBridgeRequest(c.text).has_value(), c.decodes) << c.label;
  const auto request = decodeBridgeRequest(R"({"id":41,"method":"kbUpdate","params":["https://a/b.exe"]})");
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, 41);
  EXPECT_EQ(request->method, "kbUpdate");
  EXPECT_EQ(request->params, JsonArray{"https://a/b.exe"});
}

TEST(DecodeArgument, TextNullOrAFailure) {
  std::string out = "old";
  EXPECT_FALSE(decodeArgument(JsonValue("t\xC3\xADtulo"), 1, out));
  EXPECT_EQ(out, "t\xC3\xADtulo");
  // Null is no error but counts as an empty text. The variable still holds the text of the call
  // before, so an empty result shows that it was cleared and not just left alone.
  EXPECT_FALSE(decodeArgument(JsonValue(nullptr), 1, out));
  EXPECT_EQ(out, "");
  struct Case {
    JsonValue param;
    const char* message;
  };
  const Case cases[] = {
      {JsonNumber::of(std::int64_t{42}), "argumento 1 inválido: esperava um texto, veio um número"},
      {true, "argumento 1 inválido: esperava um texto, veio um booleano"},
      {JsonArray{}, "argumento 1 inválido: esperava um texto, veio uma lista"},
      {JsonObject{}, "argumento 1 inválido: esperava um texto, veio um objeto"},
  };
  for (const Case& c : cases) {
    const MaybeError error = decodeArgument(c.param, 1, out);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text, c.message);
  }
}

TEST(MessageHandler, OutcomesAndReplyScripts) {
  struct Case {
    const char* label;
    const char* message;
    std::vector<std::string> effects;  // once the queue has run, in order
    std::vector<std::string> updates = {};
    // No row fills this in, so every message has to leave the log empty until the queue runs.
    std::vector<std::string> atOnce = {};  // while the message is handled
  };
  const Case cases[] = {
      {"title: caption and media session first, then the reply",
       R"({"id":1,"method":"kbTitle","params":["Samba \u003c3"]})",
       {"caption:R \xC2\xB7 Samba <3", session("Samba <3"),
        "script:window._rpc[1].resolve(null); window._rpc[1] = undefined"}},
      {"title null: caption ends in a blank",
       R"({"id":2,"method":"kbTitle","params":[null]})",
       {"caption:R \xC2\xB7 ", session(""),
        "script:window._rpc[2].resolve(null); window._rpc[2] = undefined"}},
      {"title without argument: mismatch, caption unchanged",
       R"({"id":3,"method":"kbTitle","params":[]})",
       {"script:window._rpc[3].reject(\"function arguments mismatch\"); window._rpc[3] = undefined"}},
      {"title 42: the decoder's message",
       R"({"id":4,"method":"kbTitle","params":[42]})",
       {"script:window._rpc[4].reject(\"argumento 1 inválido: esperava um texto, veio um número\"); "
        "window._rpc[4] = undefined"}},
      {"restart with an argument: mismatch, no restart",
       R"({"id":5,"method":"kbRestart","params":[1]})",
       {"script:window._rpc[5].reject(\"function arguments mismatch\"); window._rpc[5] = undefined"}},
      {"restart that fails: tried from the queue, never inside the message's event; the reply rejects "
       "with why",
       R"({"id":6,"method":"kbRestart","params":[]})",
       {"restart", "script:window._rpc[6].reject(\"falha simulada\"); window._rpc[6] = undefined"}},
      {"update refused: resolves with the error's text",
       R"({"id":7,"method":"kbUpdate","params":["http://x/y.exe"]})",
       {"script:window._rpc[7].resolve(\"endereço inválido\"); window._rpc[7] = undefined"},
       {"http://x/y.exe"}},
      {"update accepted here: resolves with the empty text",
       R"({"id":8,"method":"kbUpdate","params":["https://x/y.exe"]})",
       {"script:window._rpc[8].resolve(\"\"); window._rpc[8] = undefined"},
       {"https://x/y.exe"}},
      {"unknown name: null",
       R"({"id":9,"method":"kbNada","params":[1,2,3]})",
       {"script:window._rpc[9].resolve(null); window._rpc[9] = undefined"}},
      {"no bridge request: nothing at all", R"({"id":"9","method":"kbTitle","params":["x"]})", {}},
      {"page's own message: nothing at all", "ola", {}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    std::vector<std::string> updates;
    RecordingActions actions(host, updates);
    bindHandlers(host, actions);
    handleBridgeMessage(c.message, kOrigin, host);
    // Taking the log out here separates the two stages: what runTasks returns afterwards can only
    // come from the queue.
    EXPECT_EQ(std::exchange(host.log, {}), c.atOnce) << c.label << ": only these may not wait for the queue";
    EXPECT_EQ(host.runTasks(), c.effects) << c.label;
    EXPECT_EQ(updates, c.updates) << c.label;
  }
}

TEST(MessageHandler, TheReplyRunsOnlyInTheDocumentThatAsked) {
  RecordingHost host;
  host.onScript = [&host](const std::string& script) { host.log.push_back(script); };
  std::vector<std::string> updates;
  RecordingActions actions(host, updates);
  bindHandlers(host, actions);
  // The JSON text 8126x\"y decodes to a value with a bare quote in it. The script has to escape
  // that quote again, or it would end the string literal early and break the check.
  handleBridgeMessage(R"({"id":5,"method":"kbNada","params":[],"doc":"8126x\"y"})",
                      "https://radio.example:8443", host);
  EXPECT_EQ(host.runTasks(),
            std::vector<std::string>{
                "if (window === window.top && location.origin === \"https://radio.example:8443\" && "
                "window._rpc && window._rpc.doc === \"8126x\\\"y\" && window._rpc[5]) { "
                "window._rpc[5].resolve(null); window._rpc[5] = undefined }"});
}

// The title's media-session script is checked as its reply is: a later
// document of the player page (a reload) never gets the metadata.
TEST(MessageHandler, TheMediaSessionGoesOnlyIntoTheDocumentThatAsked) {
  RecordingHost host;
  host.onScript = [&host](const std::string& script) { host.log.push_back(script); };
  std::vector<std::string> updates;
  RecordingActions actions(host, updates);
  bindHandlers(host, actions);
  handleBridgeMessage(R"({"id":1,"method":"kbTitle","params":["Samba"],"doc":"8126"})",
                      "https://radio.example:8443", host);
  const std::vector<std::string> effects = host.runTasks();
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[1],
            "if (window === window.top && location.origin === \"https://radio.example:8443\" && "
            "window._rpc && window._rpc.doc === \"8126\") { " +
                mediaSessionScript("Samba", "R") + " }");
}

// Both messages are handled before a single task runs. The queue then has to finish the caption,
// script and reply of the first call before the second starts, without mixing them.
TEST(MessageHandler, TwoCallsAreAnsweredInOrder) {
  RecordingHost host;
  std::vector<std::string> updates;
  RecordingActions actions(host, updates);
  bindHandlers(host, actions);
  handleBridgeMessage(R"({"id":1,"method":"kbTitle","params":["a"]})", kOrigin, host);
  handleBridgeMessage(R"({"id":2,"method":"kbTitle","params":["b"]})", kOrigin, host);
  EXPECT_EQ(host.runTasks(), (std::vector<std::string>{
                                 "caption:R \xC2\xB7 a",
                                 session("a"),
                                 "script:window._rpc[1].resolve(null); window._rpc[1] = undefined",
                                 "caption:R \xC2\xB7 b",
                                 session("b"),
                                 "script:window._rpc[2].resolve(null); window._rpc[2] = undefined",
                             }));
}

// The restart queued behind the answers to earlier calls: they reach the page
// before the process ends.
TEST(MessageHandler, ARestartComesAfterTheAnswersBeforeIt) {
  RecordingHost host;
  std::vector<std::string> updates;
  RecordingActions actions(host, updates);
  bindHandlers(host, actions);
  handleBridgeMessage(R"({"id":1,"method":"kbTitle","params":["a"]})", kOrigin, host);
  // A restart carried out right here would be logged ahead of everything the first call queued.
  handleBridgeMessage(R"({"id":2,"method":"kbRestart","params":[]})", kOrigin, host);
  EXPECT_EQ(host.runTasks(),
            (std::vector<std::string>{
                "caption:R \xC2\xB7 a",
                session("a"),
                "script:window._rpc[1].resolve(null); window._rpc[1] = undefined",
                "restart",
                "script:window._rpc[2].reject(\"falha simulada\"); window._rpc[2] = undefined",
            }));
}

// Follows one long update through three stages: it starts and stays unanswered, other calls come
// in meanwhile, and it ends and makes room for the next.
TEST(MessageHandler, AnUpdateAnswersWhenItEndsAndHoldsOnlyUpdatesAndRestartsMeanwhile) {
  RecordingHost host;
  std::vector<std::string> updates;
  RecordingActions actions(host, updates);
  actions.holdUpdates = true;
  bindHandlers(host, actions);
  // Both refusals below carry this text, but an update resolves with it and a restart rejects with
  // it.
  const std::string refusal = "uma atualiza\xC3\xA7\xC3\xA3o j\xC3\xA1 est\xC3\xA1 em andamento";

  handleBridgeMessage(R"({"id":1,"method":"kbUpdate","params":["https://x/a.exe"]})", kOrigin, host);
  EXPECT_EQ(host.runTasks(), std::vector<std::string>{}) << "the page's promise stays pending";
  // Meanwhile the page goes on; a second update and a restart are refused at
  // once, and nothing restarts.
  handleBridgeMessage(R"({"id":2,"method":"kbTitle","params":["b"]})", kOrigin, host);
  handleBridgeMessage(R"({"id":3,"method":"kbUpdate","params":["https://x/c.exe"]})", kOrigin, host);
  handleBridgeMessage(R"({"id":4,"method":"kbRestart","params":[]})", kOrigin, host);
  EXPECT_EQ(host.runTasks(),
            (std::vector<std::string>{
                "caption:R \xC2\xB7 b",
                session("b"),
                "script:window._rpc[2].resolve(null); window._rpc[2] = undefined",
                "script:window._rpc[3].resolve(\"" + refusal + "\"); window._rpc[3] = undefined",
                "script:window._rpc[4].reject(\"" + refusal + "\"); window._rpc[4] = undefined",
            }));
  EXPECT_EQ(updates, std::vector<std::string>{"https://x/a.exe"}) << "the second never started";

  // The first ends: its own call gets the answer; then an update may start again.
  actions.endUpdate("download 404");
  // The answer is still tied to id 1, although ids 2 to 4 were answered in between.
  EXPECT_EQ(host.runTasks(),
            std::vector<std::string>{
                "script:window._rpc[1].resolve(\"download 404\"); window._rpc[1] = undefined"});
  handleBridgeMessage(R"({"id":5,"method":"kbUpdate","params":["https://x/e.exe"]})", kOrigin, host);
  // runTasks has not been called since the message, so update() is expected to run while the
  // message is handled, unlike a restart, which waits for the queue.
  EXPECT_EQ(updates, (std::vector<std::string>{"https://x/a.exe", "https://x/e.exe"}));
  EXPECT_TRUE(actions.updateRunning());
}

// A kbTitle request padded with blanks inside the JSON to exactly `size`
// bytes: still a valid request, whatever its length.
std::string titleRequestOfSize(std::size_t size) {
  const std::string head = R"({"id":1,"method":"kbTitle","params":["x"])";
  // The 1 is for the brace. The head has 41 bytes, so size 50 gives 8 blanks: 41 + 8 + 1. The size
  // has to be at least 42, since the unsigned subtraction would wrap below that.
  std::string message = head + std::string(size - head.size() - 1, ' ') + "}";
  return message;
}

TEST(MessageHandler, MessagesOverOneMebibyteAreDroppedUndecoded) {
  struct Case {
    const char* label;
    std::size_t size;
    bool answered;
  };
  // Each message is valid JSON, so its size alone decides. The limit itself is still accepted; one
  // byte more gets no reply, and the page's call stays unanswered.
  const Case cases[] = {
      {"exactly 1 MiB", kMaxBridgeMessageBytes, true},
      {"one byte over", kMaxBridgeMessageBytes + 1, false},
      {"19 MB", 19'000'000, false},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    std::vector<std::string> updates;
    RecordingActions actions(host, updates);
    bindHandlers(host, actions);
    const std::string message = titleRequestOfSize(c.size);
    ASSERT_EQ(message.size(), c.size);
    handleBridgeMessage(message, kOrigin, host);
    EXPECT_EQ(host.runTasks().size(), c.answered ? 3u : 0u) << c.label;  // caption, media session, reply
  }
}

TEST(HostFunctionShapes, ValueErrorBothAndNothing) {
  struct Case {
    const char* label;
    HostFunction function;
    Outcome outcome;
  };
  // A success carries its value as JSON text, hence the quotes around xy and the word null for no
  // value; a failure carries the bare error text.
  const Case cases[] = {
      {"nothing", makeHostFunction([] {}), {true, "null"}},
      {"value", makeHostFunction([](std::string a, std::string b) { return a + b; }), {true, "\"xy\""}},
      {"error",
       makeHostFunction([](std::string, std::string) -> MaybeError { return Error{"falhou"}; }),
       {false, "falhou"}},
      {"no error",
       makeHostFunction([](std::string, std::string) -> MaybeError { return std::nullopt; }),
       {true, "null"}},
      {"value and error",
       makeHostFunction([](std::string, std::string) {
         // With both present the error wins and the value is dropped.
         return std::pair<bool, MaybeError>{true, Error{"e"}};
       }),
       {false, "e"}},
      {"value without error",
       makeHostFunction([](std::string, std::string) {
         return std::pair<std::int64_t, MaybeError>{7, {}};
       }),
       {true, "7"}},
  };
  for (const Case& c : cases) {
    const JsonArray params = c.function.argumentCount == 2 ? JsonArray{"x", "y"} : JsonArray{};
    const std::optional<Outcome> outcome = callHostFunction(&c.function, params);
    ASSERT_TRUE(outcome) << c.label;
    EXPECT_EQ(outcome->success, c.outcome.success) << c.label;
    EXPECT_EQ(outcome->text, c.outcome.text) << c.label;
  }
  const HostFunction second = makeHostFunction([](std::string, std::string) {});
  // The first argument decodes and the second doesn't, so the position in the message has to be 2,
  // counted from one.
  const std::optional<Outcome> outcome = callHostFunction(&second, JsonArray{"x", false});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "argumento 2 inválido: esperava um texto, veio um booleano");
}

TEST(HostFunctionShapes, AnswersLaterThroughItsReply) {
  LaterReply kept;
  // A last parameter of type LaterReply changes the contract: the callable returns nothing and
  // answers by calling the reply, here moved out so that it outlives the call.
  const HostFunction function = makeHostFunction([&kept](std::string text, LaterReply reply) {
    EXPECT_EQ(text, "x");
    kept = std::move(reply);
  });
  EXPECT_EQ(function.argumentCount, 1u) << "the reply is no argument of the page's";
  std::vector<Outcome> given;
  EXPECT_FALSE(callHostFunction(&function, JsonArray{"x"}, [&given](const Outcome& o) {
    given.push_back(o);
  })) << "nothing now";
  ASSERT_TRUE(kept);
  kept(Outcome{false, "tarde"});
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(given[0].text, "tarde");
  // An argument that does not decode is answered at once: the callable never runs.
  kept = nullptr;
  // The value true is no text, so the error comes back as the return value instead of through the
  // callback. The kept reply, emptied just before, would be filled again had the callable run.
  const std::optional<Outcome> refused = callHostFunction(&function, JsonArray{true}, [](const Outcome&) {});
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  EXPECT_FALSE(kept);
}

}  // namespace
}  // namespace player
