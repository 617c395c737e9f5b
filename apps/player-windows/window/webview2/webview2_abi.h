/*
 * Describes the binary layout of the WebView2 objects so that the program can call them, and be
 * called by them, without Microsoft's header. An object is a struct holding one pointer to a table
 * of functions, and a call passes the object itself as the first argument. Control starts at the
 * DLL export declared last, whose handler receives the environment; that yields a controller, the
 * controller yields the web view, and the web view yields its settings and raises events through
 * handler objects. Position in a table is the whole contract, so reordering or inserting members
 * changes which function runs.
 */
#pragma once
// Our own declarations of the WebView2 COM interfaces the program calls or
// implements (interface ids, slots, parameter types; docs/webview2.md says
// what is relied on and where it comes from). Each interface is a C-style
// vtable struct: slot n is the n-th function pointer, so the declarations
// read row by row against Microsoft's reference, and the static_asserts at
// the end of each block make a slot that moved fail to compile. Every slot up
// to the last one used is declared, in order, with the documented parameter
// types (RECT and tokens by value).
//
// Ownership follows COM: interface pointers received through ** come
// AddRef'd; pointers handed to a handler's Invoke are borrowed; strings
// returned through LPWSTR* are freed with CoTaskMemFree.
#include <cstddef>

#include "window/portable/webview2_enums.h"
#include "window/webview2/abi_types.h"

namespace webview2 {

// The tables refer to each other in both directions, for example the controller returns a web view
// and handlers take one as sender, so the names must exist before the first table. A pointer to an
// incomplete type is enough for a parameter; calling through it needs the struct body further
// down.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2PermissionRequestedEventHandler;
struct ICoreWebView2AcceleratorKeyPressedEventHandler;
struct ICoreWebView2NavigationCompletedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;
// Named only as parameter types of slots the program does not call.
struct ICoreWebView2AcceleratorKeyPressedEventArgs;
// This type gets no body here, so get_RequestHeaders can be declared with its proper parameter
// while a call through the returned pointer would not compile. To use such an interface, declare
// its table first, with slot checks like the others.
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2Deferral;
struct ICoreWebView2ExecuteScriptCompletedHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
// Unlike its neighbours above and below, this handler does get a table further down, through
// WV2_HANDLER, as the program can implement it.
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2ZoomFactorChangedEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2ContentLoadingEventHandler;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2DocumentTitleChangedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2WindowCloseRequestedEventHandler;
// The numbered versions are separate structs with no C++ inheritance between them, so a pointer to
// one does not convert to another. QueryInterface is the way across, and a successful one adds a
// reference that needs its own Release.
struct ICoreWebView2_8;
struct ICoreWebView2_19;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;

// All WebView2 enums are 32 bits wide.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int {
  // The numbers cross into the runtime as plain ints through MoveFocus, so they are written out;
  // renumbering them would change what is asked for without any compile error.
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};
// Travels both ways in a permission request: get_State has the runtime write one through a
// pointer, put_State passes one by value. Both need the 32-bit width, since a narrower type would
// let the runtime write past the variable.
enum COREWEBVIEW2_PERMISSION_STATE : int {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};
// Passed by value to put_MemoryUsageTargetLevel and written through a pointer by its getter, slots
// 120 and 119 of ICoreWebView2_19.
enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : int {
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL = 0,
  COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW = 1,
};
// COREWEBVIEW2_WEB_ERROR_STATUS, COREWEBVIEW2_PROCESS_FAILED_KIND and
// COREWEBVIEW2_PERMISSION_KIND: webview2_enums.h.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int {};
// No enumerators are needed, because the type serves just to give CapturePreview's parameter its
// width. The fixed int base makes it a complete 4-byte type even when empty.
enum COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT : int {};
// EventRegistrationToken is passed by value to the remove functions, so its size is part of the
// call: in a 32-bit process its 8 bytes take two stack places, and a different size would shift
// the arguments and the stack clean-up.
static_assert(sizeof(COREWEBVIEW2_MOVE_FOCUS_REASON) == 4 && sizeof(EventRegistrationToken) == 8);
// These enums are defined in another header but filled in by the runtime through pointers
// (get_WebErrorStatus, get_ProcessFailedKind), so their width is pinned here, next to the tables
// that depend on it.
static_assert(sizeof(COREWEBVIEW2_WEB_ERROR_STATUS) == 4 && sizeof(COREWEBVIEW2_PROCESS_FAILED_KIND) == 4);
static_assert(sizeof(COREWEBVIEW2_PERMISSION_KIND) == 4 &&
              sizeof(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL) == 4);

