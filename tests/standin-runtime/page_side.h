#pragma once
// The page half of the stand-in: what the program asks of the document, and
// the way the document talks back. The scripted page below plays a page from
// files; the engine page drives a real headless browser over its DevTools
// protocol behind the same two interfaces.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace standin {

// What the browser and the page do on their own.
class PageEvents {
 public:
  // The page posts a string; an empty source means the current document.
  virtual void messageFromPage(const std::wstring& text, const std::wstring& source) = 0;
  // The page asks for a permission (a COREWEBVIEW2_PERMISSION_KIND value).
  virtual void permissionRequested(int kind, const std::wstring& uri) = 0;
  // A top-level navigation: its start, again for each server redirect (same
  // id), the start of its content at `source` (the document's address from
  // then on), and its end with a COREWEBVIEW2_WEB_ERROR_STATUS.
  virtual void navigationStarting(std::uint64_t id, const std::wstring& uri, bool redirected,
                                  bool userInitiated) = 0;
  virtual void contentLoading(std::uint64_t id, bool errorPage, const std::wstring& source) = 0;
  virtual void navigationCompleted(std::uint64_t id, bool success, int status) = 0;
  // A browser process failed (a COREWEBVIEW2_PROCESS_FAILED_KIND value).
  virtual void processFailed(int kind) = 0;
  // The page's alert: a modal box owned by the host window, as a browser
  // shows it; returns once it is closed.
  virtual void alert(const std::wstring& text) = 0;
  // The page starts or stops playing audio (IsDocumentPlayingAudio).
  virtual void audioPlaying(bool playing) = 0;
  // The web view is muted or unmuted by something besides the program.
  virtual void pageMuted(bool muted) = 0;
  // The runtime has a newer browser engine ready (NewBrowserVersionAvailable).
  virtual void newBrowserVersion() = 0;
  // A document-start script runs in the new top-level document at `source`
  // (told right after its content starts loading).
  virtual void documentScriptRan(const std::wstring& id, const std::wstring& source) = 0;
  // A picture of the page (an encoded image) for the window to show.
  virtual void pageFrame(const std::string& image) = 0;

 protected:
  ~PageEvents() = default;
};

class PageSide {
 public:
  virtual ~PageSide() = default;
  virtual void navigate(const std::wstring& url) = 0;
  // A document-start script under `id`, for the documents of navigations
  // that start from now on; false when no script has that id.
  virtual void addDocumentScript(const std::wstring& id, const std::wstring& script) = 0;
  virtual bool removeDocumentScript(const std::wstring& id) = 0;
  // Runs `script` in the top-level document; `done` gets its result as JSON
  // (a page side that runs no script never calls it).
  virtual void executeScript(const std::wstring& script,
                             std::function<void(const std::wstring& json)> done) = 0;
  // A `message` event on window.chrome.webview of the top-level document,
  // its data the text itself or the value the JSON stands for.
  virtual void postMessageToPage(const std::wstring& text) = 0;
  virtual void postJsonToPage(const std::wstring& json) = 0;
  // The window's size and input, for a page side that shows the page: a
  // pointer event ("down", "up", "move") at client coordinates, typed
  // text, and the keys that type nothing (a virtual-key code).
  virtual void resize(int /*width*/, int /*height*/) {}
  virtual void pointer(const wchar_t* /*type*/, int /*x*/, int /*y*/) {}
  virtual void typeText(const std::wstring& /*text*/) {}
  virtual void key(int /*virtualKey*/, bool /*down*/) {}
};

// Runs `work` later on the UI thread, through its message queue.
using Post = std::function<void(std::function<void()> work)>;

// The page as two files tell it (see README.md): STANDIN_LOADS gives, line by
// line, how each Navigate of the program goes; STANDIN_WEB_MESSAGES what the
// page does once it has first loaded.
std::unique_ptr<PageSide> makeScriptedPage(PageEvents& events, Post post);

// The page in a real engine: a headless Chromium started for this process
// and driven over its DevTools protocol (engine_page.cpp). `switches` go to
// the engine's command line; its profile is kept for the program's
// user-data folder, as the runtime's is, so that a page's storage outlives a
// restart (a throwaway one when the program gave none).
std::unique_ptr<PageSide> makeEnginePage(PageEvents& events, Post post, const std::wstring& switches,
                                         const std::wstring& userDataFolder);

}  // namespace standin
