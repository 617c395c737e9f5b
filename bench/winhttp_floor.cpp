// The floor for the update download: the least a WinHTTP program can do to
// fetch a body into a file. Open, connect, send, receive, then read into a
// 1 MiB buffer and write each read to the file; no bound, no check, no
// redirect. bench/update_download.py compares the update code with it.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct InternetClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<void, InternetClose>;

struct FileClose {
  void operator()(HANDLE file) const { CloseHandle(file); }
};
using File = std::unique_ptr<void, FileClose>;

// Bytes written, or -1 when a step failed (its error code printed).
long long download(const wchar_t* address, const wchar_t* path) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  wchar_t host[256] = {};
  wchar_t target[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = target;
  parts.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(address, 0, 0, &parts)) return -1;
  Internet session(
      WinHttpOpen(L"floor", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return -1;
  Internet connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
  if (!connection) return -1;
  Internet request(WinHttpOpenRequest(connection.get(), L"GET", target, nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return -1;
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                          0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    return -1;
  }
  File file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return -1;
  }
  std::vector<char> buffer(1 << 20);
  long long total = 0;
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got)) return -1;
    if (got == 0) return total;
    DWORD written = 0;
    if (!WriteFile(file.get(), buffer.data(), got, &written, nullptr) || written != got) return -1;
    total += got;
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: winhttp_floor <address> <file>\n");
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  long long bytes = download(argv[1], argv[2]);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (bytes < 0) {
    std::printf("error=%lu\n", GetLastError());
    return 1;
  }
  std::printf("seconds=%.3f bytes=%lld\n", seconds, bytes);
  return 0;
}
