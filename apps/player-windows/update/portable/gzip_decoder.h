#pragma once
// gzip (RFC 1952) over DEFLATE (RFC 1951), streamed: compressed bytes are
// pulled from a source and the decompressed ones pushed to a sink in pieces,
// with only the 32 KiB window kept. Our own code because WinHTTP's built-in
// decompression is missing on older Windows and under Wine. Every length and
// distance is checked: damaged input gives an error, never a wild access.
#include "update/portable/byte_stream.h"

namespace player {

// Decodes one or more concatenated gzip members until the source ends. The
// error text says what was wrong with the stream (or passes on the source's
// or the sink's error).
MaybeError gunzip(ByteSource& compressed, ByteSink& out);

}  // namespace player
