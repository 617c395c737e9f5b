/*
 * Checks the JSON writer and reader against exact texts and values, first apart and then together.
 * The writer's tests fix its escapes and the order of members; the reader's fix what it accepts,
 * refuses and repairs. JsonNumber is tested on its token, which it keeps as text until an integer
 * is asked for. The last test sends a value through writeJson and readJson and expects an equal
 * one back.
 */
#include "base/portable/json.h"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(JsonWriter, StringEscapes) {
  struct Case {
    const char* label;
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other controls in lower-case hex", std::string("\x00\x01\x1f\x0b", 4),
       R"("\u0000\u0001\u001f\u000b")"},
      {"html characters", "<a href=x>&amp;", R"("\u003ca href=x\u003e\u0026amp;")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"DEL as itself",
       "a\x7f"
       "b",
       "\"a\x7f"
       "b\""},
      {"middle dot as its bytes", "pc \xC2\xB7 Windows", "\"pc \xC2\xB7 Windows\""},
      {"four-byte character as itself", "\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},
      {"slash not escaped", "a/b", R"("a/b")"},
      {"lone continuation byte",
       "a\x80"
       "b",
       R"("a\ufffdb")"},
      {"truncated sequence: one per byte",
       "\xE2\x82"
       "A",
       R"("\ufffd\ufffdA")"},
      {"overlong form", "\xC0\xAF", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"invalid byte at the end", "ok\xFF", R"("ok\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(writeJsonString(c.text), c.json) << c.label;
}

// Bytes compare as unsigned: Z (5A) comes before a (61), and C3 after both. As signed chars, C3
// would be negative and sort first.
TEST(JsonWriter, OneLineWithKeysInByteOrder) {
  JsonObject object = {
      {"windows", "W"},
      {"\xC3\xA9", 1.0 == 1.0},  // "é" sorts after every ASCII key
      {"app", JsonNumber::of(std::int64_t{-5})},
      {"Zeta", nullptr},
      {"list", JsonArray{JsonNumber::of(std::uint64_t{18446744073709551615u}), "x", JsonObject{}}},
  };
  EXPECT_EQ(writeJson(JsonValue(object)),
            "{\"Zeta\":null,\"app\":-5,\"list\":[18446744073709551615,\"x\",{}],\"windows\":\"W\","
            "\"\xC3\xA9\":true}");
}

// An object built with one name twice (the reader never makes one) keeps
// those members in the order they were given, whatever the sort moves.
TEST(JsonWriter, MembersOfOneNameKeepTheirOrder) {
  JsonObject object;
  // Even i gives "a" the values 39, 37 down to 1; odd i gives "b" 38, 36 down to 0. A sort that is
  // not stable could mix the values within a name.
  for (int i = 0; i < 40; ++i) object.emplace_back(i % 2 ? "b" : "a", JsonNumber::of(std::int64_t{39 - i}));
  std::string expected = "{";
  for (int i = 39; i >= 1; i -= 2) expected += "\"a\":" + std::to_string(i) + ",";
  // The last value, 0, is followed by the closing brace instead of a comma.
  for (int i = 38; i >= 0; i -= 2) expected += "\"b\":" + std::to_string(i) + (i ? "," : "}");
  EXPECT_EQ(writeJson(JsonValue(object)), expected);
}

TEST(JsonReader, AcceptsWhatJsonStringifyWrites) {
  const Result<JsonValue> value = readJson(
      R"( {"id":12,"method":"kbTitle","params":["a\"\\\/\b\f\n\r\t\u00e9\ud83c\udfb5",null,-0.5e+3,true,false,[],{}]} )");
  ASSERT_TRUE(value.ok()) << value.error().text;
  EXPECT_EQ(value.value().member("id")->get<JsonNumber>()->asInt64(), 12);
  const JsonArray& params = *value.value().member("params")->get<JsonArray>();
  ASSERT_EQ(params.size(), 7u);
  EXPECT_EQ(*params[0].get<std::string>(), "a\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8E\xB5");
  // The number keeps its spelling; it is not turned into -500.
  EXPECT_EQ(params[2].get<JsonNumber>()->token(), "-0.5e+3");
}

// In the last case the escape after the lone high surrogate is no low one, so it is read for
// itself and the A survives.
TEST(JsonReader, LoneSurrogateEscapesBecomeReplacementCharacter) {
  EXPECT_EQ(*readJson(R"("\ud800x")").value().get<std::string>(), "\xEF\xBF\xBDx");
  EXPECT_EQ(*readJson(R"("\udc00")").value().get<std::string>(), "\xEF\xBF\xBD");
  EXPECT_EQ(*readJson(R"("\ud800\u0041")").value().get<std::string>(),
            "\xEF\xBF\xBD"
            "A");
}

// Bad UTF-8 inside a string is refused here, though the writer replaces it. Text after a complete
// value, as in "[] []", is refused as well.
TEST(JsonReader, RefusesMalformedInput) {
  const char* cases[] = {
      "",      " ",     "{",     "[1,]",     "[1 2]",     "{\"a\" 1}",  "{\"a\":1,}",
      "{a:1}", "'x'",   "\"abc", "\"a\nb\"", "\"\\x41\"", "\"\\u12\"",  "01",
      "1.",    ".5",    "-",     "1e",       "+1",        "NaN",        "Infinity",
      "nul",   "truex", "[] []", "\"\xC3\"", "\"\xFF\"",  "{\"a\":1}}",
  };
  for (const char* text : cases) EXPECT_FALSE(readJson(text).ok()) << text;
}

// Nesting of exactly kJsonMaxDepth is accepted; 100000 levels must come back as an error, not
// exhaust the stack.
TEST(JsonReader, DepthIsBounded) {
  const std::string deep = std::string(kJsonMaxDepth, '[') + std::string(kJsonMaxDepth, ']');
  EXPECT_TRUE(readJson(deep).ok());
  const std::string tooDeep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(readJson(tooDeep).ok());
}

TEST(JsonReader, DuplicateMembersTakeTheLast) {
  EXPECT_EQ(*readJson(R"({"a":1,"a":"two"})").value().member("a")->get<std::string>(), "two");
}

// The whole int64 range is read and one above it gives nullopt. So do 1.0 and 1e2: a fraction or
// exponent rules the token out, even where the value is whole.
TEST(JsonNumber, IntegerReading) {
  struct Case {
    const char* token;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"-1", -1},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"1e2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonNumber::fromToken(c.token)->asInt64(), c.value) << c.token;
  // A token that is not a JSON number gives no JsonNumber at all.
  EXPECT_FALSE(JsonNumber::fromToken("1x"));
}

// The string holds characters the writer escapes, so the reader has to undo them. The keys already
// stand in the order the writer puts them.
TEST(Json, WrittenTextReadsBackEqual) {
  const JsonValue value(
      JsonObject{{"a", JsonArray{"x\x01<\u2028", nullptr, false}}, {"b", JsonNumber::of(std::int64_t{42})}});
  const Result<JsonValue> back = readJson(writeJson(value));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.value(), value);
}

}  // namespace
}  // namespace player
