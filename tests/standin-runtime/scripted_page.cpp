#include <windows.h>

#include <cstdlib>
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
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

class ScriptedPage : public PageSide {
 public:
  ScriptedPage(PageEvents& events, Post post) : events_(events), post_(std::move(post)) {}

  void navigate(const std::wstring& url) override {
    if (navigated_) return;
    navigated_ = true;
    // STANDIN_WEB_MESSAGE_SOURCES may give, line by line, the document each
    // message comes from; by default it is the page opened.
    const std::vector<std::wstring> messages = readLines(environment(L"STANDIN_WEB_MESSAGES"));
    // With STANDIN_WEB_MESSAGES_ONCE set, only the first process that opens a
    // page gets them (a restarted program must not restart again).
    if (!environment(L"STANDIN_WEB_MESSAGES_ONCE").empty()) emptyFile(environment(L"STANDIN_WEB_MESSAGES"));
    const std::vector<std::wstring> sources = readLines(environment(L"STANDIN_WEB_MESSAGE_SOURCES"));
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const std::wstring source = i < sources.size() && !sources[i].empty() ? sources[i] : url;
      const std::wstring permission = L"permission:";
      if (messages[i].rfind(permission, 0) == 0) {
        int kind = _wtoi(messages[i].c_str() + permission.size());
        post_([this, kind, source] { events_.permissionRequested(kind, source); });
        continue;
      }
      post_([this, message = messages[i], source] { events_.messageFromPage(message, source); });
    }
  }
  void addDocumentScript(const std::wstring&) override {}
  void executeScript(const std::wstring&) override {}
  void postMessageToPage(const std::wstring&) override {}

 private:
  PageEvents& events_;
  Post post_;
  bool navigated_ = false;
};

}  // namespace

std::unique_ptr<PageSide> makeScriptedPage(PageEvents& events, Post post) {
  return std::make_unique<ScriptedPage>(events, std::move(post));
}

}  // namespace standin
