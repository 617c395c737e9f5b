// PlayerWindow's own operations against the stand-in runtime, loaded through
// the fixed-version override (so the prefix's registry stays untouched): the
// work queue, the caption, the host functions table. One window serves the
// whole file, as in the program; the last test closes it.
#include "window/player_window.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/wide_text.h"

namespace player {
namespace {

std::string windowsPath(std::string unixPath) {
  for (char& c : unixPath) {
    if (c == '/') c = '\\';
  }
  return "Z:" + unixPath;
}

std::string recordPath() {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return toUtf8(folder) + "player_window_test-" + std::to_string(GetCurrentProcessId()) + ".jsonl";
}

std::string readRecord() {
  std::ifstream file(toWide(recordPath()).c_str());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

constexpr char kBrowserArguments[] = "--troca-de-teste --outra";

std::unique_ptr<PlayerWindow>& theWindow() {
  static std::unique_ptr<PlayerWindow> window;
  return window;
}

class PlayerWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string build = environmentVariable("PLAYER_BUILD_DIR");
    ASSERT_FALSE(build.empty()) << "PLAYER_BUILD_DIR names the build folder";
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                            toWide(windowsPath(build + "/tests-bin/standin-runtime/120.0.2210.91")).c_str());
    DeleteFileW(toWide(recordPath()).c_str());
    SetEnvironmentVariableW(L"STANDIN_RECORD", toWide(recordPath()).c_str());
    PlayerWindowSettings settings;
    settings.title = "Janela de teste";
    settings.browserArguments = kBrowserArguments;
    static RecoveryBudget recoveries;
    PlayerWindowStart start = PlayerWindow::create(settings, recoveries);
    EXPECT_EQ(start.outcome, PlayerWindowStart::Outcome::ready) << start.failure;
    theWindow() = std::move(start.window);
  }

  PlayerWindow& window() { return *theWindow(); }
  void SetUp() override { ASSERT_TRUE(theWindow()) << "the stand-in runtime did not give a window"; }
};

