/*
 * A PE file with a version resource is assembled byte by byte, and readProgramVersion() must find
 * the version and edition in it or return nothing. versionInfo() nests the resource's nodes,
 * programWith() wraps them in headers, one section and a resource tree, and StringReader serves
 * the result in pieces. The tests then damage single fields at the fixed offsets below or cut the
 * file short, so those constants and programWith() must change together.
 */
#include "update/portable/program_version.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace player {
namespace {

std::string le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
// Replaces four bytes in place, so the string keeps its length and later offsets stay valid.
void put32(std::string& bytes, std::size_t at, std::uint32_t v) { bytes.replace(at, 4, le32(v)); }

// The terminating zero is part of the result, as keys and text values in a version resource both
// need it.
std::string utf16z(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) out += le16(c);
  return out + le16(0);
}
// Padding counts from the start of the given string. Nested nodes still end up aligned, because
// each child is placed at a multiple of 4 in its parent.
void pad4(std::string& bytes) {
  while (bytes.size() % 4) bytes += '\0';
}

// One node of a version resource, laid out as the resource compiler does.
std::string node(std::u16string_view key, const std::string& value, bool text, std::uint16_t valueLength,
                 const std::vector<std::string>& children = {}) {
  // The first word is the node's total length, known only once the children are in, so it starts
  // as 0 and is filled in at the end.
  std::string out = le16(0) + le16(valueLength) + le16(text ? 1 : 0) + utf16z(key);
  pad4(out);
  out += value;
  for (const std::string& child : children) {
    // Padding goes before a child and not after the last one, so the stored length counts no
    // trailing filler.
    pad4(out);
    out += child;
  }
  out.replace(0, 2, le16(static_cast<std::uint32_t>(out.size())));
  return out;
}

std::string textNode(std::u16string_view key, std::u16string_view value, bool lengthInBytes = false) {
  const auto chars = static_cast<std::uint16_t>(value.size() + 1);
  return node(key, utf16z(value), true, lengthInBytes ? chars * 2 : chars);
}

// The defaults give a readable resource; a case overrides one field to break it or to vary its
// form.
struct Fields {
  std::uint32_t signature = 0xFEEF04BD;
  std::u16string editionKey = u"Edition";
  bool lengthInBytes = false;
};

// VS_VERSIONINFO of version 7.0.2.0, edition "RadioKAMBRUL-teste".
std::string versionInfo(const Fields& f = {}) {
  // Thirteen 32-bit words, 52 bytes, the value length given to the root node. Each version takes
  // two words with two parts each: 7.0 is 0x00070000 and 2.0 is 0x00020000.
  std::string fixed = le32(f.signature) + le32(0x10000) + le32((7u << 16) | 0) + le32((2u << 16) | 0) +
                      le32((7u << 16) | 0) + le32((2u << 16) | 0) + le32(0x3F) + le32(0) + le32(0x40004) +
                      le32(1) + le32(0) + le32(0) + le32(0);
  // The edition stands between two other strings, so a reader has to step over a sibling to reach
  // it.
  std::string table = node(
      u"041604b0", "", true, 0,
      {textNode(u"CompanyName", u"KAMBRUL Comunicações", f.lengthInBytes),
       textNode(f.editionKey, u"RadioKAMBRUL-teste", f.lengthInBytes), textNode(u"FileVersion", u"7.0.2.0")});
  std::string strings = node(u"StringFileInfo", "", true, 0, {table});
  std::string vars = node(u"VarFileInfo", "", true, 0, {node(u"Translation", le32(0x04B00416), false, 4)});
  return node(u"VS_VERSION_INFO", fixed, false, 52, {strings, vars});
}

// Where things sit in the fixture file.
constexpr std::size_t kPe = 0x40;
constexpr std::size_t kOptional = kPe + 24;
// Entry 2 of the data directories, which start 112 bytes into the optional header.
constexpr std::size_t kResourceDirectoryEntry = kOptional + 112 + 2 * 8;
constexpr std::size_t kSection = kOptional + 240;
constexpr std::size_t kRaw = 0x400;
// Differs from the raw offset on purpose of translation: address 0x2080 must become file offset
// 0x480, which is kBlob.
constexpr std::uint32_t kRva = 0x2000;
constexpr std::size_t kDataEntry = kRaw + 0x60;
constexpr std::size_t kBlob = kRaw + 0x80;

