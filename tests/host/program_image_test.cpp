#include "update/portable/program_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace player {
namespace {

// The headers of a small program, built field by field so each case below
// changes exactly one thing.
struct Headers {
  std::uint32_t peOffset = 0x80;
  std::string signature{"PE\0\0", 4};
  std::uint16_t machine = 0x8664;
  std::uint16_t optionalSize = 240;  // PE32+ with 16 data directories
  std::uint16_t magic = 0x20B;
  std::uint16_t subsystem = 2;
  std::uint32_t directoryCount = 16;
  std::uint32_t certificateTableSize = 0;
  size_t fileSize = 1024;
};

void put(std::string& bytes, size_t offset, std::uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string build(const Headers& h) {
  std::string bytes(h.fileSize, '\0');
  auto fits = [&](size_t offset, size_t width) { return offset + width <= bytes.size(); };
  if (fits(0, 2)) bytes.replace(0, 2, "MZ");
  if (fits(0x3C, 4)) put(bytes, 0x3C, h.peOffset, 4);
  const size_t pe = h.peOffset;
  if (fits(pe, 4)) bytes.replace(pe, 4, h.signature);
  if (fits(pe + 4, 2)) put(bytes, pe + 4, h.machine, 2);
  if (fits(pe + 20, 2)) put(bytes, pe + 20, h.optionalSize, 2);
  if (fits(pe + 24, 2)) put(bytes, pe + 24, h.magic, 2);
  if (fits(pe + 24 + 68, 2)) put(bytes, pe + 24 + 68, h.subsystem, 2);
  if (fits(pe + 24 + 108, 4)) put(bytes, pe + 24 + 108, h.directoryCount, 4);
  if (fits(pe + 24 + 112 + 4 * 8 + 4, 4)) put(bytes, pe + 24 + 112 + 4 * 8 + 4, h.certificateTableSize, 4);
  return bytes;
}

TEST(ProgramImage, AcceptsOnlyA64BitWindowsGuiProgram) {
  struct Case {
    const char* what;
    Headers headers;
    bool accepted;
  };
  auto with = [](auto change) {
    Headers h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"x64 GUI program", Headers{}, true},
      {"headers near the end of the head", with([](Headers& h) {
         h.peOffset = 4096 - 24 - 240;
         h.fileSize = 8192;
       }),
       true},
      {"console program", with([](Headers& h) { h.subsystem = 3; }), false},
      {"native subsystem", with([](Headers& h) { h.subsystem = 1; }), false},
      {"32-bit program", with([](Headers& h) {
         h.machine = 0x14C;
         h.magic = 0x10B;
       }),
       false},
      {"ARM64 program", with([](Headers& h) { h.machine = 0xAA64; }), false},
      {"x64 machine with a PE32 optional header", with([](Headers& h) { h.magic = 0x10B; }), false},
      {"no PE signature", with([](Headers& h) { h.signature = std::string("PE\0\1", 4); }), false},
      {"e_lfanew past the head", with([](Headers& h) {
         h.peOffset = 5000;
         h.fileSize = 8192;
       }),
       false},
      {"e_lfanew near 4 GiB", with([](Headers& h) { h.peOffset = 0xFFFFFFF0; }), false},
      {"optional header crosses the head's end", with([](Headers& h) {
         h.peOffset = 4096 - 24 - 100;
         h.fileSize = 8192;
       }),
       false},
      {"optional header too short for a subsystem", with([](Headers& h) { h.optionalSize = 60; }), false},
      {"truncated inside the optional header", with([](Headers& h) { h.fileSize = 0x80 + 24 + 100; }), false},
      {"truncated inside the file header", with([](Headers& h) { h.fileSize = 0x80 + 10; }), false},
      {"truncated before e_lfanew", with([](Headers& h) { h.fileSize = 0x3E; }), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isWindowsX64GuiProgram(build(c.headers)), c.accepted) << c.what;
}

TEST(ProgramImage, RefusesWhatIsNotAProgram) {
  const std::string html =
      "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>" + std::string(1'200'000, ' ');
  EXPECT_FALSE(isWindowsX64GuiProgram(html));
  EXPECT_FALSE(isWindowsX64GuiProgram(""));
  EXPECT_FALSE(isWindowsX64GuiProgram("MZ"));
  std::string zero = build(Headers{});
  zero[0] = 'Z';
  EXPECT_FALSE(isWindowsX64GuiProgram(zero)) << "no MZ";
}

TEST(ProgramImage, CertificateTableMarksASignedBuild) {
  struct Case {
    const char* what;
    Headers headers;
    bool signedBuild;
  };
  auto with = [](auto change) {
    Headers h;
    change(h);
    return h;
  };
  const Case cases[] = {
      {"no certificate table", Headers{}, false},
      {"certificate table", with([](Headers& h) { h.certificateTableSize = 0x1A28; }), true},
      {"table beyond the directories listed", with([](Headers& h) {
         h.certificateTableSize = 8;
         h.directoryCount = 4;
       }),
       false},
      {"optional header too short for the entry", with([](Headers& h) {
         h.certificateTableSize = 8;
         h.optionalSize = 112 + 4 * 8;
       }),
       false},
      {"not a GUI program", with([](Headers& h) {
         h.certificateTableSize = 8;
         h.subsystem = 3;
       }),
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(hasCertificateTable(build(c.headers)), c.signedBuild) << c.what;
}

}  // namespace
}  // namespace player
