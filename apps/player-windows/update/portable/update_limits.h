#pragma once
// The bounds of one self-update. A download that breaks a bound leaves the
// running build as it was. Their texts are in update_texts.h.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace player {

// Bytes written to the new-build file, counted after decompression, so that a
// small compressed answer cannot fill the disk.
inline constexpr std::uint64_t kMaxUpdateSize = 512ull * 1024 * 1024;
// Fewer bytes than this are no build: an error page, a body cut short. Well
// below the program itself (about 300 KB), which a higher floor would refuse
// as its own update.
inline constexpr std::uint64_t kMinimumUpdateSize = 100'000;  // decimal on purpose
// The whole download, redirects included: a server that trickles bytes just
// inside the receive timeout cannot hold the update for ever.
inline constexpr std::chrono::milliseconds kDownloadTimeLimit = std::chrono::minutes(10);
// Requests of one download, the first included: the 10th redirect fails.
inline constexpr int kMaxUpdateRequests = 10;

// The User-Agent of the update request: some web firewalls refuse requests
// that carry none, and WinHTTP sends none by default.
inline constexpr std::string_view kUpdateAgentName = "RadioKAMBRUL";

}  // namespace player
