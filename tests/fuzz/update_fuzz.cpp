// libFuzzer target for the update's text and stream parsing: the gzip
// decoder (input split at a place the data chooses) and the address rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "update/portable/gzip_decoder.h"
#include "update/portable/self_update_rules.h"
#include "update/portable/update_client_rules.h"

namespace {

// Gives the decoder its input at most piece_ bytes a read, so its state has to survive a break at
// any offset. Once pos_ reaches size_ a read gives 0, the end of the input.
class PieceSource : public player::ByteSource {
 public:
  PieceSource(const uint8_t* data, size_t size, size_t piece) : data_(data), size_(size), piece_(piece) {}
  player::Result<size_t> read(unsigned char* buffer, size_t capacity) override {
    size_t n = std::min({piece_, capacity, size_ - pos_});
    std::copy_n(data_ + pos_, n, buffer);
    pos_ += n;
    return n;
  }

 private:
  const uint8_t* data_;
  size_t size_, piece_, pos_ = 0;
};

class CountingSink : public player::ByteSink {
 public:
  player::MaybeError write(const unsigned char*, size_t size) override {
    total_ += size;
    // The size is added before the test, so exactly 64 MiB passes and one byte more fails.
    if (total_ > (64u << 20)) return player::Error{"too much output"};  // bound the fuzzer's time
    return std::nullopt;
  }

 private:
  size_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the piece size, 1 to 64: 65 % 64 is 1, giving pieces of 2 bytes. The
  // added 1 keeps a read from giving 0 before the end.
  PieceSource source(data + 1, size - 1, 1 + data[0] % 64);
  CountingSink sink;
  std::ignore = player::gunzip(source, sink);

  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string_view base = text.substr(0, text.find('\n'));
  // The whole input, first byte included, is read again as text and split at its first newline.
  // Without one, base is everything, and substr past the end would throw, hence the empty
  // location.
  std::string_view location = base.size() < text.size() ? text.substr(base.size() + 1) : std::string_view();
  std::ignore = player::parseUpdateAddress(base);
  if (auto url = player::parseUrl(base)) {
    std::ignore = player::proxyFor(url.value(), location, location);
    player::bypassesProxy(url.value().host, url.value().port, location);
    std::ignore = player::nextHop(url.value(), player::HopAnswer{302, std::string(location)}, 1);
  }
  return 0;
}
