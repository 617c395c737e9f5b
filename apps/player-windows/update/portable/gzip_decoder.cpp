#include "update/portable/gzip_decoder.h"

#include <zlib.h>

#include <string>
#include <vector>

namespace player {
namespace {

constexpr std::size_t kPieceSize = 65536;
constexpr int kGzipOnly = 15 + 16;  // largest window, gzip wrapper only (no zlib or raw streams)

Error streamError(const z_stream& stream, int code) {
  const char* cause = stream.msg != nullptr ? stream.msg : zError(code);
  return Error{std::string("gzip: ") + (cause != nullptr ? cause : "dados inválidos")};
}

// One inflate stream, ended on every way out.
class Inflater {
 public:
  Inflater() { ready_ = inflateInit2(&stream_, kGzipOnly) == Z_OK; }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  MaybeError run(ByteSource& in, ByteSink& out) {
    if (!ready_) return Error{"gzip: sem memória"};
    bool memberOpen = false;  // a member has begun and not yet ended
    for (;;) {
      if (stream_.avail_in == 0) {
        Result<std::size_t> got = in.read(input_.data(), input_.size());
        if (!got) return got.error();
        if (got.value() == 0) break;
        stream_.next_in = input_.data();
        stream_.avail_in = static_cast<uInt>(got.value());
      }
      if (!memberOpen && streamEnded_) inflateReset(&stream_);  // the next member
      memberOpen = true;
      streamEnded_ = false;
      if (MaybeError failed = inflateAvailable(out)) return failed;
      if (streamEnded_) memberOpen = false;
    }
    if (memberOpen || !sawMember_) return Error{"gzip: fluxo cortado antes do fim"};
    return std::nullopt;
  }

 private:
  // Inflates what is in the input buffer, handing each piece to the sink.
  // A full output buffer may leave more output pending inside zlib, so it
  // goes round again until zlib stops short of the buffer's end.
  MaybeError inflateAvailable(ByteSink& out) {
    for (;;) {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      const int code = inflate(&stream_, Z_NO_FLUSH);
      if (code != Z_OK && code != Z_STREAM_END && code != Z_BUF_ERROR) return streamError(stream_, code);
      const std::size_t produced = output_.size() - stream_.avail_out;
      if (produced > 0) {
        if (MaybeError failed = out.write(output_.data(), produced)) return failed;
      }
      if (code == Z_STREAM_END) {
        streamEnded_ = true;
        sawMember_ = true;
        return std::nullopt;
      }
      if (stream_.avail_out != 0) break;
    }
    if (stream_.avail_in != 0) return Error{"gzip: dados inválidos"};  // no progress possible
    return std::nullopt;
  }

  z_stream stream_{};
  bool ready_ = false;
  bool streamEnded_ = false;
  bool sawMember_ = false;
  std::vector<unsigned char> input_ = std::vector<unsigned char>(kPieceSize);
  std::vector<unsigned char> output_ = std::vector<unsigned char>(kPieceSize);
};

}  // namespace

MaybeError gunzip(ByteSource& compressed, ByteSink& out) {
  Inflater inflater;
  return inflater.run(compressed, out);
}

}  // namespace player
