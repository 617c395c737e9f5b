#pragma once
// The version and edition a build carries in its version resource, read from
// the file itself: an update compares them with the running build's before
// the exchange, so that no page can send the player back to an older build or
// over to the other edition.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace player {

// The file version of the fixed part of the resource (FILEVERSION a,b,c,d),
// and its "Edition" string: the edition name the build was made for
// (base/portable/paths.h), set by the build; ASCII, as edition names are.
struct ProgramVersion {
  std::array<std::uint16_t, 4> number{};
  std::string edition;
  bool operator==(const ProgramVersion&) const = default;
};

// Reads a file at an offset: up to `size` bytes, fewer at its end or on a
// read error.
class ReadFileAt {
 public:
  virtual ~ReadFileAt() = default;
  virtual std::string operator()(std::uint64_t offset, std::size_t size) const = 0;
};

// The version and edition in the version resource (type 16, its first name
// and language; a VS_VERSIONINFO tree) of the PE file of `fileSize` bytes
// that `read` reads, found through the section table and the resource
// directory. Nothing when the file has no such resource, its tables lead
// outside it, the fixed part is missing or damaged, or no string table
// holds an "Edition".
std::optional<ProgramVersion> readProgramVersion(const ReadFileAt& read, std::uint64_t fileSize);

}  // namespace player
