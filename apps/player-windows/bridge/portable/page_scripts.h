#pragma once
// The scripts the program gives the page: the start-up script that defines
// window.KAMBRULApp, the binding script of each host function, and the
// reply scripts that settle a call's promise.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// `script` (a document-start script) made to run only in a top-level
// document whose location.origin is one of `origins`, exactly: the runtime
// runs document-start scripts in every document and every frame, and the
// device record and the program's functions are for the player page only.
std::string playerPageOnlyScript(std::string_view script, const std::vector<std::string>& origins);

// The document-start script that lets the other scripts post a text to the
// program; registered before every other one.
inline constexpr std::string_view kExternalInvokeScript =
    "window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

// The start-up script's template (500 bytes); %s, %d and %q are filled in
// that order by startupScript().
extern const std::string_view kStartupScriptTemplate;

// `recordJson` goes in unchanged, `upMinutes` in decimal, `appVersion` as a
// double-quoted script literal (quoteScriptString).
std::string startupScript(std::string_view recordJson, std::int64_t upMinutes, std::string_view appVersion);

// A double-quoted literal: backslash escapes for the quote, the backslash,
// control and other non-printable characters; printable characters,
// accented letters included, unchanged. Bytes outside valid UTF-8 become
// U+FFFD, as they would on the way to the browser anyway.
std::string quoteScriptString(std::string_view text);

// Everything the player page gets, as one document-start script: the
// window.external script (the bindings post through it), the binding of each
// name in `functionNames`, then `startupScript`. Page keeping gates it to the
// player page.
std::string pageInterfaceScript(const std::vector<std::string>& functionNames,
                                std::string_view startupScript);

// Defines window[name] in each document: a function that numbers the call,
// posts the request {"id","method","params","doc"} and returns a promise
// that the reply script settles. "doc" is the document's own token, made by
// the first binding that runs in it: replies check it.
std::string bindingScript(std::string_view name);

// Shows a now-playing title in the page's media session, which is what
// Windows' media overlay and the media keys reach: the title, `displayName`
// as the artist, and the page's own icons (its <link rel="icon"> and
// apple-touch-icon elements, else /favicon.ico of its origin) as artwork.
// An empty title takes the program's metadata away again. Metadata that the
// page set itself always wins: once the session holds anything the program
// did not put there, the script leaves it alone for the rest of the
// document's life. Runs in the player page's document (ExecuteScript).
std::string mediaSessionScript(std::string_view title, std::string_view displayName);

// "window._rpc[<id>].resolve(<json>); window._rpc[<id>] = undefined"
std::string resolveScript(std::int64_t id, std::string_view resultJson);
// "window._rpc[<id>].reject(<text as JSON>); window._rpc[<id>] = undefined"
std::string rejectScript(std::int64_t id, std::string_view errorText);

// `reply` made to run only where it was asked for: in a top-level document
// whose location.origin is `origin` and whose token is `document` (none:
// a document without the program's bindings), and there only while the
// call is open. Anywhere else (the page went elsewhere meanwhile, a later
// document of the same origin) it does nothing. Running a script is
// asynchronous: the document that asked may be gone by then.
//   if (window === window.top && location.origin === <origin> && window._rpc &&
//       window._rpc.doc === <document> && window._rpc[<id>]) { <reply> }
std::string replyOnlyWhereAsked(std::int64_t id, std::string_view origin,
                                const std::optional<std::string>& document, std::string_view reply);

// `script` made to run only in the top-level document of `origin` whose
// token is `document`, as a reply does, whether or not a call is open:
//   if (window === window.top && location.origin === <origin> && window._rpc &&
//       window._rpc.doc === <document>) { <script> }
std::string onlyInDocument(std::string_view origin, const std::optional<std::string>& document,
                           std::string_view script);

}  // namespace player
