#pragma once
// The few platform types the WebView2 declarations use. On Windows they are
// the system's own; elsewhere (the host build that checks the slot table)
// they are stand-ins of the same size, so offsets and sizes come out equal.
#ifdef _WIN32
#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#else
#include <cstdint>

#define STDMETHODCALLTYPE

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef uint32_t UINT;
typedef int32_t INT;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef struct HWND__* HWND;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef const IID& REFIID;

struct RECT {
  int32_t left, top, right, bottom;
};

struct EventRegistrationToken {
  int64_t value;
};

struct IStream;
struct IUnknown;
struct tagVARIANT;
typedef tagVARIANT VARIANT;
#endif
