#include "base/debugger_report.h"

#include <algorithm>
#include <iterator>

namespace player {

void reportToDebugger(std::string_view what) noexcept {
  // On the stack, converted in place: a report must not fail for want of
  // memory, and a longer one is cut.
  constexpr wchar_t kPrefix[] = L"R\u00E1dio KAMBRUL: ";
  constexpr int kPrefixLength = static_cast<int>(std::size(kPrefix)) - 1;
  wchar_t line[512];
  std::copy(kPrefix, kPrefix + kPrefixLength, line);
  const int room = static_cast<int>(std::size(line)) - kPrefixLength - 2;
  const int length = static_cast<int>(std::min<std::size_t>(what.size(), room));
  const int written = MultiByteToWideChar(CP_UTF8, 0, what.data(), length, line + kPrefixLength, room);
  line[kPrefixLength + written] = L'\n';
  line[kPrefixLength + written + 1] = L'\0';
  OutputDebugStringW(line);
}

}  // namespace player
