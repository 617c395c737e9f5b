#include "update/portable/gzip_decoder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace player {
namespace {

constexpr std::size_t kWindowSize = 32768;  // farthest distance DEFLATE can reach
constexpr std::size_t kFlushChunk = 65536;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLiteralCodes = 286;
constexpr int kMaxDistanceCodes = 30;
constexpr int kFixedLiteralCodes = 288;

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr auto kCrcTable = makeCrcTable();

std::uint32_t updateCrc(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xff] ^ (crc >> 8);
  return ~crc;
}

// Canonical Huffman code as counts per length and symbols in code order.
struct Huffman {
  std::array<short, kMaxCodeBits + 1> count{};
  std::array<short, kFixedLiteralCodes> symbol{};
};

// Returns 0 for a complete code, > 0 for an incomplete one, < 0 when
// over-subscribed.
int buildHuffman(Huffman& h, const short* lengths, int n) {
  h.count.fill(0);
  for (int s = 0; s < n; ++s) h.count[lengths[s]]++;
  if (h.count[0] == n) return 0;
  int left = 1;
  for (int len = 1; len <= kMaxCodeBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return left;
  }
  std::array<short, kMaxCodeBits + 1> offsets{};
  for (int len = 1; len < kMaxCodeBits; ++len) offsets[len + 1] = static_cast<short>(offsets[len] + h.count[len]);
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<short>(s);
  }
  return left;
}

