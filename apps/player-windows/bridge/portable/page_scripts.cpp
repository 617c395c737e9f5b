/*
 * Builds the JavaScript that the program runs in the page. The bindings give the page functions
 * that store a promise in window._rpc under a sequence number and post a request; the reply
 * scripts settle that promise by the same number and clear its slot. Guards put round a script
 * compare the window, the origin and, for replies, the document's token, so the script does
 * nothing elsewhere. Text values go in as quoted literals, results and the record as JSON.
 */
#include "bridge/portable/page_scripts.h"

#include "base/portable/json.h"
#include "base/portable/utf8.h"

namespace player {

// startupScript fills %s with the record's JSON, %d with the uptime in minutes and %q with the
// quoted version. The page adds its own elapsed time to up0: with up0 = 5 and 90 seconds passed,
// Math.round(1.5) gives 2 and ligadoMin is 7. The kb functions are looked up on window at each
// call, not when this script runs.
const std::string_view kStartupScriptTemplate =
    "(function () {\n"
    "  var info = %s, t0 = Date.now(), up0 = %d;\n"
    "  window.KAMBRULApp = {\n"
    "    platform: function () { return \"windows\"; },\n"
    "    version: function () { return %q; },\n"
    "    info: function () { info.ligadoMin = up0 + Math.round((Date.now() - t0) / 60000); "
    "return JSON.stringify(info); },\n"
    "    nowPlaying: function (t) { try { window.kbTitle(String(t || \"\")); } catch (e) {} },\n"
    "    restart: function () { window.kbRestart(); },\n"
    "    update: function (url) { window.kbUpdate(String(url)); }\n"
    "  };\n"
    "})();";

namespace {

// A raw line feed would break a script literal, and invisible or reordering marks would go unseen
// in one, so quoteScriptString writes these code points as escapes.
bool isNonPrintable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0xA0)) return true;  // C0, DEL, C1, no-break space
  switch (cp) {
    case 0xAD:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return true;
  }
  // The last test ignores the plane and the lowest bit, so U+1FFFE and U+1FFFF both match.
  return (cp >= 0x2000 && cp <= 0x200F) ||  // spaces other than " ", zero-width marks
         (cp >= 0x2028 && cp <= 0x202E) ||  // line and paragraph separators, embeddings
         (cp >= 0x2060 && cp <= 0x206F) ||  // invisible operators, isolates
         (cp >= 0xFFF9 && cp <= 0xFFFB) ||  // interlinear annotation
         (cp >= 0xE000 && cp <= 0xF8FF) ||  // private use
         cp >= 0xF0000 ||                   // supplementary private use
         (cp & 0xFFFE) == 0xFFFE;           // noncharacters U+xxFFFE/F
}

void appendEscape(std::string& out, char32_t cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
  }
  if (cp < 0x100) {
    out += "\\x";
    out += kHex[cp >> 4];
    out += kHex[cp & 0xF];
  } else if (cp < 0x10000) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  } else {
    out += "\\u{";
    bool started = false;
    // Six digits reach U+10FFFF. Leading zeros are skipped, but zeros after the first written
    // digit are kept.
    for (int shift = 20; shift >= 0; shift -= 4) {
      const unsigned digit = (cp >> shift) & 0xF;
      if (digit || started || shift == 0) out += kHex[digit], started = true;
    }
    out += '}';
  }
}

}  // namespace

std::string quoteScriptString(std::string_view text) {
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto ch = decodeUtf8At(text, pos);
    // A byte that starts no valid sequence becomes U+FFFD and only that byte is skipped, so
    // decoding resumes at the next one.
    if (!ch) {
      out += "\\ufffd";
      ++pos;
      continue;
    }
    // Unescaped, these two would end the literal or start an escape.
    if (ch->codePoint == '"' || ch->codePoint == '\\') {
      out += '\\';
      out += static_cast<char>(ch->codePoint);
    } else if (isNonPrintable(ch->codePoint)) {
      appendEscape(out, ch->codePoint);
    } else {
      out.append(text.substr(pos, ch->length));
    }
    pos += ch->length;
  }
  return out + "\"";
}

