#pragma once
// The stand-in's record of calls: one JSON object per line,
// {"call": name, "args": [...], "at": unix ms}, appended to the file named by
// STANDIN_RECORD. Each line is written and closed at once, so a process that
// ends abruptly loses nothing.
#include <windows.h>

#include <string>
#include <vector>

namespace standin {

// One argument, already in JSON form.
class Arg {
 public:
  Arg(const wchar_t* text);  // null becomes JSON null
  Arg(const std::wstring& text) : Arg(text.c_str()) {}
  Arg(long long number) : json_(std::to_string(number)) {}
  Arg(int number) : json_(std::to_string(number)) {}
  Arg(bool value) : json_(value ? "true" : "false") {}
  const std::string& json() const { return json_; }

 private:
  std::string json_;
};

void record(const char* call, const std::vector<Arg>& args = {});

std::string toUtf8(const std::wstring& text);
std::wstring environment(const wchar_t* name);
// STANDIN_FAIL holds a comma list of switches: environment, environment-now,
// controller, settings-read, settings-write, add:<Event>, no-webview8,
// no-webview19, add-script:<n>, remove-script, crash (the program's process
// ends as an access violation ends it, when it asks for an environment).
bool failSwitch(const std::wstring& name);

}  // namespace standin
