#pragma once
// What the media session script (media_session.ps1) saw, read from its
// lines, and what that proves of the player's identity in Windows' media
// controls: a session under the player's application id, and the name
// Windows shows for that id.
#include <string>
#include <string_view>
#include <vector>

namespace smoke {

struct MediaSessionReport {
  std::string unavailable;            // why the session manager could not be reached
  std::vector<std::string> sessions;  // each session's application id
  std::string current;                // the current session's id (empty: none)
  // The names Windows resolves for the id, as "<source>: <name>", in the
  // order the script read them; and what gave none, and why.
  std::vector<std::pair<std::string, std::string>> names;
  std::vector<std::string> unresolved;
  bool whole = false;  // the script's last line came: nothing cut it short
};

// The script's output, one "<key>\t<value>" a line; lines of another form
// are passed over.
MediaSessionReport readMediaSessionReport(std::string_view output);

struct MediaSessionVerdict {
  enum Kind { proven, notShown, wrong } kind;
  std::string text;
};

// proven: a session carries `appId`, every name Windows gives for it is
// `displayName`, and Windows resolves that name somewhere other than the
// registry value the program writes itself (app info or the Start menu).
// notShown: nothing to read (no session manager, or no session at all: no
// audio device, no media registered), or the player's session with no name
// of Windows' own. wrong: sessions exist but none is the player's, or a
// name for the id is another.
MediaSessionVerdict judgeMediaSessions(const MediaSessionReport& report, const std::string& appId,
                                       const std::string& displayName);

}  // namespace smoke
