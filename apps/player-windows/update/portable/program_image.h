#pragma once
// Whether a downloaded file is a program this player can become: a whole
// 64-bit Windows GUI executable. An HTML error page, a 32-bit build, a console
// tool, a DLL or a download cut short would leave the listener with a player
// that does not start.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace player {

// Enough of the file's start to hold its headers and section table.
inline constexpr size_t kProgramHeadBytes = 4096;

// Whether the file of `fileSize` bytes whose first bytes (up to
// kProgramHeadBytes) are `head` is a whole Windows x64 GUI program: "MZ", a
// "PE\0\0" signature at e_lfanew, machine 0x8664, an executable image that is
// not a DLL, optional header magic 0x20B, subsystem 2 (Windows GUI), the
// headers and the section table wholly inside `head`, and every section's raw
// data and the certificate table inside the file's `fileSize` bytes.
bool isWindowsX64GuiProgram(std::string_view head, std::uint64_t fileSize);

// Whether such a program carries a certificate table (an embedded
// Authenticode signature, valid or not), judged from the headers alone. False
// when `head` does not hold the headers of a Windows x64 GUI program.
bool hasCertificateTable(std::string_view head);

}  // namespace player
