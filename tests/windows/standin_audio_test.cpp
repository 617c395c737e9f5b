// The stand-in runtime's later web view interfaces (audio, memory target),
// driven directly through our own declarations, as the window will drive
// them: QueryInterface for ICoreWebView2_8 and _19 (and an older runtime
// that refuses them), mute and its event, the page's audio and mute lines,
// the memory target, and the autoplay permission request.
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/environment.h"
#include "base/wide_text.h"
#include "window/portable/runtime_search.h"
#include "window/webview2/com_callback.h"

namespace player {
namespace {

using namespace webview2;

// The same name gives the same path throughout the process, which is how the setup and record()
// meet on one file. The process id keeps parallel runs from sharing it.
std::string temporaryFile(const char* name) {
  wchar_t folder[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  return toUtf8(folder) + "standin_audio_test-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// search in the tests and not as an error here.
std::string readFile(const std::string& path) {
  std::ifstream file(toWide(path).c_str());
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Dispatches the thread's messages until `done` holds or two seconds pass.
template <class Predicate>
bool pumpUntil(Predicate done) {
  // A predicate that never holds turns this into a plain two second wait with messages dispatched,
  // which the tests use to show that nothing more arrives.
  const ULONGLONG deadline = GetTickCount64() + 2000;
  while (!done() && GetTickCount64() < deadline) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    Sleep(5);
  }
  // Asked once more, because the last messages dispatched may have fulfilled it just as the time
  // ran out.
  return done();
}

// The stand-in loaded from the build, one environment, controller and web
// view for the whole file (the stand-in keeps one per process).
class StandInAudio : public ::testing::Test {
 protected:
  // The steps depend on each other: variables, library, environment, window, controller, web view.
  // Environment and controller arrive through callbacks, so each is waited for before the next
  // step uses it.
  static void SetUpTestSuite() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::string build = environmentVariable("PLAYER_BUILD_DIR");
    ASSERT_FALSE(build.empty()) << "PLAYER_BUILD_DIR names the build folder";
    // Wine maps drive Z: to the Unix root by default, so a build folder /work/build becomes
    // Z:\work\build once the slashes are turned below.
    std::string dll =
        "Z:" + build + "/tests-bin/standin-runtime/120.0.2210.91/EBWebView/x64/EmbeddedBrowserWebView.dll";
    for (char& c : dll) c = c == '/' ? '\\' : c;
    SetEnvironmentVariableW(L"STANDIN_RECORD", toWide(temporaryFile("record.jsonl")).c_str());
    // The unnamed stream closes at the end of the statement, so the lines are on disk before their
    // path is handed over. Binary mode keeps each \n from becoming \r\n. The last test expects
    // exactly these four lines: audio on, mute, a permission request, audio off.
    std::ofstream(toWide(temporaryFile("messages.txt")).c_str(), std::ios::binary)
        << "audio:playing\nmute:on\npermission:autoplay\naudio:silent\n";
    SetEnvironmentVariableW(L"STANDIN_WEB_MESSAGES", toWide(temporaryFile("messages.txt")).c_str());

    HMODULE module = LoadLibraryW(toWide(dll).c_str());
    ASSERT_NE(module, nullptr) << dll;
    // GetProcAddress knows nothing of the signature, so the declared type must match the export
    // exactly. The step through void* avoids compiler warnings about casting between unlike
    // function types.
    auto create = reinterpret_cast<CreateEnvironmentFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, kCreateEnvironmentExport)));
    ASSERT_NE(create, nullptr);

    // Static, so that the lambda can reach it without a capture and it outlives this function.
    static ComRef<ICoreWebView2Environment> environment;
    auto environmentDone =
        EnvironmentCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                             [](HRESULT, ICoreWebView2Environment* created) {
                                               // The argument is only lent for the length of the
                                               // call, so a reference is added for ComRef to hold.
                                               // A null argument leaves the variable empty, and the
                                               // wait below then fails.
                                               if (created) created->lpVtbl->AddRef(created);
                                               environment = ComRef<ICoreWebView2Environment>(created);
                                               return S_OK;
                                             });
    // S_OK here only says that the request was accepted; the environment itself comes through the
    // callback.
    ASSERT_EQ(create(TRUE, static_cast<int>(player::RuntimeKind::installed), nullptr, nullptr,
                     environmentDone.get()),
              S_OK);
    ASSERT_TRUE(pumpUntil([] { return bool(environment); }));

