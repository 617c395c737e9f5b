// The declared WebView2 interfaces checked against a second, independent
// transcription of Microsoft's reference (docs/webview2.md): each interface
// id in its registry form and the slot of every method the program calls or
// the runtime calls on us. The header's own static_asserts already stop a
// moved slot from compiling; this table catches a slot copied wrongly there.
#include "window/webview2/webview2_abi.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace webview2;

// Writes an interface id in the braced, hyphenated, upper-case form the table uses. Data1 to Data3
// are printed as whole numbers, while Data4 goes byte by byte with a hyphen after its second byte.
// The IUnknown id thus ends in "-C000-000000000046}".
std::string iidText(const IID& iid) {
  // The result has 38 characters plus the terminator, so it fits with room to spare.
  char text[64];
  // Data1 is cast because %X expects an unsigned int, whatever integer type the header gives the
  // field. The shorter fields are promoted when passed, so they need no cast. The zero-padded
  // widths matter: without them 0x0319 would print as 319 and no longer match.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0], iid.Data4[1],
                iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5], iid.Data4[6], iid.Data4[7]);
  return text;
}

// One row of the id table, pairing a constant from the header with its text from the reference.
struct IidFact {
  const char* name;
  const IID* declared;
  // Braces included and hex digits in upper case, since the comparison is by exact text.
  const char* documented;
};

