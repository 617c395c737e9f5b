#include "update/portable/gzip_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace player {
namespace {

using Bytes = std::vector<unsigned char>;

// Compressed bytes handed out in reads of a fixed size, as a network would.
class SplitSource : public ByteSource {
 public:
  SplitSource(const Bytes& data, std::size_t piece) : data_(data), piece_(piece) {}
  Result<std::size_t> read(unsigned char* buffer, std::size_t capacity) override {
    std::size_t n = std::min({piece_, capacity, data_.size() - pos_});
    std::copy_n(data_.begin() + static_cast<long>(pos_), n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const Bytes& data_;
  std::size_t piece_;
  std::size_t pos_ = 0;
};

class CollectSink : public ByteSink {
 public:
  MaybeError write(const unsigned char* data, std::size_t size) override {
    largestWrite = std::max(largestWrite, size);
    out.insert(out.end(), data, data + size);
    return std::nullopt;
  }
  Bytes out;
  std::size_t largestWrite = 0;
};

Bytes gzipOf(const Bytes& plain, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15 + 16, 9, strategy), Z_OK);
  Bytes out(deflateBound(&z, plain.size()) + 64);
  z.next_in = const_cast<unsigned char*>(plain.data());
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes sampleText(std::size_t size, unsigned seed) {
  // Words from a small vocabulary: long matches, dynamic codes, far distances.
  static const char* words[] = {"radio ", "kambrul ", "player ", "update ",
                                "build ", "\n",       "x",       "0123456789 "};
  std::mt19937 rng(seed);
  Bytes out;
  while (out.size() < size) {
    const char* w = words[rng() % 8];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

Bytes randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<unsigned char>(rng());
  return out;
}

TEST(Gunzip, StreamsAcrossReadSizes) {
  struct Case {
    const char* label;
    Bytes plain;
    int level;
    int strategy;
  };
  const Case cases[] = {
      {"empty", {}, 6, Z_DEFAULT_STRATEGY},
      {"text", sampleText(300'000, 1), 9, Z_DEFAULT_STRATEGY},
      {"random, stored blocks", randomBytes(200'000, 3), 0, Z_DEFAULT_STRATEGY},
      {"runs: one small read gives much output", Bytes(1'000'000, 'a'), 9, Z_RLE},
  };
  for (const Case& c : cases) {
    Bytes compressed = gzipOf(c.plain, c.level, c.strategy);
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, compressed.size() + 1}) {
      if (piece == 1 && compressed.size() > 100'000) continue;  // keep it quick
      SplitSource source(compressed, piece);
      CollectSink sink;
      MaybeError error = gunzip(source, sink);
      ASSERT_FALSE(error) << c.label << " piece " << piece << ": " << error->text;
      EXPECT_TRUE(sink.out == c.plain) << c.label << " piece " << piece;
      EXPECT_LE(sink.largestWrite, 65536u) << c.label;  // streamed in pieces, never whole
    }
  }
}

TEST(Gunzip, ConcatenatedMembers) {
  Bytes first = gzipOf(sampleText(5000, 5), 6);
  Bytes second = gzipOf(sampleText(7000, 6), 1);
  Bytes all = first;
  all.insert(all.end(), second.begin(), second.end());
  Bytes expected = sampleText(5000, 5);
  Bytes more = sampleText(7000, 6);
  expected.insert(expected.end(), more.begin(), more.end());
  for (std::size_t piece :
       {std::size_t{3}, first.size(), all.size()}) {  // a member ending on a read boundary
    SplitSource source(all, piece);
    CollectSink sink;
    MaybeError error = gunzip(source, sink);
    ASSERT_FALSE(error) << error->text;
    EXPECT_TRUE(sink.out == expected) << "piece " << piece;
  }
}

TEST(Gunzip, DamagedStreamsAreErrors) {
  Bytes good = gzipOf(sampleText(50'000, 7), 9);
  struct Case {
    const char* label;
    Bytes data;
  };
  std::vector<Case> cases = {
      {"empty input", {}},
      {"not gzip", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0}},
      {"zlib stream, not gzip", {0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {"cut in the header", Bytes(good.begin(), good.begin() + 5)},
      {"cut in the data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))},
      {"cut in the trailer", Bytes(good.begin(), good.end() - 3)},
      {"trailing garbage", good},
  };
  cases.back().data.push_back('!');
  Bytes badCrc = good;
  badCrc[badCrc.size() - 6] ^= 1;
  cases.push_back({"checksum", badCrc});
  Bytes badSize = good;
  badSize[badSize.size() - 2] ^= 1;
  cases.push_back({"length", badSize});
  for (const Case& c : cases) {
    SplitSource source(c.data, 4096);
    CollectSink sink;
    EXPECT_TRUE(gunzip(source, sink).has_value()) << c.label;
  }
}

TEST(Gunzip, SourceAndSinkErrorsPassThrough) {
  class FailingSource : public ByteSource {
   public:
    Result<std::size_t> read(unsigned char*, std::size_t) override { return Error{"connection reset"}; }
  } failing;
  CollectSink sink;
  MaybeError error = gunzip(failing, sink);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "connection reset");

  class FullSink : public ByteSink {
   public:
    MaybeError write(const unsigned char*, std::size_t) override { return Error{"disk full"}; }
  } full;
  Bytes good = gzipOf(sampleText(200'000, 10), 6);
  SplitSource source(good, 4096);
  error = gunzip(source, full);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->text, "disk full");
}

}  // namespace
}  // namespace player
