/*
 * Synthetic program images are built in memory and judged by isWindowsX64GuiProgram() and
 * hasCertificateTable(). A Headers value describes a valid x64 GUI program, with() alters a copy
 * of it, and build() lays the fields out as bytes at their PE offsets. The first check takes the
 * file's size beside the bytes, so a head alone can be judged against the size that arrived; the
 * second takes bytes only.
 */
#include "update/portable/program_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace player {
namespace {

// A small program, built field by field so each case below changes exactly
// one thing: headers in the first 4 KiB, then the sections' raw data.
struct Section {
  std::uint32_t rawOffset;
  std::uint32_t rawSize;
};
struct Headers {
  std::uint32_t peOffset = 0x80;
  // The explicit length keeps both NUL bytes; a plain literal would end at the first one.
  std::string signature{"PE\0\0", 4};
  std::uint16_t machine = 0x8664;
  std::uint16_t characteristics = 0x0022;  // executable image, large-address aware
  // 112 fixed bytes plus 16 directories of 8 bytes make 240.
  std::uint16_t optionalSize = 240;        // PE32+ with 16 data directories
  std::uint16_t magic = 0x20B;
  std::uint16_t subsystem = 2;
  std::uint32_t directoryCount = 16;
  std::uint32_t certificateTableOffset = 0;
  std::uint32_t certificateTableSize = 0;
  // The raw data runs from 0x1000 to 0x2000 and from 0x2000 to 0x2800 without a gap. The last
  // section has no bytes in the file, so its zero offset must not count as an error.
  std::vector<Section> sections = {{0x1000, 0x1000}, {0x2000, 0x800}, {0, 0} /* .bss: no raw data */};
  size_t fileSize = 0x2800;  // the end of the last section's raw data
};

// Writes little-endian, lowest byte first, and does not check bounds. The caller must make sure
// that offset + width lies inside the string.
void put(std::string& bytes, size_t offset, std::uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string build(const Headers& h) {
  std::string bytes(h.fileSize, '\0');
  // Fields that would fall outside the file are left out, so a header offset near 4 GiB still
  // gives an image to test instead of a write past the string.
  auto fits = [&](size_t offset, size_t width) { return offset + width <= bytes.size(); };
  auto field = [&](size_t offset, std::uint32_t value, size_t width) {
    if (fits(offset, width)) put(bytes, offset, value, width);
  };
  if (fits(0, 2)) bytes.replace(0, 2, "MZ");
  field(0x3C, h.peOffset, 4);
  const size_t pe = h.peOffset;
  if (fits(pe, 4)) bytes.replace(pe, 4, h.signature);
  field(pe + 4, h.machine, 2);
  field(pe + 4 + 2, static_cast<std::uint32_t>(h.sections.size()), 2);
  field(pe + 4 + 16, h.optionalSize, 2);
  field(pe + 4 + 18, h.characteristics, 2);
  const size_t optional = pe + 24;
  field(optional, h.magic, 2);
  field(optional + 68, h.subsystem, 2);
  field(optional + 108, h.directoryCount, 4);
  // Entry 4 of the data directories, each 8 bytes long and starting at 112, so its offset is at
  // 144 and its size at 148. Unlike the other directories it holds a file offset, not a memory
  // address.
  field(optional + 112 + 4 * 8, h.certificateTableOffset, 4);
  field(optional + 112 + 4 * 8 + 4, h.certificateTableSize, 4);
  for (size_t i = 0; i < h.sections.size(); ++i) {
    // The section table follows the declared size of the optional header, so a case that shortens
    // optionalSize also moves the table.
    const size_t header = optional + h.optionalSize + i * 40;
    field(header + 16, h.sections[i].rawSize, 4);
    field(header + 20, h.sections[i].rawOffset, 4);
  }
  return bytes;
}

bool accepted(const Headers& h) {
  const std::string bytes = build(h);
  return isWindowsX64GuiProgram(bytes, bytes.size());
}

// Starts from the valid defaults, so a refusal can only come from what the change touched.
template <typename Change>
Headers with(Change change) {
  Headers h;
  change(h);
  return h;
}

TEST(ProgramImage, AcceptsOnlyA64BitWindowsGuiExecutable) {
  struct Case {
    const char* what;
    Headers headers;
    bool accepted;
  };
  // The head is 4096 bytes. In the second row the PE header starts at 3712, and 3712 + 24 + 240 +
  // 120 ends exactly there; with room for only two section headers the table ends 40 bytes beyond.
  // The offset 5000 still lies inside the 10240-byte file, so real headers stand there and only
  // the head's limit refuses them.
  const Case cases[] = {
      {"x64 GUI program", Headers{}, true},
      {"headers and section table at the end of the head",
       with([](Headers& h) { h.peOffset = 4096 - 24 - 240 - 3 * 40; }), true},
      {"console program", with([](Headers& h) { h.subsystem = 3; }), false},
      {"native subsystem", with([](Headers& h) { h.subsystem = 1; }), false},
      {"64-bit DLL", with([](Headers& h) { h.characteristics |= 0x2000; }), false},
      {"not marked as an executable image", with([](Headers& h) { h.characteristics = 0x0020; }), false},
      {"32-bit program", with([](Headers& h) {
         h.machine = 0x14C;
         h.magic = 0x10B;
       }),
       false},
      {"ARM64 program", with([](Headers& h) { h.machine = 0xAA64; }), false},
      {"x64 machine with a PE32 optional header", with([](Headers& h) { h.magic = 0x10B; }), false},
      {"no PE signature", with([](Headers& h) { h.signature = std::string("PE\0\1", 4); }), false},
      {"e_lfanew past the head", with([](Headers& h) { h.peOffset = 5000; }), false},
      {"e_lfanew near 4 GiB", with([](Headers& h) { h.peOffset = 0xFFFFFFF0; }), false},
      {"optional header crosses the head's end", with([](Headers& h) { h.peOffset = 4096 - 24 - 100; }),
       false},
      {"section table crosses the head's end",
       with([](Headers& h) { h.peOffset = 4096 - 24 - 240 - 2 * 40; }), false},
      {"no sections", with([](Headers& h) { h.sections.clear(); }), false},
      {"optional header too short for a subsystem", with([](Headers& h) { h.optionalSize = 60; }), false},
      {"section ending past the file", with([](Headers& h) { h.sections[1].rawSize = 0x801; }), false},
      {"section starting past the file", with([](Headers& h) { h.sections[1].rawOffset = 0x3000; }), false},
      {"section offset near 4 GiB", with([](Headers& h) {
         // In 32 bits this end would wrap to 0x1000, which lies inside the file. The sum has to be
         // made in a wider type for the section to be refused.
         h.sections[1] = {0xFFFFF000, 0x2000};
       }),
       false},
      {"certificate table inside the file", with([](Headers& h) {
         // The table ends exactly at the file's end, 0x2800 + 0x200 = 0x2A00, which is still
         // allowed.
         h.certificateTableOffset = 0x2800;
         h.certificateTableSize = 0x200;
         h.fileSize = 0x2A00;
       }),
       true},
      {"certificate table past the file", with([](Headers& h) {
         // The file size stays at 0x2800, so the table starts where the file ends.
         h.certificateTableOffset = 0x2800;
         h.certificateTableSize = 0x200;
       }),
       false},
      {"data after the last section (an overlay)", with([](Headers& h) { h.fileSize = 0x4000; }), true},
  };
  for (const Case& c : cases) EXPECT_EQ(accepted(c.headers), c.accepted) << c.what;
}

// A download cut off anywhere (a body without a length whose connection
// dropped) is not the program, wherever the cut falls.
TEST(ProgramImage, RefusesAProgramCutShort) {
  Headers signedProgram;
  signedProgram.certificateTableOffset = 0x2800;
  signedProgram.certificateTableSize = 0x200;
  signedProgram.fileSize = 0x2A00;
  const std::string whole = build(signedProgram);
  // The uncut program must pass, or the refusals below could have another cause.
  ASSERT_TRUE(isWindowsX64GuiProgram(whole, whole.size()));
  const struct {
    const char* what;
    // The section table spans bytes 392 to 512, so this cut at 412 falls within its first header.
    size_t size;
  } cuts[] = {
      {"inside the section table", 0x80 + 24 + 240 + 20},
      {"right after the headers", 0x1000},
      {"inside the first section", 0x1800},
      {"between the sections", 0x2000},
      {"one byte short of the last section", 0x27FF},
      {"inside the certificate table", 0x2900},
      {"one byte short of the certificate table", 0x29FF},
  };
  // Each cut is judged twice: with only the bytes that arrived, then with the intact head and the
  // shorter size. In the second check the headers are complete for every cut, so the size has to
  // give it away.
  for (const auto& cut : cuts) {
    EXPECT_FALSE(isWindowsX64GuiProgram(whole.substr(0, cut.size), cut.size)) << cut.what;
    // The same head, judged by the size that arrived.
    EXPECT_FALSE(isWindowsX64GuiProgram(whole.substr(0, kProgramHeadBytes), cut.size)) << cut.what;
  }
}

TEST(ProgramImage, RefusesWhatIsNotAProgram) {
  // Padded beyond a million bytes, so its length alone would not rule out a program.
  const std::string html =
      "<!DOCTYPE html><html><body>502 Bad Gateway</body></html>" + std::string(1'200'000, ' ');
  EXPECT_FALSE(isWindowsX64GuiProgram(html, html.size()));
  EXPECT_FALSE(isWindowsX64GuiProgram("", 0));
  EXPECT_FALSE(isWindowsX64GuiProgram("MZ", 2));
  std::string zero = build(Headers{});
  zero[0] = 'Z';
  EXPECT_FALSE(isWindowsX64GuiProgram(zero, zero.size())) << "no MZ";
  const std::string program = build(Headers{});
  EXPECT_FALSE(isWindowsX64GuiProgram(program, 100)) << "a size smaller than the bytes given";
}

TEST(ProgramImage, CertificateTableMarksASignedBuild) {
  struct Case {
    const char* what;
    Headers headers;
    bool signedBuild;
  };
  // Only the size is set in the signed row; the table's offset stays 0 and still counts, as this
  // check has no file size to compare with.
  const Case cases[] = {
      {"no certificate table", Headers{}, false},
      {"certificate table", with([](Headers& h) { h.certificateTableSize = 0x1A28; }), true},
      {"table beyond the directories listed", with([](Headers& h) {
         h.certificateTableSize = 8;
         // Four directories are entries 0 to 3, so the certificate entry, number 4, is not among
         // them although its bytes are filled.
         h.directoryCount = 4;
       }),
       false},
      {"optional header too short for the entry", with([](Headers& h) {
         h.certificateTableSize = 8;
         // The declared header ends at 144, just where the certificate entry would begin.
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