// An x64 program whose one section (.rsrc) holds a resource tree: an icon
// type, then type 16 (version), name 1, language 0x416, and the resource.
std::string programWith(const std::string& resource) {
  std::string file(kRaw, '\0');
  file.replace(0, 2, "MZ");
  put32(file, 0x3C, kPe);
  file.replace(kPe, 4, std::string("PE\0\0", 4));
  file.replace(kPe + 4, 2, le16(0x8664));
  file.replace(kPe + 6, 2, le16(1));           // sections
  file.replace(kPe + 20, 2, le16(240));        // optional header size
  file.replace(kPe + 22, 2, le16(0x22));       // executable, large-address aware
  file.replace(kOptional, 2, le16(0x20B));     // PE32+
  file.replace(kOptional + 68, 2, le16(2));    // GUI
  put32(file, kOptional + 108, 16);            // directories
  put32(file, kResourceDirectoryEntry, kRva);  // resource table
  put32(file, kResourceDirectoryEntry + 4, 0x80 + static_cast<std::uint32_t>(resource.size()));
  file.replace(kSection, 5, ".rsrc");
  std::string section;
  // A directory is 16 bytes of header plus 8 for each entry. The count goes in the last word, the
  // one for entries with numeric ids.
  auto directory = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> entries) {
    std::string d =
        le32(0) + le32(0) + le16(0) + le16(0) + le16(0) + le16(static_cast<std::uint32_t>(entries.size()));
    for (auto [id, target] : entries) d += le32(id) + le32(target);
    return d;
  };
  // The high bit marks a target as another directory rather than a data entry. Targets count from
  // the section's start, so the sizes noted here must add up: 0x20 + 24 = 0x38.
  section += directory({{3, 0x80000000u | 0x30}, {16, 0x80000000u | 0x20}});  // 0x00, 32 bytes
  section += directory({{1, 0x80000000u | 0x38}});                            // 0x20, 24 bytes
  section += directory({{0x416, 0x60}});                                      // 0x38, 24 bytes
  section.resize(0x60, '\0');
  // The data entry holds a memory address, unlike the tree's own offsets, hence the added kRva.
  section += le32(kRva + 0x80) + le32(static_cast<std::uint32_t>(resource.size())) + le32(0) + le32(0);
  section.resize(0x80, '\0');
  section += resource;
  pad4(section);
  put32(file, kSection + 8, static_cast<std::uint32_t>(section.size()));   // virtual size
  put32(file, kSection + 12, kRva);                                        // address
  put32(file, kSection + 16, static_cast<std::uint32_t>(section.size()));  // raw size
  put32(file, kSection + 20, kRaw);                                        // raw offset
  return file + section;
}

class StringReader : public ReadFileAt {
 public:
  explicit StringReader(const std::string& file) : file_(file) {}
  std::string operator()(std::uint64_t offset, std::size_t size) const override {
    // A read past the end gives fewer bytes or none, as from a real file. The test on the offset
    // is needed because substr throws when it starts beyond the end.
    return offset >= file_.size() ? std::string() : file_.substr(offset, size);
  }

 private:
  // Held by reference, so the file's string must outlive the reader.
  const std::string& file_;
};

std::optional<ProgramVersion> read(const std::string& file, std::uint64_t size) {
  return readProgramVersion(StringReader(file), size);
}

TEST(ProgramVersion, ReadFromTheVersionResourceOfTheFile) {
  const ProgramVersion expected{{7, 0, 2, 0}, "RadioKAMBRUL-teste"};
  struct Case {
    const char* label;
    std::function<void(std::string&)> change;
    bool found;
  };
  // The changes aim at single fields. Offset kRaw + 16 + 8 is the id of the root's second entry,
  // after the directory header and the icon entry; kBlob + 6 is the first letter of the root key,
  // after three 16-bit words. A raw size of 0x70 ends before the resource at 0x80, and 90 section
  // headers of 40 bytes run beyond the file.
  const Case cases[] = {
      {"whole", [](std::string&) {}, true},
      {"text lengths counted in bytes",
       [](std::string& f) { f = programWith(versionInfo({.lengthInBytes = true})); }, true},
      {"no Edition", [](std::string& f) { f = programWith(versionInfo({.editionKey = u"Editor"})); }, false},
      {"fixed part damaged", [](std::string& f) { f = programWith(versionInfo({.signature = 0xFEEF04BC})); },
       false},
      {"no resource table", [](std::string& f) { put32(f, kResourceDirectoryEntry, 0); }, false},
      {"no version type", [](std::string& f) { put32(f, kRaw + 16 + 8, 14); }, false},
      {"data past the section", [](std::string& f) { put32(f, kDataEntry + 4, 0x10000); }, false},
      {"data outside every section", [](std::string& f) { put32(f, kDataEntry, 0x9000); }, false},
      {"resource only in memory", [](std::string& f) { put32(f, kSection + 16, 0x70); }, false},
      {"root of the resource is not VS_VERSION_INFO", [](std::string& f) { f[kBlob + 6] = 'W'; }, false},
      {"node longer than the resource", [](std::string& f) { f.replace(kBlob, 2, le16(0xFFF0)); }, false},
      {"not a PE file", [](std::string& f) { f[0] = 'Z'; }, false},
      {"section table past the end", [](std::string& f) { f.replace(kPe + 6, 2, le16(90)); }, false},
  };
  for (const Case& c : cases) {
    std::string file = programWith(versionInfo());
    c.change(file);
    const auto version = read(file, file.size());
    if (c.found) {
      EXPECT_EQ(version, expected) << c.label;
    } else {
      EXPECT_EQ(version, std::nullopt) << c.label;
    }
  }
}

TEST(ProgramVersion, AFileCutShortAnywhereGivesNothingOrTheWholeVersion) {
  // Steps of 7 let the cuts fall on every alignment within a 4-byte word, not only between fields.
  const std::string file = programWith(versionInfo());
  // Every cut inside the version's own bytes loses part of them.
  for (std::uint64_t size = 0; size < file.size(); size += 7) {
    const auto version = read(file.substr(0, size), size);
    if (size < kBlob + versionInfo().size()) {
      EXPECT_EQ(version, std::nullopt) << "cut at " << size;
    }
  }
  EXPECT_TRUE(read(file, file.size()).has_value());
}

}  // namespace
}  // namespace player
