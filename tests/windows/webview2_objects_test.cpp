// The COM objects the program hands to the runtime, called as the runtime
// calls them: through their vtables, with the COM rules of docs/webview2.md
// (QueryInterface for IUnknown and the own id only, null and E_NOINTERFACE
// otherwise; strings handed out as CoTaskMemAlloc copies, null when unset).
#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include "window/webview2/com_callback.h"
#include "window/webview2/environment_options.h"

namespace webview2 {
namespace {

// The value of E_NOINTERFACE, written out as a typed HRESULT.
constexpr HRESULT kNoInterface = static_cast<HRESULT>(0x80004002L);

TEST(EnvironmentOptions, GettersGiveFreshCopiesOrNull) {
  auto options = createEnvironmentOptions(std::wstring(L"--a --b"));
  LPWSTR text = nullptr;
  ASSERT_EQ(options->get_AdditionalBrowserArguments(options.get(), &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, L"--a --b");
  // Each getter hands out its own copy, which the caller must free. The options keep theirs, so
  // later reads still work.
  CoTaskMemFree(text);

  // A non-null junk value, so that the check passes only if the getter itself writes null. It must
  // never be freed or read.
  text = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(options->get_Language(options.get(), &text), S_OK);
  EXPECT_EQ(text, nullptr) << "unset reads as null";

  ASSERT_EQ(options->get_TargetCompatibleBrowserVersion(options.get(), &text), S_OK);
  // Nobody set this one: unlike the language, the version has a default from the start.
  EXPECT_STREQ(text, L"86.0.622.22");
  CoTaskMemFree(text);

  BOOL allow = TRUE;
  EXPECT_EQ(options->get_AllowSingleSignOnUsingOSPrimaryAccount(options.get(), &allow), S_OK);
  EXPECT_EQ(allow, FALSE);

  // Setting null takes the earlier arguments away again, so the next read gives null and not the
  // old text.
  EXPECT_EQ(options->put_AdditionalBrowserArguments(options.get(), nullptr), S_OK);
  ASSERT_EQ(options->get_AdditionalBrowserArguments(options.get(), &text), S_OK);
  EXPECT_EQ(text, nullptr);
  // A null place for the result is refused with a code instead of being written through.
  EXPECT_EQ(options->get_AdditionalBrowserArguments(options.get(), nullptr), E_POINTER);

  auto unset = createEnvironmentOptions(std::nullopt);
  text = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(unset->get_AdditionalBrowserArguments(unset.get(), &text), S_OK);
  EXPECT_EQ(text, nullptr);
}

TEST(EnvironmentOptions, AnswersOnlyItsOwnInterfaceAndIUnknown) {
  auto options = createEnvironmentOptions(std::nullopt);
  void* out = nullptr;
  ASSERT_EQ(options->QueryInterface(options.get(), IID_ICoreWebView2EnvironmentOptions, &out), S_OK);
  EXPECT_EQ(out, options.get());
  // Creation holds one reference and QueryInterface added a second, so this release leaves 1.
  // Without it the object would never be freed.
  EXPECT_EQ(options->Release(options.get()), 1u) << "QueryInterface added a reference";
  ASSERT_EQ(options->QueryInterface(options.get(), IID_IUnknownInterface, &out), S_OK);
  options->Release(options.get());

  // Junk again: a refused query has to clear the pointer, as COM callers may look at it without
  // checking the result.
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(options->QueryInterface(options.get(), IID_ICoreWebView2Settings, &out), kNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST(ComCallback, InvokeCallsTheFunctionAndReferencesAreCounted) {
  int calls = 0;
  HRESULT seen = S_OK;
  auto handler =
      EnvironmentCompletedCallback::create(IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                           [&](HRESULT result, ICoreWebView2Environment* environment) {
                                             ++calls;
                                             seen = result;
                                             EXPECT_EQ(environment, nullptr);
                                             return HRESULT(S_OK);
                                           });
  // Played as a failed creation: an error code and no environment. The function must still be
  // called and get both unchanged, while Invoke returns the function's own S_OK.
  EXPECT_EQ(handler->Invoke(handler.get(), E_ABORT, nullptr), S_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, E_ABORT);

  void* out = nullptr;
  ASSERT_EQ(handler->QueryInterface(handler.get(),
                                    IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, &out),
            S_OK);
  // One reference from creation, one from QueryInterface and this one make 3. The two releases
  // below undo the last two and leave the one that handler itself holds.
  EXPECT_EQ(handler->AddRef(handler.get()), 3u);
  EXPECT_EQ(handler->Release(handler.get()), 2u);
  EXPECT_EQ(handler->Release(handler.get()), 1u);
  out = reinterpret_cast<void*>(1);
  // Another handler's id is refused even though both are completion handlers, because their Invoke
  // methods take different arguments.
  EXPECT_EQ(handler->QueryInterface(handler.get(),
                                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, &out),
            kNoInterface);
  EXPECT_EQ(out, nullptr);
}

TEST(ComCallback, AnExceptionBecomesAFailureCode) {
  // The return type is spelled out because a body that only throws would be deduced as void.
  // Throwing an int shows that exceptions not derived from std::exception are caught too.
  auto handler = WebMessageReceivedCallback::create(
      IID_ICoreWebView2WebMessageReceivedEventHandler,
      [](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*) -> HRESULT { throw 42; });
  // A C++ exception must not cross a COM call into the runtime, so Invoke has to turn it into a
  // result code.
  EXPECT_EQ(handler->Invoke(handler.get(), nullptr, nullptr), E_FAIL);
}

}  // namespace
}  // namespace webview2