std::string startupScript(std::string_view recordJson, std::int64_t upMinutes, std::string_view appVersion) {
  // Fill by walking the template, so that a "%" inside a filled value is
  // never taken for a placeholder.
  std::string out;
  const std::string_view t = kStartupScriptTemplate;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '%' && i + 1 < t.size()) {
      const char verb = t[i + 1];
      if (verb == 's' || verb == 'd' || verb == 'q') {
        if (verb == 's') out += recordJson;
        if (verb == 'd') out += std::to_string(upMinutes);
        if (verb == 'q') out += quoteScriptString(appVersion);
        // Steps onto the verb; the loop's own increment then passes it.
        ++i;
        continue;
      }
    }
    out += t[i];
  }
  return out;
}

// With no origins the list is [], where indexOf finds nothing, so the script does not run in any
// document.
std::string playerPageOnlyScript(std::string_view script, const std::vector<std::string>& origins) {
  std::string list;
  for (const std::string& origin : origins) {
    if (!list.empty()) list += ",";
    list += quoteScriptString(origin);
  }
  // A block, not a function: the script inside keeps its own scoping.
  return "if (window === window.top && [" + list + "].indexOf(location.origin) >= 0) {\n" +
         std::string(script) + "\n}";
}

// The bindings come before the start-up script, so the functions its object calls exist before the
// page can use that object.
std::string pageInterfaceScript(const std::vector<std::string>& functionNames,
                                std::string_view startupScript) {
  std::string script(kExternalInvokeScript);
  // Without the semicolon, the parenthesis that opens the next binding could be read as a call on
  // the script before it.
  script += ";\n";
  for (const std::string& name : functionNames) {
    script += bindingScript(name);
    script += '\n';
  }
  script += startupScript;
  return script;
}

// Sequence numbers start at 1 in each document, and the promise is stored before the message is
// posted, so its slot exists when the reply runs. The doc token joins random digits and the time,
// which tells this document from a later one that uses the same numbers again.
std::string bindingScript(std::string_view name) {
  // window._rpc is read at each call, not captured, so every binding of the
  // document shares one counter and one table of open calls.
  return "(function () {\n"
         "  var name = " +
         writeJsonString(name) +
         ";\n"
         "  window._rpc = window._rpc || { nextSeq: 1, doc: String(Math.random()).slice(2) + Date.now() };\n"
         "  window[name] = function () {\n"
         "    var seq = window._rpc.nextSeq++;\n"
         "    var params = Array.prototype.slice.call(arguments);\n"
         "    var promise = new Promise(function (resolve, reject) {\n"
         "      window._rpc[seq] = { resolve: resolve, reject: reject };\n"
         "    });\n"
         "    window.external.invoke(JSON.stringify({ id: seq, method: name, params: params, doc: "
         "window._rpc.doc }));\n"
         "    return promise;\n"
         "  };\n"
         "})();";
}

