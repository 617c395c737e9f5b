/*
 * Turns a script's tab-separated lines into a report, and the report into one verdict with a
 * sentence to explain it. readMediaSessionReport sorts the values by key; judgeMediaSessions then
 * tests in a fixed order, and the first test that applies decides: no manager, no session, no
 * session with the id, a differing name, no name from outside the registry. What passes them all
 * is proven. The verdict does not take the report's whole flag into account, so a caller has to
 * look at that separately.
 */
#include "smoke/portable/media_session_report.h"

#include <algorithm>

namespace smoke {
namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string joined(const std::vector<std::string>& items) {
  std::string all;
  for (const std::string& item : items) all += (all.empty() ? "" : ", ") + item;
  return all;
}

}  // namespace

MediaSessionReport readMediaSessionReport(std::string_view output) {
  MediaSessionReport report;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // A last line without a line break gives npos: it is still read in full, and the empty rest
    // ends the loop.
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    // Left in place, the carriage return of a CRLF ending would become part of the value, and ids
    // and names would no longer compare equal.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, tab);
    // Only the first tab separates; later ones stay in the value.
    const std::string value(line.substr(tab + 1));
    // Even the closing line needs its tab, or it is skipped above. Of repeated keys, the single
    // fields keep the last value and the lists keep them all.
    if (key == "done") report.whole = true;
    if (key == "unavailable") report.unavailable = value;
    if (key == "session") report.sessions.push_back(value);
    if (key == "current") report.current = value;
    if (key == "unresolved") report.unresolved.push_back(value);
    if (key == "name-appinfo") report.names.emplace_back("app info", value);
    if (key == "name-start") report.names.emplace_back("Start menu", value);
    if (key == "name-registry") report.names.emplace_back("registry", value);
  }
  return report;
}

MediaSessionVerdict judgeMediaSessions(const MediaSessionReport& report, const std::string& appId,
                                       const std::string& displayName) {
  if (!report.unavailable.empty()) {
    return {MediaSessionVerdict::notShown,
            "Windows' media session manager cannot be reached here: " + report.unavailable};
  }
  if (report.sessions.empty()) {
    return {MediaSessionVerdict::notShown,
            "Windows lists no media session at all while the page plays (no audio device, or the browser "
            "registered no media for the page): nothing shows whose the session is"};
  }
  // The ids are compared exactly, including case.
  if (std::ranges::find(report.sessions, appId) == report.sessions.end()) {
    return {MediaSessionVerdict::wrong,
            "no media session carries " + appId + "; Windows lists " + joined(report.sessions)};
  }
  // The registry's DisplayName is the program's own writing: only a name
  // Windows resolves elsewhere (the id's app info, the Start menu's entry)
  // shows that the media controls can name the station.
  std::vector<std::string> resolved;
  bool registryNames = false;
  for (const auto& [source, name] : report.names) {
    // One differing name decides, even the registry's and even when other sources agree. Names
    // that get past this loop therefore all equal displayName, which is why the texts below quote
    // only that.
    if (name != displayName) {
      return {MediaSessionVerdict::wrong, "the session carries " + appId + ", but the " + source +
                                              " names it " + quoted(name) + ", not " + quoted(displayName)};
    }
    if (source == "registry")
      registryNames = true;
    else
      resolved.push_back(source);
  }
  // Both remaining verdicts start with this text. The player's session need not be the current
  // one; the text only says which is.
  std::string text = "a media session carries " + appId +
                     (report.current == appId ? " (the current one)"
                                              : " (the current one is " +
                                                    (report.current.empty() ? "none" : report.current) + ")");
  // With "registry" as the only matching source, resolved stays empty and the verdict is notShown;
  // a matching "Start menu" entry besides it makes it proven, with "(Start menu; the registry
  // agrees)".
  if (resolved.empty()) {
    return {
        MediaSessionVerdict::notShown,
        text + ", but Windows resolves no name for it of its own (" + joined(report.unresolved) + ")" +
            (registryNames ? "; only the registry's DisplayName, which the program wrote itself, names it " +
                                 quoted(displayName)
                           : "") +
            ": not proven that the media controls name the station"};
  }
  return {MediaSessionVerdict::proven, text + "; Windows names it " + quoted(displayName) + " (" +
                                           joined(resolved) + (registryNames ? "; the registry agrees" : "") +
                                           ")"};
}

}  // namespace smoke
