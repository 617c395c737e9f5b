/*
 * Checks the JavaScript text built for the page: the startup object, quoted strings, the replies
 * that settle a call, and the binding script. Most expectations are exact, because page code
 * depends on these names and on text that parses. Values from outside are inserted into script
 * source, so the tests look closely at quoting and at values that resemble format placeholders.
 */
#include "bridge/portable/page_scripts.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(StartupScript, DefaultSettingsByteForByte) {
  const std::string record =
      "{\"app\":\"1.0.2\",\"ligadoMin\":75,\"livreMb\":5120,\"loja\":\"direto\","
      "\"modelo\":\"ESTUDIO \xC2\xB7 Windows 11 (build 22631)\",\"totalMb\":102400,"
      "\"windows\":\"Windows 11 (build 22631)\"}";
  // The record goes in as an object literal and its ligadoMin is recomputed at each info call:
  // with 75 at the start, a call 120000 ms later gives 75 + 2 = 77.
  const std::string expected =
      "(function () {\n"
      "  var info = " +
      record +
      ", t0 = Date.now(), up0 = 75;\n"
      "  window.KAMBRULApp = {\n"
      "    platform: function () { return \"windows\"; },\n"
      "    version: function () { return \"1.0.2\"; },\n"
      "    info: function () { info.ligadoMin = up0 + Math.round((Date.now() - t0) / 60000); return "
      "JSON.stringify(info); },\n"
      "    nowPlaying: function (t) { try { window.kbTitle(String(t || \"\")); } catch (e) {} },\n"
      "    restart: function () { window.kbRestart(); },\n"
      "    update: function (url) { window.kbUpdate(String(url)); }\n"
      "  };\n"
      "})();";
  // The uptime and version are passed besides the record, although it holds both, since the script
  // also uses them on their own.
  const std::string script = startupScript(record, 75, "1.0.2");
  EXPECT_EQ(script, expected);
}

TEST(StartupScript, FilledValuesAreNotTakenForPlaceholders) {
  // The values contain the very markers a formatter would replace. Filling them in one after
  // another, rescanning the result, would corrupt the record or the version.
  const std::string script = startupScript("{\"a\":\"%d %q %s\"}", -3, "%s");
  EXPECT_NE(script.find("var info = {\"a\":\"%d %q %s\"}, t0 = Date.now(), up0 = -3;"), std::string::npos);
  EXPECT_NE(script.find("return \"%s\"; }"), std::string::npos);
}

TEST(QuoteScriptString, EscapesOnlyWhatIsNotPrintable) {
  struct Case {
    const char* label;
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"default version", "1.0.2", R"("1.0.2")"},
      {"accented letters unchanged", "versão 2 – teste ü", "\"versão 2 – teste ü\""},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t\v", R"("\b\f\n\r\t\v")"},
      {"other controls and DEL", std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"C1 control and no-break space", "\xC2\x85\xC2\xA0", R"("\x85\xa0")"},
      {"separators and zero-width marks", "\u2028\u2029\u200b\ufeff", R"("\u2028\u2029\u200b\ufeff")"},
      {"private use outside the BMP", "\xF3\xB0\x80\x80", R"("\u{f0000}")"},
      {"emoji unchanged", "\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
      {"invalid byte", "a\xFF", R"("a\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteScriptString(c.text), c.quoted) << c.label;
}

TEST(ReplyScripts, ExactText) {
  EXPECT_EQ(resolveScript(7, "null"), "window._rpc[7].resolve(null); window._rpc[7] = undefined");
  // The value to resolve is inserted as it stands, so the caller must pass finished JSON, quotes
  // included.
  EXPECT_EQ(resolveScript(12, "\"endere\xC3\xA7o inv\xC3\xA1lido\""),
            "window._rpc[12].resolve(\"endere\xC3\xA7o inv\xC3\xA1lido\"); window._rpc[12] = undefined");
  EXPECT_EQ(rejectScript(3, "function arguments mismatch"),
            "window._rpc[3].reject(\"function arguments mismatch\"); window._rpc[3] = undefined");
  // The rejection text is plain and gets its quotes here. Angle brackets are escaped too, so a
  // closing script tag inside a message cannot appear literally in the source.
  EXPECT_EQ(rejectScript(4, "</script>\u2028\"x\""),
            R"(window._rpc[4].reject("\u003c/script\u003e\u2028\"x\""); window._rpc[4] = undefined)");
}

TEST(BindingScript, WritesTheNameAsJsonString) {
  const std::string script = bindingScript("kbTitle");
  EXPECT_NE(script.find("var name = \"kbTitle\";"), std::string::npos);
  // The quote in the name is escaped and does not end the literal early.
  EXPECT_NE(bindingScript("a\"</b>").find(R"(var name = "a\"\u003c/b\u003e";)"), std::string::npos);
}

}  // namespace
}  // namespace player
