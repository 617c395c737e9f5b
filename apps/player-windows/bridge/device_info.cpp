/*
 * Reads facts about the machine from Windows into a DeviceFacts and hands them to
 * deviceRecordFrom, which does the formatting. Each system query turns its own failure into an
 * empty name, zeros or an absent value, so one failed query leaves the others intact.
 */
#include "bridge/device_info.h"

#include <windows.h>

#include "base/build_settings.h"
#include "base/identity.h"
#include "base/system_procedures.h"
#include "base/wide_text.h"

namespace player {
namespace {

std::string hostName() {
  return readGrowingName([](char16_t* buffer, std::uint32_t& size) {
    DWORD units = size;
    const BOOL ok =
        GetComputerNameExW(ComputerNamePhysicalDnsHostname, reinterpret_cast<wchar_t*>(buffer), &units);
    // GetLastError is read before another call can overwrite it, and only ERROR_MORE_DATA makes
    // readGrowingName ask again.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    size = units;
    return NameQueryAnswer{ok != FALSE, error == ERROR_MORE_DATA};
  });
}

void readVersion(DeviceFacts& facts) {
  static_assert(sizeof(OSVERSIONINFOEXW) == 284);
  OSVERSIONINFOEXW info{};
  // RtlGetVersion needs the record's size set to tell which layout it was given.
  info.dwOSVersionInfoSize = sizeof(info);
  system::rtlGetVersion(&info);  // the status is not looked at: zeros say "not read"
  facts.majorVersion = info.dwMajorVersion;
  facts.minorVersion = info.dwMinorVersion;
  facts.buildNumber = info.dwBuildNumber;
}

std::optional<DiskSpace> installVolumeSpace() {
  ULARGE_INTEGER freeToCaller{}, totalToCaller{};
  if (!GetDiskFreeSpaceExW(toWide(installDir()).c_str(), &freeToCaller, &totalToCaller, nullptr))
    return std::nullopt;
  return DiskSpace{freeToCaller.QuadPart, totalToCaller.QuadPart};
}

}  // namespace

DeviceRecord deviceInfo() {
  DeviceFacts facts;
  facts.appVersion = std::string(settings::appVersion());
  facts.hostName = hostName();
  readVersion(facts);
  facts.tickCountMs = system::tickCount64();
  facts.disk = installVolumeSpace();
  return deviceRecordFrom(facts);
}

}  // namespace player