// {00000000-0000-0000-C000-000000000046}: every handler answers it.
inline constexpr IID IID_IUnknownInterface = {0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Compares a member's byte offset with its slot number times the pointer size: slot 25 must lie at
// 25 * 8 = 200 bytes in a 64-bit build and at 100 in a 32-bit one. It proves the position alone; a
// wrong parameter list in the right place passes. The numbers are the ones written in this header,
// so they must come from the reference, not from counting the struct.
#define WV2_SLOT(Vtbl, method, slot) \
  static_assert(offsetof(Vtbl, method) == (slot) * sizeof(void*), #Vtbl "::" #method " must be slot " #slot)
// The count is the last slot plus one, IUnknown's three included. It catches a member added or
// lost anywhere in the table, even one with no WV2_SLOT line of its own, but not two members that
// changed places.
#define WV2_SLOT_COUNT(Vtbl, count) \
  static_assert(sizeof(Vtbl) == (count) * sizeof(void*), #Vtbl " must have " #count " slots")

// Slots 0 to 2 of every interface.
#define WV2_IUNKNOWN_SLOTS(Self)                                                      \
  HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self * self, REFIID iid, void** object); \
  ULONG(STDMETHODCALLTYPE* AddRef)(Self * self);                                      \
  ULONG(STDMETHODCALLTYPE* Release)(Self * self)

// Declares one function pointer, hence one slot. The arguments start with the interface pointer,
// because a C-style call has no implicit this. Methods declared this way report failure through
// the HRESULT, with results coming back through pointer parameters.
#define WV2_METHOD(name, ...) HRESULT(STDMETHODCALLTYPE* name)(__VA_ARGS__)

// Slots first..last of a later interface version that the program never
// calls: placeholders that keep the slots after them where they belong.
#define WV2_OPAQUE_SLOTS(first, last) void* slots##first##to##last[(last) - (first) + 1]

// ---- ICoreWebView2Environment {B96D755E-0319-4E92-A296-23436F46A1FC}, 8 slots
inline constexpr IID IID_ICoreWebView2Environment = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// Five members after IUnknown's three give the 8 slots. CreateCoreWebView2Controller delivers its
// result to the handler rather than through a parameter, so S_OK from the call means that the
// request was accepted, not that a controller exists.
struct ICoreWebView2EnvironmentVtbl {
  // The macro leaves off its last semicolon, which this line supplies. Giving it the interface's
  // own type lets AddRef and Release take that pointer without a cast, which ComRef relies on for
  // whatever interface it holds.
  WV2_IUNKNOWN_SLOTS(ICoreWebView2Environment);
  /* 3 */ WV2_METHOD(CreateCoreWebView2Controller, ICoreWebView2Environment*, HWND parentWindow,
                     ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler);
  /* 4 */ WV2_METHOD(CreateWebResourceResponse, ICoreWebView2Environment*, IStream* content, int statusCode,
                     LPCWSTR reasonPhrase, LPCWSTR headers, ICoreWebView2WebResourceResponse** response);
  /* 5 */ WV2_METHOD(get_BrowserVersionString, ICoreWebView2Environment*, LPWSTR* versionInfo);
  /* 6 */ WV2_METHOD(add_NewBrowserVersionAvailable, ICoreWebView2Environment*,
                     ICoreWebView2NewBrowserVersionAvailableEventHandler* handler,
                     EventRegistrationToken* token);
  /* 7 */ WV2_METHOD(remove_NewBrowserVersionAvailable, ICoreWebView2Environment*,
                     EventRegistrationToken token);
};
// The object as the program sees it: its first word is the table pointer. Whatever the runtime
// keeps behind that is not described, so such an object is handled by pointer and never copied or
// created by value.
struct ICoreWebView2Environment {
  // Const because the table is the implementer's; the program reads function addresses from it and
  // does not replace them. ComRef's arrow operator goes through this member name, so every
  // interface struct has to use it.
  const ICoreWebView2EnvironmentVtbl* lpVtbl;
};
// The individual checks name the offending member in the compile error, while the count below
// covers the slots that are not listed.
WV2_SLOT(ICoreWebView2EnvironmentVtbl, CreateCoreWebView2Controller, 3);
WV2_SLOT(ICoreWebView2EnvironmentVtbl, get_BrowserVersionString, 5);
WV2_SLOT(ICoreWebView2EnvironmentVtbl, add_NewBrowserVersionAvailable, 6);
WV2_SLOT_COUNT(ICoreWebView2EnvironmentVtbl, 8);

// ---- ICoreWebView2Controller {4D00C0D1-9434-4EB6-8078-8697A560334F}, 26 slots
inline constexpr IID IID_ICoreWebView2Controller = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
// Holds 23 members of its own, slots 3 to 25. Getters take a pointer and setters a value, so
// get_Bounds and put_Bounds differ in RECT* against RECT. The controller governs the view's place
// in the window; page functions are reached through get_CoreWebView2.
struct ICoreWebView2ControllerVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2Controller);
  /* 3 */ WV2_METHOD(get_IsVisible, ICoreWebView2Controller*, BOOL* isVisible);
  /* 4 */ WV2_METHOD(put_IsVisible, ICoreWebView2Controller*, BOOL isVisible);
  /* 5 */ WV2_METHOD(get_Bounds, ICoreWebView2Controller*, RECT* bounds);
  /* 6 */ WV2_METHOD(put_Bounds, ICoreWebView2Controller*, RECT bounds);
  /* 7 */ WV2_METHOD(get_ZoomFactor, ICoreWebView2Controller*, double* zoomFactor);
  /* 8 */ WV2_METHOD(put_ZoomFactor, ICoreWebView2Controller*, double zoomFactor);
  /* 9 */ WV2_METHOD(add_ZoomFactorChanged, ICoreWebView2Controller*,
                     ICoreWebView2ZoomFactorChangedEventHandler* handler, EventRegistrationToken* token);
  /* 10 */ WV2_METHOD(remove_ZoomFactorChanged, ICoreWebView2Controller*, EventRegistrationToken token);
  /* 11 */ WV2_METHOD(SetBoundsAndZoomFactor, ICoreWebView2Controller*, RECT bounds, double zoomFactor);
  /* 12 */ WV2_METHOD(MoveFocus, ICoreWebView2Controller*, COREWEBVIEW2_MOVE_FOCUS_REASON reason);
  /* 13 */ WV2_METHOD(add_MoveFocusRequested, ICoreWebView2Controller*,
                      ICoreWebView2MoveFocusRequestedEventHandler* handler, EventRegistrationToken* token);
  /* 14 */ WV2_METHOD(remove_MoveFocusRequested, ICoreWebView2Controller*, EventRegistrationToken token);
  /* 15 */ WV2_METHOD(add_GotFocus, ICoreWebView2Controller*, ICoreWebView2FocusChangedEventHandler* handler,
                      EventRegistrationToken* token);
  /* 16 */ WV2_METHOD(remove_GotFocus, ICoreWebView2Controller*, EventRegistrationToken token);
  /* 17 */ WV2_METHOD(add_LostFocus, ICoreWebView2Controller*, ICoreWebView2FocusChangedEventHandler* handler,
                      EventRegistrationToken* token);
  /* 18 */ WV2_METHOD(remove_LostFocus, ICoreWebView2Controller*, EventRegistrationToken token);
  /* 19 */ WV2_METHOD(add_AcceleratorKeyPressed, ICoreWebView2Controller*,
                      ICoreWebView2AcceleratorKeyPressedEventHandler* handler, EventRegistrationToken* token);
  /* 20 */ WV2_METHOD(remove_AcceleratorKeyPressed, ICoreWebView2Controller*, EventRegistrationToken token);
  /* 21 */ WV2_METHOD(get_ParentWindow, ICoreWebView2Controller*, HWND* parentWindow);
  /* 22 */ WV2_METHOD(put_ParentWindow, ICoreWebView2Controller*, HWND parentWindow);
  /* 23 */ WV2_METHOD(NotifyParentWindowPositionChanged, ICoreWebView2Controller*);
  /* 24 */ WV2_METHOD(Close, ICoreWebView2Controller*);
  /* 25 */ WV2_METHOD(get_CoreWebView2, ICoreWebView2Controller*, ICoreWebView2** coreWebView2);
};
struct ICoreWebView2Controller {
  const ICoreWebView2ControllerVtbl* lpVtbl;
};
// The getter and setter of a property are neighbours, here slots 5 and 6. A shift by one would
// therefore call the getter with a rectangle where it expects an address, which is why setters are
// checked too.
WV2_SLOT(ICoreWebView2ControllerVtbl, put_Bounds, 6);
WV2_SLOT(ICoreWebView2ControllerVtbl, MoveFocus, 12);
WV2_SLOT(ICoreWebView2ControllerVtbl, add_AcceleratorKeyPressed, 19);
WV2_SLOT(ICoreWebView2ControllerVtbl, NotifyParentWindowPositionChanged, 23);
// Close and Release are different steps: Close shuts the web view down, while each reference the
// program holds still needs its Release.
WV2_SLOT(ICoreWebView2ControllerVtbl, Close, 24);
// The last member of the table, so this check together with the count of 26 pins both its position
// and the table's end.
WV2_SLOT(ICoreWebView2ControllerVtbl, get_CoreWebView2, 25);
WV2_SLOT_COUNT(ICoreWebView2ControllerVtbl, 26);

