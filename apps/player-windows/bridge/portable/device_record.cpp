/*
 * Turns raw system facts into the record the page receives, and writes that record as JSON. Sizes
 * are cut to whole mebibytes and ticks to whole minutes. readGrowingName stands apart: it drives a
 * caller's query with a buffer that grows until the name fits.
 */
#include "bridge/portable/device_record.h"

#include <vector>

#include "base/portable/json.h"
#include "base/portable/paths.h"
#include "base/portable/utf8.h"

namespace player {

std::string windowsVersionText(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  const std::string tail = " (build " + std::to_string(build) + ")";
  // Windows 11 still reports major version 10, so the build tells them apart: 22000 gives Windows
  // 11, 19045 gives Windows 10.
  if (major == 10) return (build >= 22000 ? "Windows 11" : "Windows 10") + tail;
  return "Windows " + std::to_string(major) + "." + std::to_string(minor) + tail;
}

std::int64_t uptimeMinutes(std::uint64_t tickCountMs) {
  // The division drops the rest: 119999 ms gives 1 minute.
  return static_cast<std::int64_t>(tickCountMs) / 60000;
}

DeviceRecord deviceRecordFrom(const DeviceFacts& facts) {
  DeviceRecord record;
  record.app = facts.appVersion;
  record.windows = windowsVersionText(facts.majorVersion, facts.minorVersion, facts.buildNumber);
  record.modelo = facts.hostName + std::string(kMiddleDotSeparator) + record.windows;
  record.loja = "direto";
  record.ligadoMin = uptimeMinutes(facts.tickCountMs);
  if (facts.disk) {
    // A shift by 20 divides by 1048576, so 5000000 bytes give 4.
    record.livreMb = facts.disk->freeBytesToCaller >> 20;
    record.totalMb = facts.disk->totalBytesToCaller >> 20;
  }
  return record;
}

std::string serialiseDeviceRecord(const DeviceRecord& record) {
  JsonObject object = {
      {"app", record.app},
      {"modelo", record.modelo},
      {"windows", record.windows},
      {"loja", record.loja},
      {"ligadoMin", JsonNumber::of(record.ligadoMin)},
  };
  if (record.livreMb && record.totalMb) {
    object.emplace_back("livreMb", JsonNumber::of(*record.livreMb));
    object.emplace_back("totalMb", JsonNumber::of(*record.totalMb));
  }
  return writeJson(JsonValue(std::move(object)));  // the writer orders the keys
}

std::string readGrowingName(const NameQuery& query) {
  std::vector<char16_t> buffer(64);
  for (;;) {
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    const NameQueryAnswer answer = query(buffer.data(), size);
    if (answer.ok) {
      // Capped, so that a reported size above the buffer's cannot make the view run past it.
      std::u16string_view name(buffer.data(), std::min<std::size_t>(size, buffer.size()));
      name = name.substr(0, name.find(u'\0'));
      return utf16ToUtf8(name);
    }
    // A reported size that does not exceed the buffer ends the loop, since asking again with it
    // could repeat forever.
    if (!answer.moreData || size <= buffer.size()) return {};
    buffer.assign(size, u'\0');
  }
}

}  // namespace player
