#include "update/portable/program_version.h"

#include <algorithm>

namespace player {
namespace {

// PE offsets (little-endian), as in program_image.cpp.
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kHeadersBeforeOptional = 24;  // signature and file header
constexpr std::size_t kDirectoryCountOffset = 108;  // in the PE32+ optional header
constexpr std::size_t kResourceEntryOffset = 112 + 2 * 8;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit
constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
// The resource section is read whole: the icons make it about a hundred KB;
// a build whose section is larger than this is no build of ours.
constexpr std::uint32_t kMaxResourceSection = 8u << 20;

std::uint32_t little(std::string_view bytes, std::size_t offset, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Exactly `size` bytes from `offset`, or nothing.
std::optional<std::string> readExactly(const ReadFileAt& read, std::uint64_t fileSize, std::uint64_t offset,
                                       std::uint64_t size) {
  if (offset > fileSize || size > fileSize - offset) return std::nullopt;
  std::string bytes = read(offset, static_cast<std::size_t>(size));
  if (bytes.size() != size) return std::nullopt;
  return bytes;
}

// The raw data of the section holding the resource table, and the address
// it is loaded at: resource offsets and addresses are resolved inside it.
struct ResourceSection {
  std::string data;
  std::uint32_t address = 0;    // of the section
  std::uint32_t directory = 0;  // of the resource table
};

std::optional<ResourceSection> resourceSection(const ReadFileAt& read, std::uint64_t fileSize) {
  auto dos = readExactly(read, fileSize, 0, kLfanewOffset + 4);
  if (!dos || dos->substr(0, 2) != "MZ") return std::nullopt;
  const std::uint64_t pe = little(*dos, kLfanewOffset, 4);
  auto file = readExactly(read, fileSize, pe, kHeadersBeforeOptional);
  if (!file || file->substr(0, 4) != std::string_view("PE\0\0", 4)) return std::nullopt;
  const std::uint32_t sections = little(*file, 6, 2);
  const std::uint32_t optionalSize = little(*file, 20, 2);
  if (sections == 0 || sections > kMaxSections || optionalSize < kResourceEntryOffset + 8)
    return std::nullopt;
  auto headers = readExactly(read, fileSize, pe + kHeadersBeforeOptional,
                             optionalSize + std::uint64_t{sections} * kSectionHeaderSize);
  if (!headers || little(*headers, kDirectoryCountOffset, 4) <= 2) return std::nullopt;
  const std::uint32_t directory = little(*headers, kResourceEntryOffset, 4);
  if (directory == 0) return std::nullopt;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::string_view section = std::string_view(*headers).substr(optionalSize + i * kSectionHeaderSize);
    const std::uint32_t address = little(section, 12, 4);
    const std::uint32_t rawSize = little(section, 16, 4);
    if (directory < address || directory - address >= rawSize) continue;
    if (rawSize > kMaxResourceSection) return std::nullopt;
    auto data = readExactly(read, fileSize, little(section, 20, 4), rawSize);
    if (!data) return std::nullopt;
    return ResourceSection{std::move(*data), address, directory};
  }
  return std::nullopt;
}

// One step down the resource tree: the target of the entry of `id` (the
// first entry when there is no id) in the directory at `at` (an offset in
// the section), subdirectory flag included.
std::optional<std::uint32_t> entryIn(std::string_view section, std::uint64_t at,
                                     std::optional<std::uint32_t> id) {
  if (at + 16 > section.size()) return std::nullopt;
  const std::uint64_t count = little(section, at + 12, 2) + little(section, at + 14, 2);
  if (at + 16 + count * 8 > section.size()) return std::nullopt;
  for (std::uint64_t entry = at + 16; entry < at + 16 + count * 8; entry += 8) {
    if (!id || little(section, entry, 4) == *id) return little(section, entry + 4, 4);
  }
  return std::nullopt;
}

// --- VS_VERSIONINFO: nodes of length, value length, type, key, value,
// children, each part aligned to 4 bytes from the resource's start.

struct Node {
  std::string_view key;      // UTF-16LE, without its null
  std::string_view value;    // the value's bytes
  std::size_t children = 0;  // where the children start
  std::size_t end = 0;       // where the node ends
};

std::size_t aligned(std::size_t offset) { return (offset + 3) & ~std::size_t{3}; }

std::optional<Node> nodeAt(std::string_view bytes, std::size_t at, std::size_t limit) {
  if (at + 6 > limit) return std::nullopt;
  const std::size_t length = little(bytes, at, 2);
  const std::size_t valueLength = little(bytes, at + 2, 2);
  const bool text = little(bytes, at + 4, 2) == 1;
  if (length < 6 || at + length > limit) return std::nullopt;
  Node node;
  node.end = at + length;
  std::size_t pos = at + 6;
  for (;; pos += 2) {
    if (pos + 2 > node.end) return std::nullopt;
    if (little(bytes, pos, 2) == 0) break;
  }
  node.key = bytes.substr(at + 6, pos - (at + 6));
  pos = aligned(pos + 2);
  // A text value's length counts characters; some tools count bytes, so it
  // is only bounded by the node.
  if (pos > node.end) pos = node.end;
  const std::size_t valueBytes = std::min(text ? valueLength * 2 : valueLength, node.end - pos);
  node.value = bytes.substr(pos, valueBytes);
  node.children = aligned(pos + valueBytes);
  return node;
}

// Whether a UTF-16LE key is the ASCII `name`.
bool keyIs(std::string_view key, std::string_view name) {
  if (key.size() != name.size() * 2) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (key[2 * i] != name[i] || key[2 * i + 1] != 0) return false;
  }
  return true;
}

// The children of `parent` named `name`, one after the other; an empty name
// takes every child.
std::optional<Node> nextChild(std::string_view bytes, const Node& parent, std::size_t& at,
                              std::string_view name) {
  while (at < parent.end) {
    auto child = nodeAt(bytes, at, parent.end);
    if (!child) return std::nullopt;
    at = aligned(child->end);
    if (name.empty() || keyIs(child->key, name)) return child;
  }
  return std::nullopt;
}

// An ASCII string value, up to its first null; nothing when it holds
// anything else.
std::optional<std::string> asciiValue(std::string_view value) {
  std::string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const std::uint32_t c = little(value, i, 2);
    if (c == 0) break;
    if (c >= 0x80) return std::nullopt;
    text += static_cast<char>(c);
  }
  return text;
}

