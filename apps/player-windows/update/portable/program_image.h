#pragma once
// Whether a downloaded file is a program this player can become: a 64-bit
// Windows GUI executable. An HTML error page, a 32-bit build or a console
// tool would leave the listener with a player that does not start.
#include <cstddef>
#include <string_view>

namespace player {

// Enough of the file's start to hold its headers.
inline constexpr size_t kProgramHeadBytes = 4096;

// Whether the file whose first bytes (up to kProgramHeadBytes) are `head` is a
// Windows x64 GUI program: "MZ", a "PE\0\0" signature at e_lfanew (headers
// wholly inside `head`), machine 0x8664, optional header magic 0x20B,
// subsystem 2 (Windows GUI).
bool isWindowsX64GuiProgram(std::string_view head);

// Whether such a program carries a certificate table (an embedded
// Authenticode signature, valid or not). False when `head` is not a Windows
// x64 GUI program.
bool hasCertificateTable(std::string_view head);

}  // namespace player
