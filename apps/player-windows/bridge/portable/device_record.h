#pragma once
// The device information record given to the page, built from facts the
// Win32 side reads once at start-up, and its serialised JSON text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace player {

struct DiskSpace {
  std::uint64_t freeBytesToCaller = 0;
  std::uint64_t totalBytesToCaller = 0;
};

// What the system said, unconverted.
struct DeviceFacts {
  std::string appVersion;
  std::string hostName;  // empty when unreadable
  std::uint32_t majorVersion = 0, minorVersion = 0, buildNumber = 0;
  std::uint64_t tickCountMs = 0;
  std::optional<DiskSpace> disk;  // absent when the free-space query failed
};

struct DeviceRecord {
  std::string app;
  std::string modelo;
  std::string windows;
  std::string loja;
  std::int64_t ligadoMin = 0;
  // Present together, or both absent.
  std::optional<std::uint64_t> livreMb;
  std::optional<std::uint64_t> totalMb;
};

// "Windows 11 (build N)", "Windows 10 (build N)" or "Windows M.m (build N)".
std::string windowsVersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t build);

// Whole minutes in a tick count, the count read as a signed number.
std::int64_t uptimeMinutes(std::uint64_t tickCountMs);

DeviceRecord deviceRecordFrom(const DeviceFacts& facts);

// One line of JSON, keys in byte order, no white space.
std::string serialiseDeviceRecord(const DeviceRecord& record);

// One call of a computer-name query into a buffer of `size` UTF-16 units.
// On return `size` holds the reported number of units; `moreData` tells a
// too-small buffer apart from every other failure.
struct NameQueryAnswer {
  bool ok = false;
  bool moreData = false;
};
using NameQuery = std::function<NameQueryAnswer(char16_t* buffer, std::uint32_t& size)>;

// Asks with 64 units first and again with the reported size while it keeps
// growing; any other failure gives an empty name. The answer is cut at its
// first zero unit and converted to UTF-8.
std::string readGrowingName(const NameQuery& query);

}  // namespace player
