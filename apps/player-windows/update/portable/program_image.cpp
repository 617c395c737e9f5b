#include "update/portable/program_image.h"

#include <optional>

namespace player {
namespace {

// Offsets within the headers of a PE file (all little-endian).
constexpr size_t kLfanewOffset = 0x3C;         // in the DOS header
constexpr size_t kFileHeaderSize = 20;         // after the 4-byte signature
constexpr size_t kMachineOffset = 0;           // in the file header
constexpr size_t kSectionCountOffset = 2;      // in the file header
constexpr size_t kOptionalSizeOffset = 16;     // in the file header
constexpr size_t kCharacteristicsOffset = 18;  // in the file header
constexpr size_t kMagicOffset = 0;             // in the optional header
constexpr size_t kSubsystemOffset = 68;        // in the PE32+ optional header
constexpr size_t kDirectoryCountOffset = 108;  // in the PE32+ optional header
constexpr size_t kDirectoriesOffset = 112;     // in the PE32+ optional header
constexpr size_t kCertificateDirectory = 4;    // index of the certificate table
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kRawSizeOffset = 16;     // in a section header
constexpr size_t kRawPointerOffset = 20;  // in a section header
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint16_t kSubsystemWindowsGui = 2;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;

std::uint32_t readLittle(std::string_view bytes, size_t offset, size_t width) {
  std::uint32_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Where the headers are, once they are known to be those of an x64 GUI
// executable (not a DLL).
struct Headers {
  std::uint64_t fileHeader = 0;
  std::uint64_t optionalHeader = 0;
  std::uint64_t optionalSize = 0;
};

std::optional<Headers> x64GuiHeaders(std::string_view head) {
  if (head.size() > kProgramHeadBytes) head = head.substr(0, kProgramHeadBytes);
  if (head.size() < kLfanewOffset + 4 || head.substr(0, 2) != "MZ") return std::nullopt;

  const std::uint64_t peOffset = readLittle(head, kLfanewOffset, 4);
  const std::uint64_t fileHeader = peOffset + 4;
  const std::uint64_t optionalHeader = fileHeader + kFileHeaderSize;
  if (optionalHeader > head.size()) return std::nullopt;
  if (head.substr(peOffset, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  if (readLittle(head, fileHeader + kMachineOffset, 2) != kMachineAmd64) return std::nullopt;
  const std::uint32_t characteristics = readLittle(head, fileHeader + kCharacteristicsOffset, 2);
  if (!(characteristics & kExecutableImage) || (characteristics & kDll)) return std::nullopt;

  // The optional header must be wholly present and long enough to hold the
  // subsystem field where the file header says it is.
  const std::uint64_t optionalSize = readLittle(head, fileHeader + kOptionalSizeOffset, 2);
  if (optionalSize < kSubsystemOffset + 2 || optionalHeader + optionalSize > head.size()) return std::nullopt;
  if (readLittle(head, optionalHeader + kMagicOffset, 2) != kMagicPe32Plus) return std::nullopt;
  if (readLittle(head, optionalHeader + kSubsystemOffset, 2) != kSubsystemWindowsGui) return std::nullopt;
  return Headers{fileHeader, optionalHeader, optionalSize};
}

// The certificate table's file range (offset, size); size 0 when there is none.
struct Range {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};
Range certificateTable(std::string_view head, const Headers& headers) {
  const std::uint64_t entry = kDirectoriesOffset + kCertificateDirectory * 8;
  if (headers.optionalSize < entry + 8) return {};
  if (readLittle(head, headers.optionalHeader + kDirectoryCountOffset, 4) <= kCertificateDirectory) return {};
  // Unlike the other directories, this one holds a file offset, not an address.
  return Range{readLittle(head, headers.optionalHeader + entry, 4),
               readLittle(head, headers.optionalHeader + entry + 4, 4)};
}

bool insideFile(const Range& range, std::uint64_t fileSize) {
  return range.offset <= fileSize && range.size <= fileSize - range.offset;
}

// Every section's raw data lies inside the file: a download cut short past
// the headers loses the end of the last one at least.
bool sectionsArrived(std::string_view head, const Headers& headers, std::uint64_t fileSize) {
  const std::uint64_t count = readLittle(head, headers.fileHeader + kSectionCountOffset, 2);
  const std::uint64_t table = headers.optionalHeader + headers.optionalSize;
  if (count == 0 || table + count * kSectionHeaderSize > head.size()) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t section = table + i * kSectionHeaderSize;
    const Range raw{readLittle(head, section + kRawPointerOffset, 4),
                    readLittle(head, section + kRawSizeOffset, 4)};
    if (raw.size != 0 && !insideFile(raw, fileSize)) return false;
  }
  return true;
}

}  // namespace

bool isWindowsX64GuiProgram(std::string_view head, std::uint64_t fileSize) {
  if (head.size() > kProgramHeadBytes) head = head.substr(0, kProgramHeadBytes);
  if (head.size() > fileSize) return false;
  const auto headers = x64GuiHeaders(head);
  if (!headers || !sectionsArrived(head, *headers, fileSize)) return false;
  return insideFile(certificateTable(head, *headers), fileSize);
}

bool hasCertificateTable(std::string_view head) {
  const auto headers = x64GuiHeaders(head);
  return headers && certificateTable(head, *headers).size != 0;
}

}  // namespace player