namespace {

// The artwork is the page's own icon rather than one built into the program:
// it is the station's current emblem, served from the player's own origin
// (no foreign request, nothing for the program to carry or keep in step),
// and the browser picks the best of the sizes the page declares.
constexpr std::string_view kMediaSessionScript =
    "(function (title, artist) {\n"
    "  var session = window.navigator && window.navigator.mediaSession;\n"
    "  if (!session || typeof MediaMetadata !== \"function\") return;\n"
    "  var own = window.__kbMediaSession;\n"
    "  if (!own) {\n"
    "    own = { metadata: null, pageOwns: false };\n"
    "    Object.defineProperty(window, \"__kbMediaSession\", { value: own });\n"
    "  }\n"
    "  if (session.metadata !== own.metadata) own.pageOwns = true;\n"
    "  if (own.pageOwns) return;\n"
    "  if (!title) {\n"
    "    own.metadata = session.metadata = null;\n"
    "    return;\n"
    "  }\n"
    "  var artwork = [], links = document.getElementsByTagName(\"link\");\n"
    "  for (var i = 0; i < links.length; i++) {\n"
    "    var rel = \" \" + String(links[i].rel).toLowerCase() + \" \";\n"
    "    if (links[i].href && (rel.indexOf(\" icon \") >= 0 || rel.indexOf(\" apple-touch-icon \") >= 0))\n"
    "      artwork.push({ src: links[i].href, sizes: String(links[i].sizes || \"\"), type: links[i].type || "
    "\"\" });\n"
    "  }\n"
    "  if (!artwork.length && /^https?:$/.test(location.protocol))\n"
    "    artwork.push({ src: location.origin + \"/favicon.ico\" });\n"
    "  var metadata;\n"
    "  try {\n"
    "    metadata = new MediaMetadata({ title: title, artist: artist, artwork: artwork });\n"
    "  } catch (e) {\n"
    "    metadata = new MediaMetadata({ title: title, artist: artist });\n"
    "  }\n"
    "  own.metadata = session.metadata = metadata;\n"
    "})(";

}  // namespace

// Once session.metadata differs from what this script last set, pageOwns stays true and later runs
// change nothing, so the page's own metadata is kept. An empty title clears the metadata. Without
// icon links an http or https page falls back to /favicon.ico, and if building with the artwork
// throws, the metadata is built without it.
std::string mediaSessionScript(std::string_view title, std::string_view displayName) {
  std::string script(kMediaSessionScript);
  script += quoteScriptString(title);
  script += ", ";
  script += quoteScriptString(displayName);
  script += ");";
  return script;
}

namespace {

// Id 7 resolved with true gives window._rpc[7].resolve(true); window._rpc[7] = undefined. Clearing
// the slot lets the page drop the promise's functions and makes a second reply fail the slot test
// in replyOnlyWhereAsked.
std::string replyScript(std::int64_t id, std::string_view settle, std::string_view argument) {
  const std::string slot = "window._rpc[" + std::to_string(id) + "]";
  std::string out = slot;
  out += '.';
  out += settle;
  out += '(';
  out += argument;
  out += "); ";
  out += slot;
  out += " = undefined";
  return out;
}

}  // namespace

// The JSON goes in unquoted, so the page gets a value: [1,2] resolves with an array.
std::string resolveScript(std::int64_t id, std::string_view resultJson) {
  return replyScript(id, "resolve", resultJson);
}

// The error is plain text and is quoted here, so callers must not quote it first.
std::string rejectScript(std::int64_t id, std::string_view errorText) {
  return replyScript(id, "reject", writeJsonString(errorText));
}

namespace {

// window._rpc is tested before its doc is read, because the read would throw in a document without
// bindings.
std::string documentCheck(std::string_view origin, const std::optional<std::string>& document) {
  std::string check = "window === window.top && location.origin === ";
  check += quoteScriptString(origin);
  check += " && window._rpc && window._rpc.doc === ";
  // A request without a token matches only a document whose own doc is undefined.
  check += document ? quoteScriptString(*document) : std::string("undefined");
  return check;
}

}  // namespace

// The slot test skips a call already settled, whose undefined slot would make the reply throw.
std::string replyOnlyWhereAsked(std::int64_t id, std::string_view origin,
                                const std::optional<std::string>& document, std::string_view reply) {
  std::string script = "if (" + documentCheck(origin, document);
  script += " && window._rpc[" + std::to_string(id) + "]) { ";
  script += reply;
  script += " }";
  return script;
}

// Unlike a reply, the script needs no open call, only the same document.
std::string onlyInDocument(std::string_view origin, const std::optional<std::string>& document,
                           std::string_view script) {
  std::string guarded = "if (" + documentCheck(origin, document) + ") { ";
  guarded += script;
  guarded += " }";
  return guarded;
}

}  // namespace player
