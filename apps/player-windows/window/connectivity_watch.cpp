#include "window/connectivity_watch.h"

#include "base/debugger_report.h"
#include "base/system_library.h"

namespace player {
namespace {

// iphlpapi's own declarations need the whole socket headers; these are the
// two procedures' signatures (netioapi.h), with the row left opaque.
using InterfaceChanged = void(WINAPI*)(void* context, void* row, int notificationType);
constexpr USHORT kAnyAddressFamily = 0;  // AF_UNSPEC: IPv4 and IPv6

inline constexpr system::SystemProcedure<system::SystemDll::iphlpapi, "NotifyIpInterfaceChange",
                                         DWORD WINAPI(USHORT, InterfaceChanged, void*, BOOLEAN, HANDLE*)>
    notifyIpInterfaceChange;
inline constexpr system::SystemProcedure<system::SystemDll::iphlpapi, "CancelMibChangeNotify2",
                                         DWORD WINAPI(HANDLE)>
    cancelMibChangeNotify2;

void WINAPI interfaceChanged(void* context, void*, int) {
  PostMessageW(static_cast<HWND>(context), ConnectivityWatch::kChangedMessage, 0, 0);
}

}  // namespace

void ConnectivityWatch::start(HWND window) {
  if (notifyIpInterfaceChange(kAnyAddressFamily, &interfaceChanged, window, FALSE, &notification_) !=
      NO_ERROR) {
    notification_ = nullptr;
    reportToDebugger("o Windows não avisa quando a rede muda; a página é tentada no horário de sempre");
  }
}

ConnectivityWatch::~ConnectivityWatch() {
  // Returns once no callback runs any more: none can post to a window gone.
  if (notification_ != nullptr) cancelMibChangeNotify2(notification_);
}

}  // namespace player
