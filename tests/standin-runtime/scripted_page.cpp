#include <windows.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "page_side.h"
#include "recorder.h"

namespace standin {
namespace {

std::wstring fromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::vector<std::wstring> readLines(const std::wstring& path) {
  std::vector<std::wstring> lines;
  if (path.empty()) return lines;
  // Shared for everything: a batch renamed into place by a Windows program is
  // still held by the rename (with delete access) for a moment after it shows.
  HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) content.append(buffer, got);
  CloseHandle(file);
  std::size_t start = 0;
  while (start < content.size()) {
    std::size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    lines.push_back(fromUtf8(content.substr(start, end - start)));
    start = end + 1;
  }
  return lines;
}

void emptyFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
}

bool startsWith(const std::wstring& text, const std::wstring& prefix) { return text.rfind(prefix, 0) == 0; }

// How one navigation goes, from words: "fail <status>", "redirect <url>"
// (repeatable), "crash <process failed kind>" (after it completed),
// "no-start" (nothing at all: a beforeunload prompt kept the old page);
// nothing or "ok" is a plain success.
struct LoadPlan {
  std::vector<std::wstring> redirects;
  int failStatus = -1;
  int crashKind = -1;
  bool starts = true;
};

struct DocumentScript {
  std::wstring id;
  std::wstring text;
};

LoadPlan parsePlan(const std::wstring& words) {
  LoadPlan plan;
  std::wistringstream in(words);
  std::wstring word;
  while (in >> word) {
    if (word == L"fail") {
      in >> plan.failStatus;
    } else if (word == L"redirect") {
      std::wstring target;
      in >> target;
      plan.redirects.push_back(target);
    } else if (word == L"crash") {
      in >> plan.crashKind;
    } else if (word == L"no-start") {
      plan.starts = false;
    }
  }
  return plan;
}

class ScriptedPage : public PageSide {
 public:
  ScriptedPage(PageEvents& events, Post post) : events_(events), post_(std::move(post)) {}

  // Each Navigate of the program takes the next line of STANDIN_LOADS.
  void navigate(const std::wstring& url) override {
    const std::vector<std::wstring> plans = readLines(environment(L"STANDIN_LOADS"));
    const std::size_t index = loads_++;
    play(url, index < plans.size() ? parsePlan(plans[index]) : LoadPlan{}, false);
  }
  void addDocumentScript(const std::wstring& id, const std::wstring& script) override {
    scripts_.push_back({id, script});
  }
  bool removeDocumentScript(const std::wstring& id) override {
    return std::erase_if(scripts_, [&id](const DocumentScript& script) { return script.id == id; }) > 0;
  }
  void executeScript(const std::wstring&, std::function<void(const std::wstring&)>) override {}
  void postMessageToPage(const std::wstring&) override {}
  void postJsonToPage(const std::wstring&) override {}

 private:
  // The program's navigations complete later, as a browser's do.
  void play(const std::wstring& url, const LoadPlan& plan, bool userInitiated) {
    post_([this, url, plan, userInitiated] { load(url, plan, userInitiated); });
  }

  void load(const std::wstring& url, const LoadPlan& plan, bool userInitiated) {
    if (!plan.starts) return;
    const std::uint64_t id = ++lastNavigationId_;
    // The new document runs the scripts in place when its navigation
    // started: one added or removed meanwhile (from the events below) takes
    // effect from the next navigation on, and an existing document never
    // runs a newly added script.
    const std::vector<DocumentScript> inPlace = scripts_;
    events_.navigationStarting(id, url, false, userInitiated);
    std::wstring landing = url;
    for (const std::wstring& hop : plan.redirects) {
      events_.navigationStarting(id, hop, true, userInitiated);
      landing = hop;
    }
    const bool success = plan.failStatus < 0;
    events_.contentLoading(id, !success, landing);
    if (success) {
      for (const DocumentScript& script : inPlace) events_.documentScriptRan(script.id, landing);
    }
    events_.navigationCompleted(id, success, success ? 0 : plan.failStatus);
    if (success && !pagePlayed_) {
      pagePlayed_ = true;
      playPage();
    }
    if (plan.crashKind >= 0) events_.processFailed(plan.crashKind);
  }