    // STATIC is a class Windows registers itself, so none has to be set up here. Without
    // WS_VISIBLE the window stays hidden and merely serves as the controller's parent.
    window_ = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    static ComRef<ICoreWebView2Controller> controller;
    auto controllerDone =
        ControllerCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                            [](HRESULT, ICoreWebView2Controller* created) {
                                              // Lent like the environment above, so it needs its
                                              // own reference too.
                                              if (created) created->lpVtbl->AddRef(created);
                                              controller = ComRef<ICoreWebView2Controller>(created);
                                              return S_OK;
                                            });
    ASSERT_EQ(environment->CreateCoreWebView2Controller(environment.get(), window_, controllerDone.get()),
              S_OK);
    ASSERT_TRUE(pumpUntil([] { return bool(controller); }));
    ASSERT_EQ(controller->get_CoreWebView2(controller.get(), webView_.put()), S_OK);
  }

  static void TearDownTestSuite() { DestroyWindow(window_); }

  // QueryInterface on the web view with STANDIN_FAIL set to `fail`.
  template <class Interface>
  static HRESULT ask(const IID& iid, const wchar_t* fail, ComRef<Interface>& out) {
    // The variable is set for this one query and removed right after it, so a refusal asked for
    // here cannot reach a later query or test.
    SetEnvironmentVariableW(L"STANDIN_FAIL", fail);
    const HRESULT result = webView_->QueryInterface(webView_.get(), iid, reinterpret_cast<void**>(out.put()));
    SetEnvironmentVariableW(L"STANDIN_FAIL", nullptr);
    return result;
  }

  // Reads the whole file afresh on each call, so calls recorded since the last look are included.
  static std::string record() { return readFile(temporaryFile("record.jsonl")); }

  static inline HWND window_ = nullptr;
  // Shared by all tests of the suite, so mute state and memory target carry over from one test to
  // the next.
  static inline ComRef<ICoreWebView2> webView_;
};

TEST_F(StandInAudio, LaterInterfacesAnswerUnlessTheRuntimeIsOlder) {
  ComRef<ICoreWebView2_8> audio;
  ComRef<ICoreWebView2_19> memory;
  EXPECT_EQ(ask(IID_ICoreWebView2_8, L"", audio), S_OK);
  EXPECT_EQ(ask(IID_ICoreWebView2_19, L"", memory), S_OK);
  EXPECT_TRUE(audio && memory);

  struct Case {
    const wchar_t* fail;
    bool has8;
    bool has19;
  };
  // Refusing _8 refuses _19 as well, since a runtime too old for the one cannot have the other;
  // refusing _19 leaves _8 in place. The third case shows that the switch is also found within a
  // comma separated list.
  for (const Case& c : {Case{L"no-webview19", true, false}, Case{L"no-webview8", false, false},
                        Case{L"settings-read,no-webview8", false, false}}) {
    ComRef<ICoreWebView2_8> older8;
    ComRef<ICoreWebView2_19> older19;
    EXPECT_EQ(ask(IID_ICoreWebView2_8, c.fail, older8), c.has8 ? S_OK : E_NOINTERFACE) << toUtf8(c.fail);
    EXPECT_EQ(ask(IID_ICoreWebView2_19, c.fail, older19), c.has19 ? S_OK : E_NOINTERFACE) << toUtf8(c.fail);
    // The pointer must agree with the result: a refused query leaves it null.
    EXPECT_EQ(bool(older8), c.has8);
    EXPECT_EQ(bool(older19), c.has19);
  }

  // The later interface still is the web view: ICoreWebView2's slots lead its table.
  LPWSTR source = nullptr;
  // A derived COM interface begins with its base's slots in the same order, which makes this cast
  // valid. A slot missing from our declaration would shift the table and call some other method.
  auto* asWebView = reinterpret_cast<ICoreWebView2*>(audio.get());
  EXPECT_EQ(asWebView->lpVtbl->get_Source(asWebView, &source), S_OK);
  CoTaskMemFree(source);
}

TEST_F(StandInAudio, MuteIsKeptAndAnnouncedOncePerChange) {
  ComRef<ICoreWebView2_8> audio;
  ASSERT_EQ(ask(IID_ICoreWebView2_8, L"", audio), S_OK);
  int announced = 0;
  // The handler holds announced by reference, so it is removed below before that local goes away.
  auto handler = IsMutedChangedCallback::create(IID_ICoreWebView2IsMutedChangedEventHandler,
                                                [&announced](ICoreWebView2*, IUnknown*) {
                                                  ++announced;
                                                  return S_OK;
                                                });
  EventRegistrationToken token{};
  ASSERT_EQ(audio->add_IsMutedChanged(audio.get(), handler.get(), &token), S_OK);
  // Starts as TRUE so that the FALSE checked next must have been written by the getter. It also
  // relies on no earlier test having left the web view muted.
  BOOL muted = TRUE;
  EXPECT_EQ(audio->get_IsMuted(audio.get(), &muted), S_OK);
  EXPECT_FALSE(muted);

  EXPECT_EQ(audio->put_IsMuted(audio.get(), TRUE), S_OK);
  EXPECT_EQ(audio->put_IsMuted(audio.get(), TRUE), S_OK);
  // Two calls were made, yet the count is still 0: the event comes through the message loop, which
  // has not run since.
  EXPECT_EQ(announced, 0) << "announced later, not inside the call";
  EXPECT_TRUE(pumpUntil([&] { return announced == 1; }));
  audio->get_IsMuted(audio.get(), &muted);
  EXPECT_TRUE(muted);
  // Waits the full two seconds, long enough for a wrong second announcement to show.
  pumpUntil([] { return false; });
  EXPECT_EQ(announced, 1) << "setting the same state again announces nothing";

  EXPECT_EQ(audio->remove_IsMutedChanged(audio.get(), token), S_OK);
  audio->put_IsMuted(audio.get(), FALSE);
  pumpUntil([] { return false; });
  EXPECT_EQ(announced, 1) << "a removed handler hears nothing";
  // Only the start of the entry is matched, up to the argument, so whatever follows it in the
  // record is left open.
  EXPECT_NE(record().find("{\"call\": \"put_IsMuted\", \"args\": [true]"), std::string::npos);
}