// ---- ICoreWebView2 {76ECEACB-0462-4D94-AC83-423A6793775E}, 61 slots
inline constexpr IID IID_ICoreWebView2 = {
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
// Makes two slots, add then remove, by pasting the event's name onto both prefixes. The token
// written by add is the value to hand to the matching remove, so it must be kept for as long as
// the handler may need to be taken off.
#define WV2_EVENT_PAIR(name, Handler)                                                      \
  WV2_METHOD(add_##name, ICoreWebView2*, Handler* handler, EventRegistrationToken* token); \
  WV2_METHOD(remove_##name, ICoreWebView2*, EventRegistrationToken token)
// Sixteen event pairs fill 32 slots and 26 single methods fill the rest: 32 + 26 = 58, and with
// IUnknown's three that makes 61. When editing, keep the slot number in front of a member in step
// with its place, since a pair moves all that follows by two.
struct ICoreWebView2Vtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2);
  /* 3 */ WV2_METHOD(get_Settings, ICoreWebView2*, ICoreWebView2Settings** settings);
  /* 4 */ WV2_METHOD(get_Source, ICoreWebView2*, LPWSTR* uri);
  /* 5 */ WV2_METHOD(Navigate, ICoreWebView2*, LPCWSTR uri);
  /* 6 */ WV2_METHOD(NavigateToString, ICoreWebView2*, LPCWSTR htmlContent);
  /* 7, 8 */ WV2_EVENT_PAIR(NavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  /* 9, 10 */ WV2_EVENT_PAIR(ContentLoading, ICoreWebView2ContentLoadingEventHandler);
  /* 11, 12 */ WV2_EVENT_PAIR(SourceChanged, ICoreWebView2SourceChangedEventHandler);
  /* 13, 14 */ WV2_EVENT_PAIR(HistoryChanged, ICoreWebView2HistoryChangedEventHandler);
  /* 15, 16 */ WV2_EVENT_PAIR(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  /* 17, 18 */ WV2_EVENT_PAIR(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler);
  /* 19, 20 */ WV2_EVENT_PAIR(FrameNavigationCompleted, ICoreWebView2NavigationCompletedEventHandler);
  /* 21, 22 */ WV2_EVENT_PAIR(ScriptDialogOpening, ICoreWebView2ScriptDialogOpeningEventHandler);
  /* 23, 24 */ WV2_EVENT_PAIR(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler);
  /* 25, 26 */ WV2_EVENT_PAIR(ProcessFailed, ICoreWebView2ProcessFailedEventHandler);
  /* 27 */ WV2_METHOD(AddScriptToExecuteOnDocumentCreated, ICoreWebView2*, LPCWSTR javaScript,
                      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler);
  /* 28 */ WV2_METHOD(RemoveScriptToExecuteOnDocumentCreated, ICoreWebView2*, LPCWSTR id);
  /* 29 */ WV2_METHOD(ExecuteScript, ICoreWebView2*, LPCWSTR javaScript,
                      ICoreWebView2ExecuteScriptCompletedHandler* handler);
  /* 30 */ WV2_METHOD(CapturePreview, ICoreWebView2*, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT imageFormat,
                      IStream* imageStream, ICoreWebView2CapturePreviewCompletedHandler* handler);
  /* 31 */ WV2_METHOD(Reload, ICoreWebView2*);
  /* 32 */ WV2_METHOD(PostWebMessageAsJson, ICoreWebView2*, LPCWSTR webMessageAsJson);
  /* 33 */ WV2_METHOD(PostWebMessageAsString, ICoreWebView2*, LPCWSTR webMessageAsString);
  /* 34, 35 */ WV2_EVENT_PAIR(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler);
  /* 36 */ WV2_METHOD(CallDevToolsProtocolMethod, ICoreWebView2*, LPCWSTR methodName,
                      LPCWSTR parametersAsJson,
                      ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler);
  /* 37 */ WV2_METHOD(get_BrowserProcessId, ICoreWebView2*, UINT32* value);
  /* 38 */ WV2_METHOD(get_CanGoBack, ICoreWebView2*, BOOL* canGoBack);
  /* 39 */ WV2_METHOD(get_CanGoForward, ICoreWebView2*, BOOL* canGoForward);
  /* 40 */ WV2_METHOD(GoBack, ICoreWebView2*);
  /* 41 */ WV2_METHOD(GoForward, ICoreWebView2*);
  /* 42 */ WV2_METHOD(GetDevToolsProtocolEventReceiver, ICoreWebView2*, LPCWSTR eventName,
                      ICoreWebView2DevToolsProtocolEventReceiver** receiver);
  /* 43 */ WV2_METHOD(Stop, ICoreWebView2*);
  /* 44, 45 */ WV2_EVENT_PAIR(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler);
  /* 46, 47 */ WV2_EVENT_PAIR(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler);
  /* 48 */ WV2_METHOD(get_DocumentTitle, ICoreWebView2*, LPWSTR* title);
  /* 49 */ WV2_METHOD(AddHostObjectToScript, ICoreWebView2*, LPCWSTR name, VARIANT* object);
  /* 50 */ WV2_METHOD(RemoveHostObjectFromScript, ICoreWebView2*, LPCWSTR name);
  /* 51 */ WV2_METHOD(OpenDevToolsWindow, ICoreWebView2*);
  /* 52, 53 */ WV2_EVENT_PAIR(ContainsFullScreenElementChanged,
                              ICoreWebView2ContainsFullScreenElementChangedEventHandler);
  /* 54 */ WV2_METHOD(get_ContainsFullScreenElement, ICoreWebView2*, BOOL* containsFullScreenElement);
  /* 55, 56 */ WV2_EVENT_PAIR(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler);
  /* 57 */ WV2_METHOD(AddWebResourceRequestedFilter, ICoreWebView2*, LPCWSTR uri,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext);
  /* 58 */ WV2_METHOD(RemoveWebResourceRequestedFilter, ICoreWebView2*, LPCWSTR uri,
                      COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext);
  /* 59, 60 */ WV2_EVENT_PAIR(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler);
};
#undef WV2_EVENT_PAIR
// Slots added by later versions are not reachable through this type, even when the object behind
// it has them; the program asks for ICoreWebView2_8 or ICoreWebView2_19 instead.
struct ICoreWebView2 {
  const ICoreWebView2Vtbl* lpVtbl;
};
WV2_SLOT(ICoreWebView2Vtbl, get_Settings, 3);
WV2_SLOT(ICoreWebView2Vtbl, get_Source, 4);
WV2_SLOT(ICoreWebView2Vtbl, Navigate, 5);
// Slots 7 and 9 for two successive events confirm that a pair takes two places; the remove
// function of the first sits at 8 between them.
WV2_SLOT(ICoreWebView2Vtbl, add_NavigationStarting, 7);
WV2_SLOT(ICoreWebView2Vtbl, add_ContentLoading, 9);
// Four pairs start at slot 7 (NavigationStarting, ContentLoading, SourceChanged, HistoryChanged),
// so this one begins at 7 + 4 * 2 = 15.
WV2_SLOT(ICoreWebView2Vtbl, add_NavigationCompleted, 15);
// Three more pairs lie between NavigationCompleted at 15 and this one: 17, 19 and 21, which puts
// the add function at 23 and its remove at 24.
WV2_SLOT(ICoreWebView2Vtbl, add_PermissionRequested, 23);
WV2_SLOT(ICoreWebView2Vtbl, add_ProcessFailed, 25);
// The id that the next slot needs does not come back from this call; it arrives later at the
// completion handler. Removing a script therefore has to wait until that handler has run.
WV2_SLOT(ICoreWebView2Vtbl, AddScriptToExecuteOnDocumentCreated, 27);
WV2_SLOT(ICoreWebView2Vtbl, RemoveScriptToExecuteOnDocumentCreated, 28);
WV2_SLOT(ICoreWebView2Vtbl, ExecuteScript, 29);
// The outgoing half of the message channel between program and page; the incoming half is the
// WebMessageReceived event in the next slot.
WV2_SLOT(ICoreWebView2Vtbl, PostWebMessageAsString, 33);
WV2_SLOT(ICoreWebView2Vtbl, add_WebMessageReceived, 34);
// The event goes together with the filters at slots 57 and 58: a handler added here hears about
// requests that match a filter set with AddWebResourceRequestedFilter.
WV2_SLOT(ICoreWebView2Vtbl, add_WebResourceRequested, 55);
// The last slot, checked on the remove side because that is the end of the pair. The tables of
// later versions count on it, as their own members start at 61.
WV2_SLOT(ICoreWebView2Vtbl, remove_WindowCloseRequested, 60);
WV2_SLOT_COUNT(ICoreWebView2Vtbl, 61);

// ---- ICoreWebView2_8 {E9632730-6E1E-43AB-B7B8-7B2C9E62E094}, 88 slots: audio
// Each numbered version extends the one before, so the table continues
// ICoreWebView2's slots. Asked for with QueryInterface: a runtime older than
// about version 101 answers E_NOINTERFACE.
inline constexpr IID IID_ICoreWebView2_8 = {
    0xE9632730, 0x6E1E, 0x43AB, {0xB7, 0xB8, 0x7B, 0x2C, 0x9E, 0x62, 0xE0, 0x94}};
// Adds up as 3 IUnknown slots, 58 of ICoreWebView2, 20 of the versions between and 7 for audio:
// 88. The placeholders are data pointers, so they take the same room as functions but cannot be
// called by mistake.
struct ICoreWebView2_8Vtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2_8);
  // ICoreWebView2's own slots: the object is the web view, so the program
  // calls them through its ICoreWebView2 pointer.
  /* 3..60 */ WV2_OPAQUE_SLOTS(3, 60);
  // The members of ICoreWebView2_2 to _7, in order: WebResourceResponseReceived
  // (add, remove), NavigateWithWebResourceRequest, DOMContentLoaded (add,
  // remove), get_CookieManager, get_Environment, TrySuspend, Resume,
  // get_IsSuspended, Set/ClearVirtualHostNameToFolderMapping, FrameCreated
  // (add, remove), DownloadStarting (add, remove), ClientCertificateRequested
  // (add, remove), OpenTaskManagerWindow, PrintToPdf.
  /* 61..80 */ WV2_OPAQUE_SLOTS(61, 80);
  /* 81 */ WV2_METHOD(add_IsMutedChanged, ICoreWebView2_8*, ICoreWebView2IsMutedChangedEventHandler* handler,
                      EventRegistrationToken* token);
  /* 82 */ WV2_METHOD(remove_IsMutedChanged, ICoreWebView2_8*, EventRegistrationToken token);
  /* 83 */ WV2_METHOD(get_IsMuted, ICoreWebView2_8*, BOOL* isMuted);
  /* 84 */ WV2_METHOD(put_IsMuted, ICoreWebView2_8*, BOOL isMuted);
  /* 85 */ WV2_METHOD(add_IsDocumentPlayingAudioChanged, ICoreWebView2_8*,
                      ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* handler,
                      EventRegistrationToken* token);
  /* 86 */ WV2_METHOD(remove_IsDocumentPlayingAudioChanged, ICoreWebView2_8*, EventRegistrationToken token);
  /* 87 */ WV2_METHOD(get_IsDocumentPlayingAudio, ICoreWebView2_8*, BOOL* isDocumentPlayingAudio);
};
// A pointer of this type comes from a successful QueryInterface with IID_ICoreWebView2_8. Casting
// an ICoreWebView2 pointer instead would compile, but on an older runtime slot 81 would then be
// read beyond the end of the table.
struct ICoreWebView2_8 {
  const ICoreWebView2_8Vtbl* lpVtbl;
};
// The member name is pasted together from the macro's two arguments, and the array holds 60 - 3 +
// 1 = 58 pointers. Changing a bound therefore also renames the member, and this line has to
// follow.
WV2_SLOT(ICoreWebView2_8Vtbl, slots3to60, 3);
// Starts right after the 58 placeholders (3 + 58 = 61) and spans 80 - 61 + 1 = 20 slots, which
// leads to the first audio slot at 81.
WV2_SLOT(ICoreWebView2_8Vtbl, slots61to80, 61);
// The first real member after the placeholders, so an error in either block's bounds shows here.
// The checks below cover the remaining audio slots one by one.
WV2_SLOT(ICoreWebView2_8Vtbl, add_IsMutedChanged, 81);
WV2_SLOT(ICoreWebView2_8Vtbl, remove_IsMutedChanged, 82);
// The getter is how a mute handler learns the new state, because the event's arguments do not
// carry it.
WV2_SLOT(ICoreWebView2_8Vtbl, get_IsMuted, 83);
WV2_SLOT(ICoreWebView2_8Vtbl, put_IsMuted, 84);
WV2_SLOT(ICoreWebView2_8Vtbl, add_IsDocumentPlayingAudioChanged, 85);
WV2_SLOT(ICoreWebView2_8Vtbl, remove_IsDocumentPlayingAudioChanged, 86);
WV2_SLOT(ICoreWebView2_8Vtbl, get_IsDocumentPlayingAudio, 87);
// In a 64-bit build this is 88 * 8 = 704 bytes.
WV2_SLOT_COUNT(ICoreWebView2_8Vtbl, 88);

// ---- ICoreWebView2_19 {6921F954-79B0-437F-A997-C85811897C68}, 121 slots: memory target
// About version 114 on; older runtimes answer E_NOINTERFACE.
inline constexpr IID IID_ICoreWebView2_19 = {
    0x6921F954, 0x79B0, 0x437F, {0xA9, 0x97, 0xC8, 0x58, 0x11, 0x89, 0x7C, 0x68}};
// Adds up as 3 IUnknown slots, 85 placeholders for 3 to 87, 31 for 88 to 118 and the two members
// in use: 121.
struct ICoreWebView2_19Vtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2_19);
  // ICoreWebView2's and ICoreWebView2_8's slots (the program calls them
  // through those pointers), then the members of ICoreWebView2_9 to _18
  // (download dialog, basic authentication, context menu, status bar,
  // profile, certificate errors, favicon, print, shared buffer, external URI
  // schemes).
  /* 3..87 */ WV2_OPAQUE_SLOTS(3, 87);
  /* 88..118 */ WV2_OPAQUE_SLOTS(88, 118);
  /* 119 */ WV2_METHOD(get_MemoryUsageTargetLevel, ICoreWebView2_19*,
                       COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* level);
  /* 120 */ WV2_METHOD(put_MemoryUsageTargetLevel, ICoreWebView2_19*,
                       COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level);
};
// Queried separately from ICoreWebView2_8, since a runtime may know version 8 and not this one. A
// refusal here should leave the audio functions usable.
struct ICoreWebView2_19 {
  const ICoreWebView2_19Vtbl* lpVtbl;
};
// This block ends at 87, the last slot of ICoreWebView2_8, so the second block begins exactly
// where that version's table stops.
WV2_SLOT(ICoreWebView2_19Vtbl, slots3to87, 3);
// From 88 the 31 placeholders reach 88 + 31 = 119, the getter's slot. A wrong upper bound would
// show in the checks that follow.
WV2_SLOT(ICoreWebView2_19Vtbl, slots88to118, 88);
WV2_SLOT(ICoreWebView2_19Vtbl, get_MemoryUsageTargetLevel, 119);
WV2_SLOT(ICoreWebView2_19Vtbl, put_MemoryUsageTargetLevel, 120);
// The table goes no further than the last member used; an object of a newer version has more
// slots, which this declaration simply does not name.
WV2_SLOT_COUNT(ICoreWebView2_19Vtbl, 121);