// The "Edition" of any string table of the resource.
std::optional<std::string> editionIn(std::string_view bytes, const Node& root) {
  std::size_t infoAt = root.children;
  while (auto info = nextChild(bytes, root, infoAt, "StringFileInfo")) {
    std::size_t tableAt = info->children;
    while (auto table = nextChild(bytes, *info, tableAt, {})) {
      std::size_t entryAt = table->children;
      if (auto entry = nextChild(bytes, *table, entryAt, "Edition")) return asciiValue(entry->value);
    }
  }
  return std::nullopt;
}

// The version resource's bytes, inside the section's.
std::optional<std::string_view> versionResourceIn(const ResourceSection& section) {
  const std::string_view data = section.data;
  const std::uint64_t root = section.directory - section.address;
  // Type, then name, then language; the last entry is the data's.
  std::optional<std::uint32_t> target = entryIn(data, root, kVersionType);
  for (int level = 0; level < 2; ++level) {
    if (!target || !(*target & kSubdirectory)) return std::nullopt;
    target = entryIn(data, root + (*target & ~kSubdirectory), std::nullopt);
  }
  if (!target || (*target & kSubdirectory) || root + *target + 16 > data.size()) return std::nullopt;
  const std::uint64_t entry = root + *target;
  const std::uint32_t address = little(data, entry, 4);
  const std::uint32_t size = little(data, entry + 4, 4);
  if (address < section.address || address - section.address > data.size() ||
      size > data.size() - (address - section.address)) {
    return std::nullopt;
  }
  return data.substr(address - section.address, size);
}

std::optional<ProgramVersion> parsedVersion(std::string_view resource) {
  auto root = nodeAt(resource, 0, resource.size());
  if (!root || !keyIs(root->key, "VS_VERSION_INFO") || root->value.size() < kFixedInfoSize)
    return std::nullopt;
  if (little(root->value, 0, 4) != kFixedInfoSignature) return std::nullopt;
  const std::uint32_t high = little(root->value, 8, 4);
  const std::uint32_t low = little(root->value, 12, 4);
  auto edition = editionIn(resource, *root);
  if (!edition) return std::nullopt;
  return ProgramVersion{{static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
                         static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)},
                        std::move(*edition)};
}

}  // namespace

std::optional<ProgramVersion> readProgramVersion(const ReadFileAt& read, std::uint64_t fileSize) {
  auto section = resourceSection(read, fileSize);
  if (!section) return std::nullopt;
  auto resource = versionResourceIn(*section);
  if (!resource) return std::nullopt;
  return parsedVersion(*resource);
}

}  // namespace player
