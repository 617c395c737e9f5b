#include "update/portable/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace player {
namespace {

TEST(Crc32, KnownValues) {
  const auto of = [](const std::string& text) {
    return updateCrc32(0, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  };
  EXPECT_EQ(of(""), 0u);
  EXPECT_EQ(of("123456789"), 0xCBF43926u);  // the check value of CRC-32/ISO-HDLC
  EXPECT_EQ(of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(Crc32, AgreesWithZlibAcrossPiecesOfAnyLength) {
  // The program puts this one in zlib's place: it must give zlib's values,
  // also when the data comes in pieces, as inflate hands it over.
  std::mt19937 random(13);
  std::vector<unsigned char> data(70000);
  for (unsigned char& byte : data) byte = static_cast<unsigned char>(random());
  for (size_t piece : {1u, 7u, 8u, 255u, 4096u, 65536u, 70000u}) {
    std::uint32_t ours = 0;
    uLong theirs = crc32(0L, Z_NULL, 0);
    for (size_t at = 0; at < data.size(); at += piece) {
      const size_t size = std::min(piece, data.size() - at);
      ours = updateCrc32(ours, data.data() + at, size);
      theirs = crc32(theirs, data.data() + at, static_cast<uInt>(size));
    }
    EXPECT_EQ(ours, theirs) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace player