// ---- ICoreWebView2Settings {E562E4F0-D7FA-43AC-8D71-C05150499F00}, 21 slots
inline constexpr IID IID_ICoreWebView2Settings = {
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
// The getter comes first and takes a BOOL* to fill; the setter follows and takes the BOOL itself.
// BOOL is a 4-byte integer, so a C++ bool variable must not be handed to the getter by address.
#define WV2_BOOL_PROPERTY(name)                                \
  WV2_METHOD(get_##name, ICoreWebView2Settings*, BOOL* value); \
  WV2_METHOD(put_##name, ICoreWebView2Settings*, BOOL value)
// Nine properties of two slots each, plus IUnknown's three, make 21. The k-th property, counted
// from 0, has its getter at 3 + 2k and its setter at 4 + 2k.
struct ICoreWebView2SettingsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2Settings);
  /* 3, 4 */ WV2_BOOL_PROPERTY(IsScriptEnabled);
  /* 5, 6 */ WV2_BOOL_PROPERTY(IsWebMessageEnabled);
  /* 7, 8 */ WV2_BOOL_PROPERTY(AreDefaultScriptDialogsEnabled);
  /* 9, 10 */ WV2_BOOL_PROPERTY(IsStatusBarEnabled);
  /* 11, 12 */ WV2_BOOL_PROPERTY(AreDevToolsEnabled);
  /* 13, 14 */ WV2_BOOL_PROPERTY(AreDefaultContextMenusEnabled);
  /* 15, 16 */ WV2_BOOL_PROPERTY(AreHostObjectsAllowed);
  /* 17, 18 */ WV2_BOOL_PROPERTY(IsZoomControlEnabled);
  /* 19, 20 */ WV2_BOOL_PROPERTY(IsBuiltInErrorPageEnabled);
};
#undef WV2_BOOL_PROPERTY
// Obtained from ICoreWebView2's get_Settings, which hands over a reference to release. Settings
// added by later versions of the interface would need their own id and table.
struct ICoreWebView2Settings {
  const ICoreWebView2SettingsVtbl* lpVtbl;
};
// Property 4 counted from 0: the getter is at 3 + 2 * 4 = 11, the setter at 12.
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDevToolsEnabled, 12);
// One property further on, with the getter at 13 and the setter at 14. Checking setters pins the
// order inside the pair as well, since a swapped macro would put them on odd slots.
WV2_SLOT(ICoreWebView2SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
WV2_SLOT_COUNT(ICoreWebView2SettingsVtbl, 21);

// ---- ICoreWebView2WebMessageReceivedEventArgs {0F99A40C-E962-4207-9E92-E3D542EFF849}, 6 slots
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventArgs = {
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
// The three getters return texts that the caller frees. TryGetWebMessageAsString can fail while
// get_WebMessageAsJson succeeds, namely when the page posted something other than a string, so its
// HRESULT has to be looked at before the text is used.
struct ICoreWebView2WebMessageReceivedEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2WebMessageReceivedEventArgs);
  /* 3 */ WV2_METHOD(get_Source, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* source);
  /* 4 */ WV2_METHOD(get_WebMessageAsJson, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* json);
  /* 5 */ WV2_METHOD(TryGetWebMessageAsString, ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* text);
};
// Lent to the handler for the duration of Invoke. Read what is needed during the call, or take a
// reference to keep the object longer.
struct ICoreWebView2WebMessageReceivedEventArgs {
  const ICoreWebView2WebMessageReceivedEventArgsVtbl* lpVtbl;
};
WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, get_Source, 3);
// Shares its signature with slots 3 and 4, so a wrong position would not fail visibly: it would
// return the sender's address or the JSON form in place of the text.
WV2_SLOT(ICoreWebView2WebMessageReceivedEventArgsVtbl, TryGetWebMessageAsString, 5);
WV2_SLOT_COUNT(ICoreWebView2WebMessageReceivedEventArgsVtbl, 6);

