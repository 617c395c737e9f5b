#pragma once
// gzip, streamed: compressed bytes are pulled from a source and the
// decompressed ones pushed to a sink in pieces, never held whole. zlib does
// the decoding (WinHTTP's own decompression is missing on older Windows and
// under Wine, and a parser of network bytes is best left to a library that
// the whole world fuzzes).
#include "update/portable/byte_stream.h"

namespace player {

// Decodes one or more concatenated gzip members until the source ends. The
// error text says what was wrong with the stream (or passes on the source's
// or the sink's error).
MaybeError gunzip(ByteSource& compressed, ByteSink& out);

}  // namespace player