constexpr std::array<short, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<short, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<short, 30> kDistanceBase = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                  33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<short, 30> kDistanceExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class Inflater {
 public:
  Inflater(ByteSource& in, ByteSink& out) : in_(in), out_(out), input_(65536), window_(kWindowSize + kFlushChunk) {}

  MaybeError run() {
    if (!member()) return error_;
    while (moreInput()) {
      if (!member()) return error_;
    }
    return error_;
  }

 private:
  bool fail(std::string text) {
    if (!error_) error_ = Error{"gzip: " + std::move(text)};
    return false;
  }

  bool fillInput() {
    if (inPos_ < inEnd_) return true;
    if (inEnded_ || error_) return false;
    auto got = in_.read(input_.data(), input_.size());
    if (!got) {
      error_ = got.error();
      return false;
    }
    inPos_ = 0;
    inEnd_ = got.value();
    if (inEnd_ == 0) inEnded_ = true;
    return inEnd_ > 0;
  }

  bool moreInput() { return bitCount_ >= 8 || fillInput(); }

  bool bits(int n, unsigned& value) {
    while (bitCount_ < n) {
      if (!fillInput()) return error_ ? false : fail("unexpected end of compressed data");
      bitBuffer_ |= static_cast<std::uint32_t>(input_[inPos_++]) << bitCount_;
      bitCount_ += 8;
    }
    value = bitBuffer_ & ((1u << n) - 1);
    bitBuffer_ >>= n;
    bitCount_ -= n;
    return true;
  }

  void alignToByte() {
    int drop = bitCount_ % 8;
    bitBuffer_ >>= drop;
    bitCount_ -= drop;
  }

  bool readLE(int bytes, std::uint32_t& value) {
    value = 0;
    for (int i = 0; i < bytes; ++i) {
      unsigned b;
      if (!bits(8, b)) return false;
      value |= static_cast<std::uint32_t>(b) << (8 * i);
    }
    return true;
  }

  bool skipZeroTerminated() {
    for (;;) {
      unsigned b;
      if (!bits(8, b)) return false;
      if (b == 0) return true;
    }
  }

  bool member() {
    std::uint32_t magic, method, flags, ignored;
    if (!readLE(2, magic) || !readLE(1, method) || !readLE(1, flags)) return false;
    if (magic != 0x8b1f) return fail("invalid header");
    if (method != 8) return fail("unsupported compression method");
    if (flags & 0xe0) return fail("reserved header flags set");
    if (!readLE(4, ignored) || !readLE(2, ignored)) return false;  // time, extra flags, system
    if (flags & 0x04) {
      std::uint32_t extraLength;
      if (!readLE(2, extraLength)) return false;
      for (std::uint32_t i = 0; i < extraLength; ++i) {
        if (!readLE(1, ignored)) return false;
      }
    }
    if ((flags & 0x08) && !skipZeroTerminated()) return false;
    if ((flags & 0x10) && !skipZeroTerminated()) return false;
    if ((flags & 0x02) && !readLE(2, ignored)) return false;

    crc_ = 0;
    produced_ = 0;
    outPos_ = flushed_ = 0;
    unsigned last = 0;
    do {
      unsigned type;
      if (!bits(1, last) || !bits(2, type)) return false;
      bool ok = type == 0 ? storedBlock() : type == 1 ? fixedBlock() : type == 2 ? dynamicBlock()
                                                                             : fail("invalid block type");
      if (!ok) return false;
    } while (!last);
    if (!flush()) return false;

    alignToByte();
    std::uint32_t crc, size;
    if (!readLE(4, crc) || !readLE(4, size)) return false;
    if (crc != crc_) return fail("checksum error");
    if (size != static_cast<std::uint32_t>(produced_)) return fail("length error");
    return true;
  }

  bool flush() {
    if (outPos_ > flushed_) {
      crc_ = updateCrc(crc_, window_.data() + flushed_, outPos_ - flushed_);
      if (auto failed = out_.write(window_.data() + flushed_, outPos_ - flushed_)) {
        error_ = failed;
        return false;
      }
      flushed_ = outPos_;
    }
    if (outPos_ == window_.size()) {
      std::memmove(window_.data(), window_.data() + outPos_ - kWindowSize, kWindowSize);
      outPos_ = flushed_ = kWindowSize;
    }
    return true;
  }

  bool put(unsigned char byte) {
    window_[outPos_++] = byte;
    ++produced_;
    return outPos_ < window_.size() || flush();
  }

  bool storedBlock() {
    alignToByte();
    std::uint32_t length, complement;
    if (!readLE(2, length) || !readLE(2, complement)) return false;
    if (length != (~complement & 0xffff)) return fail("invalid stored block lengths");
    while (length > 0 && bitCount_ > 0) {
      unsigned b;
      if (!bits(8, b) || !put(static_cast<unsigned char>(b))) return false;
      --length;
    }
    while (length > 0) {
      if (!fillInput()) return error_ ? false : fail("unexpected end of compressed data");
      while (length > 0 && inPos_ < inEnd_) {
        if (!put(input_[inPos_++])) return false;
        --length;
      }
    }
    return true;
  }

  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      unsigned bit;
      if (!bits(1, bit)) return -1;
      code |= static_cast<int>(bit);
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    fail("invalid code");
    return -1;
  }

  bool codes(const Huffman& lengths, const Huffman& distances) {
    for (;;) {
      int symbol = decode(lengths);
      if (symbol < 0) return false;
      if (symbol < 256) {
        if (!put(static_cast<unsigned char>(symbol))) return false;
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      if (symbol >= 29) return fail("invalid length code");
      unsigned extra;
      if (!bits(kLengthExtra[symbol], extra)) return false;
      std::size_t length = kLengthBase[symbol] + extra;
      int distanceSymbol = decode(distances);
      if (distanceSymbol < 0) return false;
      if (distanceSymbol >= 30) return fail("invalid distance code");
      if (!bits(kDistanceExtra[distanceSymbol], extra)) return false;
      std::size_t distance = kDistanceBase[distanceSymbol] + extra;
      if (distance > produced_ || distance > outPos_) return fail("distance too far back");
      while (length-- > 0) {
        if (!put(window_[outPos_ - distance])) return false;
      }
    }
  }

  bool fixedBlock() {
    if (!fixedBuilt_) {
      std::array<short, kFixedLiteralCodes + kMaxDistanceCodes> lengths{};
      int s = 0;
      for (; s < 144; ++s) lengths[s] = 8;
      for (; s < 256; ++s) lengths[s] = 9;
      for (; s < 280; ++s) lengths[s] = 7;
      for (; s < kFixedLiteralCodes; ++s) lengths[s] = 8;
      buildHuffman(fixedLengths_, lengths.data(), kFixedLiteralCodes);
      for (s = 0; s < kMaxDistanceCodes; ++s) lengths[s] = 5;
      buildHuffman(fixedDistances_, lengths.data(), kMaxDistanceCodes);
      fixedBuilt_ = true;
    }
    return codes(fixedLengths_, fixedDistances_);
  }

  bool dynamicBlock() {
    static constexpr std::array<short, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    unsigned literalCount, distanceCount, codeCount;
    if (!bits(5, literalCount) || !bits(5, distanceCount) || !bits(4, codeCount)) return false;
    literalCount += 257;
    distanceCount += 1;
    codeCount += 4;
    if (literalCount > kMaxLiteralCodes || distanceCount > kMaxDistanceCodes) return fail("bad counts");

    std::array<short, kMaxLiteralCodes + kMaxDistanceCodes> lengths{};
    for (unsigned i = 0; i < codeCount; ++i) {
      unsigned len;
      if (!bits(3, len)) return false;
      lengths[kOrder[i]] = static_cast<short>(len);
    }
    Huffman codeLengths;
    if (buildHuffman(codeLengths, lengths.data(), 19) != 0) return fail("incomplete code length code");

    unsigned index = 0;
    while (index < literalCount + distanceCount) {
      int symbol = decode(codeLengths);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[index++] = static_cast<short>(symbol);
        continue;
      }
      short repeated = 0;
      unsigned times;
      if (symbol == 16) {
        if (index == 0) return fail("repeat with no first length");
        repeated = lengths[index - 1];
        if (!bits(2, times)) return false;
        times += 3;
      } else if (symbol == 17) {
        if (!bits(3, times)) return false;
        times += 3;
      } else {
        if (!bits(7, times)) return false;
        times += 11;
      }
      if (index + times > literalCount + distanceCount) return fail("too many lengths");
      while (times-- > 0) lengths[index++] = repeated;
    }
    if (lengths[256] == 0) return fail("no end-of-block code");

    Huffman literals, distances;
    int err = buildHuffman(literals, lengths.data(), static_cast<int>(literalCount));
    if (err < 0 || (err > 0 && literalCount - literals.count[0] != 1)) return fail("incomplete literal code");
    err = buildHuffman(distances, lengths.data() + literalCount, static_cast<int>(distanceCount));
    if (err < 0 || (err > 0 && distanceCount - distances.count[0] != 1)) return fail("incomplete distance code");
    return codes(literals, distances);
  }

  ByteSource& in_;
  ByteSink& out_;
  std::vector<unsigned char> input_;
  std::size_t inPos_ = 0, inEnd_ = 0;
  bool inEnded_ = false;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;

  std::vector<unsigned char> window_;  // history, then output not yet flushed
  std::size_t outPos_ = 0, flushed_ = 0;
  std::uint64_t produced_ = 0;  // bytes of the current member
  std::uint32_t crc_ = 0;

  bool fixedBuilt_ = false;
  Huffman fixedLengths_, fixedDistances_;
  MaybeError error_;
};

}  // namespace

MaybeError gunzip(ByteSource& compressed, ByteSink& out) {
  Inflater inflater(compressed, out);
  return inflater.run();
}

}  // namespace player