// ---- ICoreWebView2PermissionRequestedEventArgs {973AE2EF-FF18-4894-8FB2-3C758F046810}, 9 slots
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventArgs = {
    0x973AE2EF, 0xFF18, 0x4894, {0x8F, 0xB2, 0x3C, 0x75, 0x8F, 0x04, 0x68, 0x10}};
// The arguments are also the reply: a handler reads the kind and the address, then writes its
// decision with put_State. The decision counts when Invoke returns, unless GetDeferral was called
// to postpone it.
struct ICoreWebView2PermissionRequestedEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2PermissionRequestedEventArgs);
  /* 3 */ WV2_METHOD(get_Uri, ICoreWebView2PermissionRequestedEventArgs*, LPWSTR* uri);
  /* 4 */ WV2_METHOD(get_PermissionKind, ICoreWebView2PermissionRequestedEventArgs*,
                     COREWEBVIEW2_PERMISSION_KIND* kind);
  /* 5 */ WV2_METHOD(get_IsUserInitiated, ICoreWebView2PermissionRequestedEventArgs*, BOOL* isUserInitiated);
  /* 6 */ WV2_METHOD(get_State, ICoreWebView2PermissionRequestedEventArgs*,
                     COREWEBVIEW2_PERMISSION_STATE* state);
  /* 7 */ WV2_METHOD(put_State, ICoreWebView2PermissionRequestedEventArgs*,
                     COREWEBVIEW2_PERMISSION_STATE state);
  /* 8 */ WV2_METHOD(GetDeferral, ICoreWebView2PermissionRequestedEventArgs*,
                     ICoreWebView2Deferral** deferral);
};
struct ICoreWebView2PermissionRequestedEventArgs {
  const ICoreWebView2PermissionRequestedEventArgsVtbl* lpVtbl;
};
// Slot 7, straight after get_State. The two differ just in pointer against value, and a call to
// the wrong one would treat the small state number as an address.
WV2_SLOT(ICoreWebView2PermissionRequestedEventArgsVtbl, put_State, 7);
WV2_SLOT_COUNT(ICoreWebView2PermissionRequestedEventArgsVtbl, 9);

