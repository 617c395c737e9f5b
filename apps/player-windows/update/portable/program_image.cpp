#include "update/portable/program_image.h"

#include <cstdint>
#include <optional>

namespace player {
namespace {

// Offsets within the headers of a PE file (all little-endian).
constexpr size_t kLfanewOffset = 0x3C;         // in the DOS header
constexpr size_t kFileHeaderSize = 20;         // after the 4-byte signature
constexpr size_t kMachineOffset = 0;           // in the file header
constexpr size_t kOptionalSizeOffset = 16;     // in the file header
constexpr size_t kMagicOffset = 0;             // in the optional header
constexpr size_t kSubsystemOffset = 68;        // in the PE32+ optional header
constexpr size_t kDirectoryCountOffset = 108;  // in the PE32+ optional header
constexpr size_t kDirectoriesOffset = 112;     // in the PE32+ optional header
constexpr size_t kCertificateDirectory = 4;    // index of the certificate table
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint16_t kSubsystemWindowsGui = 2;

std::uint32_t readLittle(std::string_view bytes, size_t offset, size_t width) {
  std::uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Where the optional header starts and how long it says it is, once the
// headers are known to be those of an x64 GUI program.
struct OptionalHeader {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

std::optional<OptionalHeader> x64GuiOptionalHeader(std::string_view head) {
  if (head.size() > kProgramHeadBytes) head = head.substr(0, kProgramHeadBytes);
  if (head.size() < kLfanewOffset + 4 || head.substr(0, 2) != "MZ") return std::nullopt;

  const std::uint64_t peOffset = readLittle(head, kLfanewOffset, 4);
  const std::uint64_t fileHeader = peOffset + 4;
  const std::uint64_t optionalHeader = fileHeader + kFileHeaderSize;
  if (optionalHeader > head.size()) return std::nullopt;
  if (head.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  if (readLittle(head, fileHeader + kMachineOffset, 2) != kMachineAmd64) return std::nullopt;

  // The optional header must be wholly present and long enough to hold the
  // subsystem field where the file header says it is.
  const std::uint64_t optionalSize = readLittle(head, fileHeader + kOptionalSizeOffset, 2);
  if (optionalSize < kSubsystemOffset + 2 || optionalHeader + optionalSize > head.size()) return std::nullopt;
  if (readLittle(head, optionalHeader + kMagicOffset, 2) != kMagicPe32Plus) return std::nullopt;
  if (readLittle(head, optionalHeader + kSubsystemOffset, 2) != kSubsystemWindowsGui) return std::nullopt;
  return OptionalHeader{optionalHeader, optionalSize};
}

}  // namespace

bool isWindowsX64GuiProgram(std::string_view head) { return x64GuiOptionalHeader(head).has_value(); }

bool hasCertificateTable(std::string_view head) {
  const auto optional = x64GuiOptionalHeader(head);
  if (!optional) return false;
  const std::uint64_t entry = kDirectoriesOffset + kCertificateDirectory * 8;
  if (optional->size < entry + 8) return false;
  if (readLittle(head, optional->offset + kDirectoryCountOffset, 4) <= kCertificateDirectory) return false;
  return readLittle(head, optional->offset + entry + 4, 4) != 0;  // the table's size
}

}  // namespace player