TEST_F(PlayerWindowTest, CreateGivesTheTitledWindowWithItsControl) {
  HWND handle = window().nativeHandle();
  ASSERT_TRUE(IsWindow(handle));
  wchar_t title[64];
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"Janela de teste");
  wchar_t className[64];
  GetClassNameW(handle, className, 64);
  EXPECT_STREQ(className, L"RadioKAMBRUL.PlayerWindow");
  EXPECT_EQ(GetWindowLongW(handle, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_NE(GetWindow(handle, GW_CHILD), nullptr) << "the control's child window";
}

// Whichever the runtime reads, the options object or the variable, it gets
// the switches of the settings; so do the processes started later.
TEST_F(PlayerWindowTest, BrowserSwitchesReachTheRuntimeThroughOptionsAndVariable) {
  const std::string record = readRecord();
  EXPECT_NE(record.find(R"({"call": "options", "args": [true, "--troca-de-teste --outra", )"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find(R"({"call": "environment.WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", )"
                        R"("args": ["--troca-de-teste --outra"], )"),
            std::string::npos)
      << record;
  EXPECT_EQ(environmentVariable("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), kBrowserArguments);
}

TEST_F(PlayerWindowTest, CaptionTakesTheTextAndANulGivesAnEmptyTitle) {
  HWND handle = window().nativeHandle();
  wchar_t title[64];
  window().setCaption(
      "R\xC3\xA1"
      "dio \xC2\xB7 m\xC3\xBAsica");
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"R\u00E1dio \u00B7 m\u00FAsica");
  window().setCaption(std::string("antes\0depois", 12));
  GetWindowTextW(handle, title, 64);
  EXPECT_STREQ(title, L"");
}

TEST_F(PlayerWindowTest, HostFunctionsAreFoundByNameAndAReplacedOneKeepsItsCopy) {
  window().hostFunctions().put(
      "kbTeste", HostFunction{1, [](const JsonArray&, const LaterReply&, const AskingDocument&) {
                                return HandlerResult{};
                              }});
  std::optional<HostFunction> found = window().hostFunctions().find("kbTeste");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->argumentCount, 1u);
  EXPECT_FALSE(window().hostFunctions().find("kbOutra"));
  window().hostFunctions().put(
      "kbTeste", HostFunction{2, [](const JsonArray&, const LaterReply&, const AskingDocument&) {
                                return HandlerResult{};
                              }});
  EXPECT_EQ(found->argumentCount, 1u) << "a copy in use is never changed";
  EXPECT_EQ(window().hostFunctions().find("kbTeste")->argumentCount, 2u);
}

// A message box of the window thread owned by `owner`, if one is up.
HWND ownedMessageBox(DWORD thread, HWND owner) {
  struct Search {
    HWND owner;
    HWND found;
  } search{owner, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND candidate, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        wchar_t className[16] = {};
        GetClassNameW(candidate, className, 16);
        if (wcscmp(className, L"#32770") != 0 || GetWindow(candidate, GW_OWNER) != search->owner) return TRUE;
        search->found = candidate;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Modal loops (a message box, moving or sizing the window, a page's alert)
// dispatch window messages but drop thread messages: a task queued meanwhile
// must still run, before the box is closed.
TEST_F(PlayerWindowTest, TaskQueuedWhileAModalMessageBoxIsUpRunsBeforeItCloses) {
  const HWND owner = window().nativeHandle();
  const DWORD windowThread = GetCurrentThreadId();
  std::atomic<bool> ranWhileBoxUp{false};
  std::thread other([&] {
    HWND box = nullptr;
    for (int i = 0; i < 400 && !box; ++i) {
      box = ownedMessageBox(windowThread, owner);
      if (!box) Sleep(25);
    }
    if (!box) return;
    window().tasks().queue([&ranWhileBoxUp, box] {
      ranWhileBoxUp = IsWindow(box) != FALSE;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    // A task that never runs would leave the box up for good: close it, so
    // that the test fails instead of hanging.
    for (int i = 0; i < 200 && IsWindow(box); ++i) Sleep(25);
    if (IsWindow(box)) PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
  });
  const int answer = MessageBoxW(owner, L"Caixa de teste", L"Janela de teste", MB_OKCANCEL);
  other.join();
  EXPECT_TRUE(ranWhileBoxUp) << "the task ran inside the box's modal loop";
  EXPECT_EQ(answer, IDOK) << "the task, not the fallback, closed the box";
}

// One wake-up message dispatched by hand: the tasks behind a throwing one run
// in it, and nothing thrown reaches the window procedure (which is noexcept:
// an exception there would end the test process).
TEST_F(PlayerWindowTest, TasksBehindAThrowingTaskRunInTheSameWakeUp) {
  std::vector<std::string> ran;
  window().tasks().queue([&] { ran.push_back("before"); });
  window().tasks().queue([] { throw std::runtime_error("falha na tarefa"); });
  window().tasks().queue([&] { ran.push_back("after"); });
  window().tasks().queue([] { throw 7; });
  window().tasks().queue([&] { ran.push_back("last"); });

  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, window().nativeHandle(), WM_APP, WM_APP, PM_REMOVE));
  DispatchMessageW(&message);
  EXPECT_EQ(ran, (std::vector<std::string>{"before", "after", "last"}));

  // The other wake-ups find the queue emptied and run nothing.
  while (PeekMessageW(&message, window().nativeHandle(), WM_APP, WM_APP, PM_REMOVE))
    DispatchMessageW(&message);
  EXPECT_EQ(ran.size(), 3u);
}

// Last: the final task closes the window and the loop returns.
TEST_F(PlayerWindowTest, QueuedTasksRunInOrderFromAnyThreadAndTheLoopEndsWithTheWindow) {
  std::vector<int> order;
  window().tasks().queue([&] { order.push_back(1); });
  std::thread other([&] { window().tasks().queue([&] { order.push_back(2); }); });
  other.join();
  window().tasks().queue([&] {
    order.push_back(3);
    // Queued while a batch runs: waits for the next wake-up, behind 4.
    window().tasks().queue([&] {
      order.push_back(5);
      window().requestClose();
    });
  });
  window().tasks().queue([&] { order.push_back(4); });
  window().runMessageLoop();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(IsWindow(window().nativeHandle())) << "closing destroys the window";
  window().requestClose();  // after the end it goes nowhere, harmlessly
}

}  // namespace
}  // namespace player