// ---- ICoreWebView2NavigationCompletedEventArgs {30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}, 6 slots
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventArgs = {
    0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
// Reports how a navigation ended. get_WebErrorStatus explains a failure, and get_NavigationId
// gives a number to match against the earlier NavigationStarting and ContentLoading events.
struct ICoreWebView2NavigationCompletedEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2NavigationCompletedEventArgs);
  /* 3 */ WV2_METHOD(get_IsSuccess, ICoreWebView2NavigationCompletedEventArgs*, BOOL* isSuccess);
  /* 4 */ WV2_METHOD(get_WebErrorStatus, ICoreWebView2NavigationCompletedEventArgs*,
                     COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus);
  /* 5 */ WV2_METHOD(get_NavigationId, ICoreWebView2NavigationCompletedEventArgs*, UINT64* navigationId);
};
struct ICoreWebView2NavigationCompletedEventArgs {
  const ICoreWebView2NavigationCompletedEventArgsVtbl* lpVtbl;
};
WV2_SLOT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_IsSuccess, 3);
WV2_SLOT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_WebErrorStatus, 4);
// The same getter name sits at different slots in the three navigation argument types: 5 here, 9
// for starting and 4 for content loading. The types must not be cast into each other for the sake
// of a shared reader.
WV2_SLOT(ICoreWebView2NavigationCompletedEventArgsVtbl, get_NavigationId, 5);
WV2_SLOT_COUNT(ICoreWebView2NavigationCompletedEventArgsVtbl, 6);

// ---- ICoreWebView2NavigationStartingEventArgs {5B495469-E119-438A-9B18-7604F25F2E49}, 10 slots
inline constexpr IID IID_ICoreWebView2NavigationStartingEventArgs = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
// A redirect raises the event again with the same navigation id and get_IsRedirected set, so a
// handler that counts navigations should go by the id. put_Cancel takes effect if set before
// Invoke returns.
struct ICoreWebView2NavigationStartingEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2NavigationStartingEventArgs);
  /* 3 */ WV2_METHOD(get_Uri, ICoreWebView2NavigationStartingEventArgs*, LPWSTR* uri);
  /* 4 */ WV2_METHOD(get_IsUserInitiated, ICoreWebView2NavigationStartingEventArgs*, BOOL* isUserInitiated);
  /* 5 */ WV2_METHOD(get_IsRedirected, ICoreWebView2NavigationStartingEventArgs*, BOOL* isRedirected);
  /* 6 */ WV2_METHOD(get_RequestHeaders, ICoreWebView2NavigationStartingEventArgs*,
                     ICoreWebView2HttpRequestHeaders** requestHeaders);
  /* 7 */ WV2_METHOD(get_Cancel, ICoreWebView2NavigationStartingEventArgs*, BOOL* cancel);
  /* 8 */ WV2_METHOD(put_Cancel, ICoreWebView2NavigationStartingEventArgs*, BOOL cancel);
  /* 9 */ WV2_METHOD(get_NavigationId, ICoreWebView2NavigationStartingEventArgs*, UINT64* navigationId);
};
struct ICoreWebView2NavigationStartingEventArgs {
  const ICoreWebView2NavigationStartingEventArgsVtbl* lpVtbl;
};
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_Uri, 3);
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_IsRedirected, 5);
// The last slot: seven members after IUnknown's three run from 3 to 9, which gives the count of
// 10.
WV2_SLOT(ICoreWebView2NavigationStartingEventArgsVtbl, get_NavigationId, 9);
WV2_SLOT_COUNT(ICoreWebView2NavigationStartingEventArgsVtbl, 10);