// COM asks for an interface by its id alone, so one wrong digit makes QueryInterface fail or
// answer for something else, with nothing for the compiler to notice. Comparing text keeps each
// row readable beside the reference and shows both ids in full when they differ.
TEST(WebView2Abi, InterfaceIdsMatchTheReference) {
  const IidFact facts[] = {
      {"IUnknown", &IID_IUnknownInterface, "{00000000-0000-0000-C000-000000000046}"},
      {"Environment", &IID_ICoreWebView2Environment, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {"Controller", &IID_ICoreWebView2Controller, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {"CoreWebView2", &IID_ICoreWebView2, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {"Settings", &IID_ICoreWebView2Settings, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {"WebMessageReceivedEventArgs", &IID_ICoreWebView2WebMessageReceivedEventArgs,
       "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {"PermissionRequestedEventArgs", &IID_ICoreWebView2PermissionRequestedEventArgs,
       "{973AE2EF-FF18-4894-8FB2-3C758F046810}"},
      {"EnvironmentOptions", &IID_ICoreWebView2EnvironmentOptions, "{2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}"},
      {"EnvironmentCompletedHandler", &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
       "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {"ControllerCompletedHandler", &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
       "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {"WebMessageReceivedEventHandler", &IID_ICoreWebView2WebMessageReceivedEventHandler,
       "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {"PermissionRequestedEventHandler", &IID_ICoreWebView2PermissionRequestedEventHandler,
       "{15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}"},
      {"AcceleratorKeyPressedEventHandler", &IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
       "{B29C7E28-FA79-41A8-8E44-65811C76DCB2}"},
      {"NavigationCompletedEventHandler", &IID_ICoreWebView2NavigationCompletedEventHandler,
       "{D33A35BF-1C49-4F98-93AB-006E0533FE1C}"},
      {"WebResourceRequestedEventHandler", &IID_ICoreWebView2WebResourceRequestedEventHandler,
       "{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
      {"NavigationCompletedEventArgs", &IID_ICoreWebView2NavigationCompletedEventArgs,
       "{30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}"},
      {"NavigationStartingEventHandler", &IID_ICoreWebView2NavigationStartingEventHandler,
       "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {"NavigationStartingEventArgs", &IID_ICoreWebView2NavigationStartingEventArgs,
       "{5B495469-E119-438A-9B18-7604F25F2E49}"},
      {"ContentLoadingEventHandler", &IID_ICoreWebView2ContentLoadingEventHandler,
       "{364471E7-F2BE-4910-BDBA-D72077D51C4B}"},
      {"ContentLoadingEventArgs", &IID_ICoreWebView2ContentLoadingEventArgs,
       "{0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}"},
      {"ProcessFailedEventHandler", &IID_ICoreWebView2ProcessFailedEventHandler,
       "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {"ProcessFailedEventArgs", &IID_ICoreWebView2ProcessFailedEventArgs,
       "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
      {"CoreWebView2_8", &IID_ICoreWebView2_8, "{E9632730-6E1E-43AB-B7B8-7B2C9E62E094}"},
      {"CoreWebView2_19", &IID_ICoreWebView2_19, "{6921F954-79B0-437F-A997-C85811897C68}"},
      {"IsMutedChangedEventHandler", &IID_ICoreWebView2IsMutedChangedEventHandler,
       "{57D90347-CD0E-4952-A4A2-7483A2756F08}"},
      {"IsDocumentPlayingAudioChangedEventHandler",
       &IID_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, "{5DEF109A-2F4B-49FA-B7F6-11C39E513328}"},
      {"NewBrowserVersionAvailableEventHandler", &IID_ICoreWebView2NewBrowserVersionAvailableEventHandler,
       "{F9A2976E-D34E-44FC-ADEE-81B6B57CA914}"},
      {"AddScriptToExecuteOnDocumentCreatedCompletedHandler",
       &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
       "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
  };
  // iidText returns a std::string, so this compares characters and not pointers. EXPECT lets the
  // loop go on, so one run reports every wrong id, each under its name.
  for (const auto& fact : facts) EXPECT_EQ(iidText(*fact.declared), fact.documented) << fact.name;
}

// One row of the slot table. The offset and declaredSize fields are in bytes and come from the
// header, while slot and count are in pointers and come from the reference; the loop converts the
// latter before comparing.
struct SlotFact {
  const char* method;
  std::size_t offset;  // offsetof in the declared vtable
  // Counted from 0 with inherited methods included. The three IUnknown methods fill slots 0 to 2,
  // so an interface's own methods start at 3.
  std::size_t slot;    // documented
  std::size_t count;   // documented slot count of the interface
  // Size of the whole vtable struct, which shows a slot missing or added even after the last
  // method listed here.
  std::size_t declaredSize;
};

// Builds a SlotFact, so the order of values must follow the order of its fields. The method name
// serves both as text for messages and as the member given to offsetof, so a misspelt name does
// not compile. The slot and count are typed by hand from the reference and must not be derived
// from the header, or the check would compare the header with itself.
#define FACT(Vtbl, method, slot, count) \
  { #Vtbl "::" #method, offsetof(Vtbl, method), slot, count, sizeof(Vtbl) }

// A COM call goes through a position in a table of function pointers, not through a name. With a
// wrong position the call lands in another method, possibly with other parameters. The same holds
// for the handlers, where the runtime calls Invoke at slot 3, right after the IUnknown methods.
TEST(WebView2Abi, UsedMethodsSitInTheirDocumentedSlots) {
  // Later versions of an interface go on numbering after the methods they inherit. ICoreWebView2
  // fills slots 0 to 60, so the methods listed for ICoreWebView2_8 and ICoreWebView2_19 lie above
  // that. A count is one more than the last slot: put_MemoryUsageTargetLevel is slot 120 of 121.
  // Give a new row the number from the full table, not one relative to its own interface.
  const SlotFact facts[] = {
      FACT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3, 8),
      FACT(ICoreWebView2EnvironmentVtbl, get_BrowserVersionString, 5, 8),
      FACT(ICoreWebView2EnvironmentVtbl, add_NewBrowserVersionAvailable, 6, 8),
      FACT(ICoreWebView2ControllerVtbl, put_IsVisible, 4, 26),
      FACT(ICoreWebView2ControllerVtbl, put_Bounds, 6, 26),
      FACT(ICoreWebView2ControllerVtbl, MoveFocus, 12, 26),
      FACT(ICoreWebView2ControllerVtbl, add_AcceleratorKeyPressed, 19, 26),
      FACT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23, 26),
      FACT(ICoreWebView2ControllerVtbl, Close, 24, 26),
      FACT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25, 26),
      FACT(ICoreWebView2Vtbl, get_Settings, 3, 61),
      FACT(ICoreWebView2Vtbl, get_Source, 4, 61),
      FACT(ICoreWebView2Vtbl, Navigate, 5, 61),
      FACT(ICoreWebView2Vtbl, add_NavigationStarting, 7, 61),
      FACT(ICoreWebView2Vtbl, add_ContentLoading, 9, 61),
      FACT(ICoreWebView2Vtbl, add_NavigationCompleted, 15, 61),
      FACT(ICoreWebView2Vtbl, add_PermissionRequested, 23, 61),
      FACT(ICoreWebView2Vtbl, add_ProcessFailed, 25, 61),
      FACT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27, 61),
      FACT(ICoreWebView2Vtbl, RemoveScriptToExecuteOnDocumentCreated, 28, 61),
      FACT(ICoreWebView2Vtbl, ExecuteScript, 29, 61),
      FACT(ICoreWebView2Vtbl, PostWebMessageAsString, 33, 61),
      FACT(ICoreWebView2Vtbl, add_WebMessageReceived, 34, 61),
      FACT(ICoreWebView2Vtbl, add_WebResourceRequested, 55, 61),
      FACT(ICoreWebView2Vtbl, AddWebResourceRequestedFilter, 57, 61),
      FACT(ICoreWebView2Vtbl, remove_WindowCloseRequested, 60, 61),
      FACT(ICoreWebView2_8Vtbl, add_IsMutedChanged, 81, 88),
      FACT(ICoreWebView2_8Vtbl, remove_IsMutedChanged, 82, 88),
      FACT(ICoreWebView2_8Vtbl, get_IsMuted, 83, 88),
      FACT(ICoreWebView2_8Vtbl, put_IsMuted, 84, 88),
      FACT(ICoreWebView2_8Vtbl, add_IsDocumentPlayingAudioChanged, 85, 88),
      FACT(ICoreWebView2_8Vtbl, remove_IsDocumentPlayingAudioChanged, 86, 88),
      FACT(ICoreWebView2_8Vtbl, get_IsDocumentPlayingAudio, 87, 88),
      FACT(ICoreWebView2_19Vtbl, get_MemoryUsageTargetLevel, 119, 121),
      FACT(ICoreWebView2_19Vtbl, put_MemoryUsageTargetLevel, 120, 121),
      FACT(ICoreWebView2SettingsVtbl, get_AreDevToolsEnabled, 11, 21),
      FACT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12, 21),
      FACT(ICoreWebView2SettingsVtbl, get_AreDefaultContextMenusEnabled, 13, 21),
      FACT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14, 21),
      FACT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3, 6),
      FACT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5, 6),
      FACT(ICoreWebView2PermissionRequestedEventArgsVtbl, put_State, 7, 9),
      FACT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_IsSuccess, 3, 6),
      FACT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_WebErrorStatus, 4, 6),
      FACT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_NavigationId, 5, 6),
      FACT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3, 10),
      FACT(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsRedirected, 5, 10),
      FACT(ICoreWebView2NavigationStartingEventArgsVtbl, get_NavigationId, 9, 10),
      FACT(ICoreWebView2ContentLoadingEventArgsVtbl, get_IsErrorPage, 3, 5),
      FACT(ICoreWebView2ContentLoadingEventArgsVtbl, get_NavigationId, 4, 5),
      FACT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3, 4),
      FACT(ICoreWebView2EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3, 11),
      FACT(ICoreWebView2EnvironmentOptionsVtbl, get_Language, 5, 11),
      FACT(ICoreWebView2EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7, 11),
      FACT(ICoreWebView2EnvironmentOptionsVtbl, get_AllowSingleSignOnUsingOSPrimaryAccount, 9, 11),
      FACT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2WebMessageReceivedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2PermissionRequestedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2AcceleratorKeyPressedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2NavigationCompletedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2WebResourceRequestedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2NavigationStartingEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2ContentLoadingEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2ProcessFailedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2IsMutedChangedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2IsDocumentPlayingAudioChangedEventHandlerVtbl, Invoke, 3, 4),
      FACT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandlerVtbl, Invoke, 3, 4),
  };
  for (const auto& fact : facts) {
    // Multiplying by the pointer size makes the table hold for 32-bit and 64-bit builds alike.
    // Navigate in slot 5 must be at byte 40 with 8-byte pointers and at byte 20 with 4-byte ones.
    EXPECT_EQ(fact.offset, fact.slot * sizeof(void*)) << fact.method;
    // With 8-byte pointers the 61 slots of ICoreWebView2 take 488 bytes. A filler entry left out
    // near the end would leave earlier offsets right but make this size too small.
    EXPECT_EQ(fact.declaredSize, fact.count * sizeof(void*)) << fact.method;
  }
}

// These types cross the interface boundary as arguments or through pointers, so both sides must
// agree on their size and on the numbers behind the names.
TEST(WebView2Abi, ValueTypesHaveTheDocumentedSizes) {
  EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
  // Four 32-bit coordinates. Declared with a 64-bit long they would take 32 bytes.
  EXPECT_EQ(sizeof(RECT), 16u);
  // Enumerations here are 32 bits wide. A narrower one would let the runtime write past a variable
  // whose address it was given.
  EXPECT_EQ(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON), 4u);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_STATE), 4u);
  EXPECT_EQ(COREWEBVIEW2_PERMISSION_STATE_DEFAULT, 0);
  EXPECT_EQ(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC, 0);
  EXPECT_EQ(sizeof(COREWEBVIEW2_PERMISSION_KIND), 4u);
  // The number is what the runtime passes, so an entry left out or added earlier in the
  // enumeration would shift it and make a comparison by name match another permission.
  EXPECT_EQ(COREWEBVIEW2_PERMISSION_KIND_AUTOPLAY, 9);
  EXPECT_EQ(sizeof(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL), 4u);
  EXPECT_EQ(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL, 0);
  EXPECT_EQ(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW, 1);
}

}  // namespace
