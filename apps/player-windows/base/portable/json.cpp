/*
 * Reads JSON text into a tree of JsonValue and writes such a tree back as text. Reading is
 * recursive descent over one shared position: each parse step starts at its first character and
 * leaves the position just after what it took, and the first error ends the whole read. Numbers
 * pass through as their token text in both directions, checked by the same scanner that finds
 * their end. Writing recurses over the tree and appends to a single output string.
 */
#include "base/portable/json.h"

#include <algorithm>
#include <charconv>

#include "base/portable/ascii.h"
#include "base/portable/utf8.h"

namespace player {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text`, or 0 when there is none.
std::size_t numberLength(std::string_view text) {
  std::size_t i = 0;
  // Takes a run of digits and tells whether there was at least one.
  auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i > start;
  };
  if (i < text.size() && text[i] == '-') ++i;
  // A leading zero stands alone: "012" gives length 1, and the digits left over are refused by
  // whoever reads on.
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    // A point or an exponent without digits voids the whole number: "1." gives 0, not 1.
    if (!digits()) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return 0;
  }
  return i;
}

// One pass over a text it only views, so the text must outlive the reader. The position never
// passes the end of the text, which keeps the substr calls and the subtraction in hex4 in range.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  Result<JsonValue> document() {
    JsonValue value;
    // The outermost value has depth 0 and each array or object adds one, so 129 nested arrays are
    // read and a 130th is refused.
    if (auto error = parseValue(value, 0)) return *error;
    skipSpace();
    if (pos_ != text_.size()) return fail("texto a mais depois do valor JSON");
    return value;
  }

 private:
  Error fail(std::string_view what) const {
    // The position is a byte offset counted from 0, not a count of characters.
    return Error{"JSON inválido na posição " + std::to_string(pos_) + ": " + std::string(what)};
  }

  void skipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }

  bool takeWord(std::string_view word) {
    // Only the prefix is compared: in "nullx" the word is taken and the "x" is refused by the
    // caller.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  MaybeError parseValue(JsonValue& out, int depth) {
    if (depth > kJsonMaxDepth) return fail("aninhamento profundo demais");
    skipSpace();
    if (pos_ >= text_.size()) return fail("fim inesperado");
    const char c = text_[pos_];
    if (c == '{') return parseObject(out, depth);
    if (c == '[') return parseArray(out, depth);
    if (c == '"') {
      std::string s;
      if (auto error = parseString(s)) return error;
      out = JsonValue(std::move(s));
      return std::nullopt;
    }
    if (takeWord("null")) {
      out = JsonValue(nullptr);
    } else if (takeWord("true")) {
      out = JsonValue(true);
    } else if (takeWord("false")) {
      out = JsonValue(false);
    } else {
      const std::size_t length = numberLength(text_.substr(pos_));
      if (length == 0) return fail("valor esperado");
      // The dereference holds because numberLength has just accepted exactly these characters, and
      // fromToken runs the same check on them.
      out = JsonValue(*JsonNumber::fromToken(text_.substr(pos_, length)));
      pos_ += length;
    }
    return std::nullopt;
  }

  MaybeError parseArray(JsonValue& out, int depth) {
    ++pos_;  // [
    JsonArray items;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      out = JsonValue(std::move(items));
      return std::nullopt;
    }
    for (;;) {
      // The element is added first and filled in place. Deeper calls fill vectors of their own, so
      // the reference to the last item stays good. After a comma a value must follow, so "[1,]" is
      // an error.
      items.emplace_back();
      if (auto error = parseValue(items.back(), depth + 1)) return error;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == ']') {
        ++pos_;
        out = JsonValue(std::move(items));
        return std::nullopt;
      } else {
        return fail("esperava \",\" ou \"]\"");
      }
    }
  }

  MaybeError parseObject(JsonValue& out, int depth) {
    ++pos_;  // {
    JsonObject members;
    skipSpace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      out = JsonValue(std::move(members));
      return std::nullopt;
    }
    for (;;) {
      skipSpace();
      // Also reached after a comma, so a trailing one, as in {"a":1,}, is refused here.
      if (pos_ >= text_.size() || text_[pos_] != '"') return fail("esperava o nome de um membro");
      std::string key;
      if (auto error = parseString(key)) return error;
      skipSpace();
      if (pos_ >= text_.size() || text_[pos_] != ':') return fail("esperava \":\"");
      ++pos_;
      // The name goes in with a null that parseValue then overwrites; a repeated name is simply
      // added again.
      members.emplace_back(std::move(key), JsonValue());
      if (auto error = parseValue(members.back().second, depth + 1)) return error;
      skipSpace();
      if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
      } else if (pos_ < text_.size() && text_[pos_] == '}') {
        ++pos_;
        out = JsonValue(std::move(members));
        return std::nullopt;
      } else {
        return fail("esperava \",\" ou \"}\"");
      }
    }
  }

  std::optional<char32_t> hex4() {
    // The position moves only once all four digits are good, so a failure leaves it at the first
    // of them.
    if (text_.size() - pos_ < 4) return std::nullopt;
    char32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_ + i];
      const int digit = hexDigitValue(c);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + digit;
    }
    pos_ += 4;
    return unit;
  }

  // Must be called at the opening quote; it ends after the closing one. Plain characters are
  // copied as their own bytes once they decode, and escapes are replaced by what they stand for.
  MaybeError parseString(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= text_.size()) return fail("texto sem aspas de fecho");
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return std::nullopt;
      }
      if (c < 0x20) return fail("caractere de controle num texto");
      if (c != '\\') {
        const auto ch = decodeUtf8At(text_, pos_);
        if (!ch) return fail("UTF-8 inválido");
        out.append(text_.substr(pos_, ch->length));
        pos_ += ch->length;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return fail("escape incompleto");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return fail("escape \\u incompleto");
          char32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
            const std::size_t save = pos_;
            pos_ += 2;
            auto low = hex4();
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
            } else {
              pos_ = save;  // the next escape stands on its own
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
          appendUtf8(out, cp);
          break;
        }
        default: return fail("escape desconhecido");
      }
    }
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

void appendHex4(std::string& out, unsigned value) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

void writeValue(std::string& out, const JsonValue& value);

void writeString(std::string& out, std::string_view text) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '<':
        case '>':
        case '&': appendHex4(out, c); break;
        default:
          if (c < 0x20)
            appendHex4(out, c);
          else
            out += static_cast<char>(c);
      }
      ++pos;
      continue;
    }
    const auto ch = decodeUtf8At(text, pos);
    if (!ch) {
      out += "\\ufffd";
      // Moves on by one byte only, so valid text right after a bad byte is still found.
      ++pos;
    } else if (ch->codePoint == 0x2028 || ch->codePoint == 0x2029) {
      appendHex4(out, ch->codePoint);
      pos += ch->length;
    } else {
      out.append(text.substr(pos, ch->length));
      pos += ch->length;
    }
  }
  out += '"';
}

void writeValue(std::string& out, const JsonValue& value) {
  if (value.get<std::nullptr_t>()) {
    out += "null";
  } else if (const bool* b = value.get<bool>()) {
    out += *b ? "true" : "false";
  } else if (const JsonNumber* n = value.get<JsonNumber>()) {
    out += n->token();
  } else if (const std::string* s = value.get<std::string>()) {
    writeString(out, *s);
  } else if (const JsonArray* a = value.get<JsonArray>()) {
    out += '[';
    for (std::size_t i = 0; i < a->size(); ++i) {
      if (i) out += ',';
      writeValue(out, (*a)[i]);
    }
    out += ']';
  } else if (const JsonObject* o = value.get<JsonObject>()) {
    // Sorting pointers leaves the value itself untouched and copies no member.
    std::vector<const JsonObject::value_type*> members;
    for (const auto& member : *o) members.push_back(&member);
    // std::string compares as unsigned bytes (char_traits<char>::compare).
    // Members of one name keep their order: the pointers, into one vector,
    // order them as they came. (std::sort with that tie-break gives
    // std::stable_sort's order with much less code.)
    std::sort(members.begin(), members.end(),
              [](auto* a, auto* b) { return a->first != b->first ? a->first < b->first : a < b; });
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += ',';
      writeString(out, members[i]->first);
      out += ':';
      writeValue(out, members[i]->second);
    }
    out += '}';
  }
}

}  // namespace

JsonNumber JsonNumber::of(std::int64_t value) { return JsonNumber(std::to_string(value)); }
JsonNumber JsonNumber::of(std::uint64_t value) { return JsonNumber(std::to_string(value)); }

std::optional<JsonNumber> JsonNumber::fromToken(std::string_view token) {
  // The number must fill the token: "1 " and "1x" are refused.
  if (token.empty() || numberLength(token) != token.size()) return std::nullopt;
  return JsonNumber(std::string(token));
}

std::optional<std::int64_t> JsonNumber::asInt64() const {
  // Goes by the spelling, not the value: "1.0" and "1e3" give nothing although both are whole.
  if (token_.find_first_of(".eE") != std::string::npos) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(token_.data(), token_.data() + token_.size(), value);
  // Out of range gives nothing as well: 9223372036854775808 is one too many.
  if (ec != std::errc() || end != token_.data() + token_.size()) return std::nullopt;
  return value;
}

const JsonValue* JsonValue::member(std::string_view key) const {
  const JsonObject* object = get<JsonObject>();
  if (!object) return nullptr;
  // Searched from the back so that the last duplicate wins: in {"a":1,"a":2} "a" is 2. The pointer
  // leads into this object and lasts only as long as its members stay put.
  for (auto it = object->rbegin(); it != object->rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

Result<JsonValue> readJson(std::string_view text) { return Reader(text).document(); }

std::string writeJson(const JsonValue& value) {
  std::string out;
  writeValue(out, value);
  return out;
}

std::string writeJsonString(std::string_view text) {
  std::string out;
  writeString(out, text);
  return out;
}

std::string_view jsonKindName(const JsonValue& value) {
  // The cases follow the order of the variant's alternatives in JsonValue; a change there must be
  // matched here.
  switch (value.value.index()) {
    case 0: return "null";
    case 1: return "um booleano";
    case 2: return "um número";
    case 3: return "um texto";
    case 4: return "uma lista";
    default: return "um objeto";
  }
}

}  // namespace player