// ---- ICoreWebView2ContentLoadingEventArgs {0C8A1275-9B6B-4901-87AD-70DF25BAFA6E}, 5 slots
// (the id is sure; the slot order is the less certain fact of this block)
inline constexpr IID IID_ICoreWebView2ContentLoadingEventArgs = {
    0x0C8A1275, 0x9B6B, 0x4901, {0x87, 0xAD, 0x70, 0xDF, 0x25, 0xBA, 0xFA, 0x6E}};
// Comes between the starting and completed events of a navigation; the id ties it to them, and
// get_IsErrorPage tells the runtime's own error page from the requested content.
struct ICoreWebView2ContentLoadingEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2ContentLoadingEventArgs);
  /* 3 */ WV2_METHOD(get_IsErrorPage, ICoreWebView2ContentLoadingEventArgs*, BOOL* isErrorPage);
  /* 4 */ WV2_METHOD(get_NavigationId, ICoreWebView2ContentLoadingEventArgs*, UINT64* navigationId);
};
struct ICoreWebView2ContentLoadingEventArgs {
  const ICoreWebView2ContentLoadingEventArgsVtbl* lpVtbl;
};
// These checks hold the declaration to the order written above. They cannot confirm that the
// runtime uses the same order, so both HRESULTs and the values read deserve attention if this
// event misbehaves.
WV2_SLOT(ICoreWebView2ContentLoadingEventArgsVtbl, get_IsErrorPage, 3);
WV2_SLOT(ICoreWebView2ContentLoadingEventArgsVtbl, get_NavigationId, 4);
WV2_SLOT_COUNT(ICoreWebView2ContentLoadingEventArgsVtbl, 5);

// ---- ICoreWebView2ProcessFailedEventArgs {8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}, 4 slots
inline constexpr IID IID_ICoreWebView2ProcessFailedEventArgs = {
    0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
// Carries the kind of failure and nothing more in this first version. The kind matters because the
// loss of the browser process ends the web view, whereas other kinds can leave it usable.
struct ICoreWebView2ProcessFailedEventArgsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2ProcessFailedEventArgs);
  /* 3 */ WV2_METHOD(get_ProcessFailedKind, ICoreWebView2ProcessFailedEventArgs*,
                     COREWEBVIEW2_PROCESS_FAILED_KIND* kind);
};
struct ICoreWebView2ProcessFailedEventArgs {
  const ICoreWebView2ProcessFailedEventArgsVtbl* lpVtbl;
};
// With a single member, the position check and the count of 4 together describe the whole table.
WV2_SLOT(ICoreWebView2ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);
WV2_SLOT_COUNT(ICoreWebView2ProcessFailedEventArgsVtbl, 4);

