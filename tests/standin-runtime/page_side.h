#pragma once
// The page half of the stand-in: what the program asks of the document, and
// the way the document talks back. The scripted page below plays a page from
// a file of messages; a later page side can drive a real headless browser
// over its DevTools protocol behind the same two interfaces.
#include <functional>
#include <memory>
#include <string>

namespace standin {

// What the page does on its own: post a web message (as a string), ask for
// a permission (a COREWEBVIEW2_PERMISSION_KIND value).
class PageEvents {
 public:
  virtual void messageFromPage(const std::wstring& text, const std::wstring& source) = 0;
  virtual void permissionRequested(int kind, const std::wstring& uri) = 0;

 protected:
  ~PageEvents() = default;
};

class PageSide {
 public:
  virtual ~PageSide() = default;
  virtual void navigate(const std::wstring& url) = 0;
  virtual void addDocumentScript(const std::wstring& script) = 0;
  virtual void executeScript(const std::wstring& script) = 0;
  virtual void postMessageToPage(const std::wstring& text) = 0;
};

// Runs `work` later on the UI thread, through its message queue.
using Post = std::function<void(std::function<void()> work)>;

// Reads STANDIN_WEB_MESSAGES (UTF-8, one message a line) when the first page
// is opened and posts each line to the program, in order. A line
// "permission:<kind>" asks for that permission instead.
std::unique_ptr<PageSide> makeScriptedPage(PageEvents& events, Post post);

}  // namespace standin
