#pragma once
// The bounds of one self-update and the texts of the checks on the file it
// writes. A download that breaks a bound leaves the running build as it was.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace player {

// Bytes written to the new-build file, counted after decompression, so that a
// small compressed answer cannot fill the disk.
inline constexpr std::uint64_t kMaxUpdateSize = 512ull * 1024 * 1024;
// The whole download, redirects included: a server that trickles bytes just
// inside the receive timeout cannot hold the update for ever.
inline constexpr std::chrono::milliseconds kDownloadTimeLimit = std::chrono::minutes(10);

inline constexpr std::string_view kTooLargeText = "arquivo grande demais";
inline constexpr std::string_view kInvalidProgramText = "arquivo inválido";
inline constexpr std::string_view kDownloadTimeText = "tempo limite do download esgotado";

// The User-Agent of the update request: some web firewalls refuse requests
// that carry none, and WinHTTP sends none by default.
inline constexpr std::string_view kUpdateAgentName = "RadioKAMBRUL";

}  // namespace player