// ---- ICoreWebView2EnvironmentOptions {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}, 11 slots
// Implemented by the program (options object), read by the runtime.
inline constexpr IID IID_ICoreWebView2EnvironmentOptions = {
    0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
// Three texts share this shape: the getter returns a fresh allocation that the runtime frees, and
// the setter receives a text borrowed for the call, hence LPWSTR* against LPCWSTR.
#define WV2_TEXT_PROPERTY(name)                                            \
  WV2_METHOD(get_##name, ICoreWebView2EnvironmentOptions*, LPWSTR* value); \
  WV2_METHOD(put_##name, ICoreWebView2EnvironmentOptions*, LPCWSTR value)
struct ICoreWebView2EnvironmentOptionsVtbl {
  WV2_IUNKNOWN_SLOTS(ICoreWebView2EnvironmentOptions);
  /* 3, 4 */ WV2_TEXT_PROPERTY(AdditionalBrowserArguments);
  /* 5, 6 */ WV2_TEXT_PROPERTY(Language);
  /* 7, 8 */ WV2_TEXT_PROPERTY(TargetCompatibleBrowserVersion);
  /* 9 */ WV2_METHOD(get_AllowSingleSignOnUsingOSPrimaryAccount, ICoreWebView2EnvironmentOptions*,
                     BOOL* allow);
  /* 10 */ WV2_METHOD(put_AllowSingleSignOnUsingOSPrimaryAccount, ICoreWebView2EnvironmentOptions*,
                      BOOL allow);
};
#undef WV2_TEXT_PROPERTY
// An object passed off as this type must begin with the table pointer. ComObjectCore arranges that
// by keeping it as its first member and having no virtual functions.
struct ICoreWebView2EnvironmentOptions {
  const ICoreWebView2EnvironmentOptionsVtbl* lpVtbl;
};
// The runtime reads the browser switches through this slot, so it is the one that
// createEnvironmentOptions exists to serve.
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
// Three text pairs occupy 3 to 8, so the flag's getter falls on 9 and its setter on 10, the last
// slot.
WV2_SLOT(ICoreWebView2EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
WV2_SLOT_COUNT(ICoreWebView2EnvironmentOptionsVtbl, 11);

// ---- Handlers the program implements: IUnknown plus Invoke at slot 3.
#define WV2_HANDLER(Handler, ...)                      \
  struct Handler##Vtbl {                               \
    WV2_IUNKNOWN_SLOTS(Handler);                       \
    /* 3 */ WV2_METHOD(Invoke, Handler*, __VA_ARGS__); \
  };                                                   \
  struct Handler {                                     \
    const Handler##Vtbl* lpVtbl;                       \
  };                                                   \
  WV2_SLOT(Handler##Vtbl, Invoke, 3);                  \
  WV2_SLOT_COUNT(Handler##Vtbl, 4)

// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// One use defines the table, the object struct and both layout checks. Invoke receives errorCode
// as an argument, separate from the HRESULT it returns itself, and the code should be examined
// before result is used. HandlerCallback derives the table type from the lpVtbl member generated
// here.
WV2_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT errorCode,
            ICoreWebView2Environment* result);
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
// The controller is borrowed for the call. To keep it, the handler must add a reference, as
// ComRef::borrow does; wrapping the raw pointer in a ComRef directly would release a reference the
// program never owned.
WV2_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT errorCode,
            ICoreWebView2Controller* result);
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
// The sender is the web view that received the message. Event handlers have no error code in
// front, unlike the completion handlers above.
WV2_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2* sender,
            ICoreWebView2WebMessageReceivedEventArgs* args);
// {15E1C6A3-C72A-4DF3-91D7-D097FBEC6BFD}
inline constexpr IID IID_ICoreWebView2PermissionRequestedEventHandler = {
    0x15E1C6A3, 0xC72A, 0x4DF3, {0x91, 0xD7, 0xD0, 0x97, 0xFB, 0xEC, 0x6B, 0xFD}};
// The answer goes back through args, not through Invoke's return value.
WV2_HANDLER(ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2* sender,
            ICoreWebView2PermissionRequestedEventArgs* args);
// {B29C7E28-FA79-41A8-8E44-65811C76DCB2}; the sender is the controller.
inline constexpr IID IID_ICoreWebView2AcceleratorKeyPressedEventHandler = {
    0xB29C7E28, 0xFA79, 0x41A8, {0x8E, 0x44, 0x65, 0x81, 0x1C, 0x76, 0xDC, 0xB2}};
// As the event belongs to ICoreWebView2Controller, a callback written for a web view sender does
// not fit this handler's Invoke.
WV2_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller* sender,
            ICoreWebView2AcceleratorKeyPressedEventArgs* args);
// {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
inline constexpr IID IID_ICoreWebView2NavigationCompletedEventHandler = {
    0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
// Serves two events of ICoreWebView2: NavigationCompleted at slot 15 and FrameNavigationCompleted
// at 19 take the same handler type, so one object can be registered for either.
WV2_HANDLER(ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2* sender,
            ICoreWebView2NavigationCompletedEventArgs* args);
// {AB00B74C-15F1-4646-80E8-E76341D25D71}
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
// The argument type has no body in this header, so an implementation can receive args but not call
// into it until its table is declared.
WV2_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2* sender,
            ICoreWebView2WebResourceRequestedEventArgs* args);
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
// Also accepted by FrameNavigationStarting at slot 17; which event a handler hears depends on the
// add function it was given to.
WV2_HANDLER(ICoreWebView2NavigationStartingEventHandler, ICoreWebView2* sender,
            ICoreWebView2NavigationStartingEventArgs* args);
// {364471E7-F2BE-4910-BDBA-D72077D51C4B}
inline constexpr IID IID_ICoreWebView2ContentLoadingEventHandler = {
    0x364471E7, 0xF2BE, 0x4910, {0xBD, 0xBA, 0xD7, 0x20, 0x77, 0xD5, 0x1C, 0x4B}};
// The id above names the handler. It is a different one from the id of the arguments, and
// QueryInterface on the handler object must answer this one.
WV2_HANDLER(ICoreWebView2ContentLoadingEventHandler, ICoreWebView2* sender,
            ICoreWebView2ContentLoadingEventArgs* args);
// {79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}
inline constexpr IID IID_ICoreWebView2ProcessFailedEventHandler = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
// Registered through add_ProcessFailed, slot 25 of ICoreWebView2; the kind is read from args at
// its slot 3.
WV2_HANDLER(ICoreWebView2ProcessFailedEventHandler, ICoreWebView2* sender,
            ICoreWebView2ProcessFailedEventArgs* args);

// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}; `id` names the added script for
// RemoveScriptToExecuteOnDocumentCreated (borrowed: copy it).
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
// A completion handler whose second argument is a text rather than an interface pointer, so there
// is nothing to AddRef: keeping the id means copying its characters.
WV2_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT errorCode, LPCWSTR id);

// {57D90347-CD0E-4952-A4A2-7483A2756F08}; the arguments carry nothing: read get_IsMuted.
inline constexpr IID IID_ICoreWebView2IsMutedChangedEventHandler = {
    0x57D90347, 0xCD0E, 0x4952, {0xA4, 0xA2, 0x74, 0x83, 0xA2, 0x75, 0x6F, 0x08}};
// The sender is typed as plain ICoreWebView2 although the event was added through ICoreWebView2_8.
// Reading the state needs the version 8 pointer, either kept from registration or queried again
// from the sender.
WV2_HANDLER(ICoreWebView2IsMutedChangedEventHandler, ICoreWebView2* sender, IUnknown* args);
// {5DEF109A-2F4B-49FA-B7F6-11C39E513328}; read get_IsDocumentPlayingAudio.
inline constexpr IID IID_ICoreWebView2IsDocumentPlayingAudioChangedEventHandler = {
    0x5DEF109A, 0x2F4B, 0x49FA, {0xB7, 0xF6, 0x11, 0xC3, 0x9E, 0x51, 0x33, 0x28}};
// Has the same Invoke parameters as the mute handler, so the compiler cannot tell a wrong pairing
// of callback and id; the id given to ComCallback's create must be the one declared just above.
WV2_HANDLER(ICoreWebView2IsDocumentPlayingAudioChangedEventHandler, ICoreWebView2* sender, IUnknown* args);

// {F9A2976E-D34E-44FC-ADEE-81B6B57CA914}; the arguments carry nothing the
// program reads.
inline constexpr IID IID_ICoreWebView2NewBrowserVersionAvailableEventHandler = {
    0xF9A2976E, 0xD34E, 0x44FC, {0xAD, 0xEE, 0x81, 0xB6, 0xB5, 0x7C, 0xA9, 0x14}};
// The sender is the environment, because the event is registered there, at slot 6, and not on a
// web view.
WV2_HANDLER(ICoreWebView2NewBrowserVersionAvailableEventHandler, ICoreWebView2Environment* sender,
            IUnknown* args);

#undef WV2_HANDLER

// ---- The runtime DLL's export that the loader calls (loader facts, 4.4):
// (1, runtime kind, user-data folder or null, options or null, handler); the
// runtime kinds are player::RuntimeKind (window/portable/runtime_search.h).
inline constexpr const char* kCreateEnvironmentExport = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateEnvironmentFunction = HRESULT(STDMETHODCALLTYPE*)(
    BOOL unknownFlag, int runtimeKind, LPCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace webview2