TEST_F(StandInAudio, MemoryTargetIsRecorded) {
  ComRef<ICoreWebView2_19> memory;
  ASSERT_EQ(ask(IID_ICoreWebView2_19, L"", memory), S_OK);
  EXPECT_EQ(memory->put_MemoryUsageTargetLevel(memory.get(), COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW),
            S_OK);
  // Starts as NORMAL, so that reading LOW proves the getter wrote it.
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level = COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL;
  EXPECT_EQ(memory->get_MemoryUsageTargetLevel(memory.get(), &level), S_OK);
  EXPECT_EQ(level, COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  // The record holds the enum's number: LOW is 1.
  EXPECT_NE(record().find("{\"call\": \"put_MemoryUsageTargetLevel\", \"args\": [1]"), std::string::npos);
}

// Last: the page loads and plays its lines.
TEST_F(StandInAudio, ThePageLinesChangeAudioAndMuteAndAskForAutoplay) {
  ComRef<ICoreWebView2_8> audio;
  ASSERT_EQ(ask(IID_ICoreWebView2_8, L"", audio), S_OK);
  // The page's mute line only counts as a change if the web view is unmuted beforehand.
  audio->put_IsMuted(audio.get(), FALSE);
  std::vector<BOOL> playing;
  std::vector<BOOL> muted;
  auto onAudio = IsDocumentPlayingAudioChangedCallback::create(
      IID_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, [&](ICoreWebView2*, IUnknown*) {
        BOOL value = FALSE;
        // The event brings no value of its own, so the handler asks the web view for the state.
        // The list then shows both the number of events and the state at each.
        audio->get_IsDocumentPlayingAudio(audio.get(), &value);
        playing.push_back(value);
        return S_OK;
      });
  auto onMute = IsMutedChangedCallback::create(IID_ICoreWebView2IsMutedChangedEventHandler,
                                               [&](ICoreWebView2*, IUnknown*) {
                                                 BOOL value = FALSE;
                                                 audio->get_IsMuted(audio.get(), &value);
                                                 muted.push_back(value);
                                                 return S_OK;
                                               });
  // Holds the kind of the request, not the state given to it; -1 means that none has come yet,
  // which the wait below tells by the sign.
  int permissionState = -1;
  auto onPermission = HandlerCallback<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                      ICoreWebView2PermissionRequestedEventArgs*>::
      create(IID_ICoreWebView2PermissionRequestedEventHandler,
             [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
               COREWEBVIEW2_PERMISSION_KIND kind{};
               args->lpVtbl->get_PermissionKind(args, &kind);
               if (kind == COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY)
                 args->lpVtbl->put_State(args, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
               permissionState = kind;
               return S_OK;
             });
  EventRegistrationToken token{};
  ASSERT_EQ(audio->add_IsDocumentPlayingAudioChanged(audio.get(), onAudio.get(), &token), S_OK);
  ASSERT_EQ(audio->add_IsMutedChanged(audio.get(), onMute.get(), &token), S_OK);
  ASSERT_EQ(webView_->add_PermissionRequested(webView_.get(), onPermission.get(), &token), S_OK);
  // Gives events still pending from the steps above time to arrive before the page loads. The
  // lists are not cleared afterwards, so one arriving here would break the exact comparisons
  // below.
  pumpUntil([] { return false; });

  ASSERT_EQ(webView_->Navigate(webView_.get(), L"https://www.radio.example/player"), S_OK);
  // Waits for the outcome of all four lines: two audio changes, one mute change and one permission
  // request.
  EXPECT_TRUE(pumpUntil([&] { return playing.size() == 2 && muted.size() == 1 && permissionState >= 0; }));
  EXPECT_EQ(playing, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_EQ(muted, (std::vector<BOOL>{TRUE}));
  EXPECT_EQ(permissionState, 9);
  // The arguments are the kind (9, autoplay), the page's address and the state after the handler
  // ran (1, allow), so this also proves that the handler's answer was taken.
  EXPECT_NE(record().find(
                "{\"call\": \"PermissionRequested\", \"args\": [9, \"https://www.radio.example/player\", 1]"),
            std::string::npos)
      << record();
}

}  // namespace
}  // namespace player