  // STANDIN_WEB_MESSAGES, one line each, in order, once the page has first
  // loaded: a message the page posts, or "permission:<kind>",
  // "navigate:<url> [load words]" (the page goes elsewhere),
  // "process-failed:<kind>", "alert:<text>", "audio:playing|silent",
  // "mute:on|off", "new-version". STANDIN_WEB_MESSAGE_SOURCES may
  // give, line by line, the document each message comes from.
  void playPage() {
    const std::vector<std::wstring> lines = readLines(environment(L"STANDIN_WEB_MESSAGES"));
    // With STANDIN_WEB_MESSAGES_ONCE set, only the first process that opens a
    // page gets them (a restarted program must not restart again).
    if (!environment(L"STANDIN_WEB_MESSAGES_ONCE").empty()) emptyFile(environment(L"STANDIN_WEB_MESSAGES"));
    const std::vector<std::wstring> sources = readLines(environment(L"STANDIN_WEB_MESSAGE_SOURCES"));
    for (std::size_t i = 0; i < lines.size(); ++i) playLine(lines[i], i < sources.size() ? sources[i] : L"");
    followBatches();
  }

  // STANDIN_WEB_MESSAGES_FOLLOW names a folder where a driver puts batches
  // of more lines over time, as files 1.txt, 2.txt, ... (each made whole
  // under another name, then renamed): each is played in turn, like the
  // messages file, once it appears. For long runs (bench/soak.py).
  void followBatches() {
    folder_ = environment(L"STANDIN_WEB_MESSAGES_FOLLOW");
    if (folder_.empty()) return;
    const LPTHREAD_START_ROUTINE watch = [](void* self) -> DWORD {
      static_cast<ScriptedPage*>(self)->watchBatches();
      return 0;
    };
    HANDLE thread = CreateThread(nullptr, 0, watch, this, 0, nullptr);
    if (thread) CloseHandle(thread);
  }

  // On its own thread: lines go to the page's thread through post_.
  void watchBatches() {
    for (unsigned batch = 1;; ++batch) {
      const std::wstring path = folder_ + L"\\" + std::to_wstring(batch) + L".txt";
      while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) Sleep(20);
      std::vector<std::wstring> lines = readLines(path);
      post_([this, lines = std::move(lines)] {
        for (const std::wstring& line : lines) playLine(line, L"");
      });
    }
  }

  void playLine(const std::wstring& line, const std::wstring& source) {
    if (startsWith(line, L"permission:")) {
      const int kind = line == L"permission:autoplay" ? 9 : _wtoi(line.c_str() + 11);
      post_([this, kind, source] { events_.permissionRequested(kind, source); });
    } else if (startsWith(line, L"navigate:")) {
      const std::wstring rest = line.substr(9);
      const std::size_t blank = rest.find(L' ');
      const std::wstring url = rest.substr(0, blank);
      const LoadPlan plan = parsePlan(blank == std::wstring::npos ? L"" : rest.substr(blank));
      // In its turn among the page's doings, not after them.
      post_([this, url, plan] { load(url, plan, false); });
    } else if (startsWith(line, L"process-failed:")) {
      const int kind = _wtoi(line.c_str() + 15);
      post_([this, kind] { events_.processFailed(kind); });
    } else if (line == L"audio:playing" || line == L"audio:silent") {
      post_([this, playing = line == L"audio:playing"] { events_.audioPlaying(playing); });
    } else if (line == L"new-version") {
      post_([this] { events_.newBrowserVersion(); });
    } else if (line == L"mute:on" || line == L"mute:off") {
      post_([this, muted = line == L"mute:on"] { events_.pageMuted(muted); });
    } else if (startsWith(line, L"alert:")) {
      post_([this, text = line.substr(6)] { events_.alert(text); });
    } else {
      post_([this, line, source] { events_.messageFromPage(line, source); });
    }
  }

  PageEvents& events_;
  Post post_;
  std::vector<DocumentScript> scripts_;  // in the order added
  std::size_t loads_ = 0;
  std::uint64_t lastNavigationId_ = 0;
  bool pagePlayed_ = false;
  std::wstring folder_;  // STANDIN_WEB_MESSAGES_FOLLOW
};

}  // namespace

std::unique_ptr<PageSide> makeScriptedPage(PageEvents& events, Post post) {
  return std::make_unique<ScriptedPage>(events, std::move(post));
}

}  // namespace standin
