// The page in a real engine. Wine starts Linux programs, so the DLL starts
// node on engine_bridge.mjs, which starts a headless Chromium and drives it
// over its DevTools protocol; the two talk over one loopback TCP connection
// in tab-separated lines of percent-encoded UTF-8 fields (see the bridge).
// A reader thread takes the bridge's lines and hands each to the UI thread
// through `post`, where the events reach the program as a runtime's do.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <wincrypt.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "page_side.h"
#include "recorder.h"

namespace standin {
namespace {

std::wstring fromUtf8(const std::string& text) {
  // MultiByteToWideChar fails on a length of 0, so empty text returns early. Below, the first call
  // measures and the second converts; with an explicit length no terminator is counted.
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Tabs, newlines and percent signs inside a field are all escaped, so a raw tab or newline on the
// wire is always a separator. The escapes are of UTF-8 bytes: "é" becomes "%C3%A9".
std::string percentEncode(const std::wstring& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char ch : toUtf8(text)) {
    if (isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 0xF];
    }
  }
  return out;
}

int hexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

std::wstring percentDecode(const std::string& field) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // An incomplete or malformed escape is kept as it stands: "%41" gives "A", while "%4" and
    // "100%" stay unchanged.
    if (field[i] == '%' && i + 2 < field.size() && hexValue(field[i + 1]) >= 0 &&
        hexValue(field[i + 2]) >= 0) {
      bytes += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
      i += 2;
    } else {
      bytes += field[i];
    }
  }
  // Converted only once all bytes are together, since one character may span several escapes.
  return fromUtf8(bytes);
}

// Empty fields are kept, so positions hold: "a", tab, tab, "b" gives three fields. Even an empty
// line gives one field, which is why dispatch can read f[0] unchecked.
std::vector<std::wstring> splitFields(const std::string& line) {
  std::vector<std::wstring> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        percentDecode(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Where node and the bridge are: Debian's node, the bridge from the source
// tree this DLL was built from; both can be overridden for a moved tree.
std::wstring nodeProgram() {
  const std::wstring chosen = environment(L"STANDIN_NODE");
  // Wine by default maps drive Z: to the root of the Linux file system.
  return chosen.empty() ? L"Z:\\usr\\bin\\node" : chosen;
}
std::wstring bridgeScript() {
  const std::wstring chosen = environment(L"STANDIN_ENGINE_BRIDGE");
  return chosen.empty() ? fromUtf8(STANDIN_ENGINE_BRIDGE_PATH) : chosen;
}

// The engine runs on the Linux side: the folder as Wine maps it there, or
// nothing when it has no such path.
std::wstring unixPath(const std::wstring& folder) {
  using ToUnix = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because only Wine's kernel32 has this export; linking to it would tie
  // the DLL to Wine.
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (folder.empty() || toUnix == nullptr) return {};
  char* path = toUnix(folder.c_str());
  if (path == nullptr) return {};
  const std::wstring found = fromUtf8(path);
  // Wine allocates the returned path on the process heap and leaves freeing it to the caller.
  HeapFree(GetProcessHeap(), 0, path);
  return found;
}

// Decodes in two passes, the first for the size alone. Text that is not valid base64 gives an
// empty string, which dispatch takes as no frame.
std::string fromBase64(const std::string& text) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64, nullptr, &size,
                            nullptr, nullptr))
    return {};
  std::string bytes(size, '\0');
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64,
                            reinterpret_cast<BYTE*>(bytes.data()), &size, nullptr, nullptr))
    return {};
  bytes.resize(size);
  return bytes;
}

// Calls become lines sent on the caller's thread, while the reader thread splits incoming lines
// and posts each to dispatch. connection_ and waiting_ are shared between these threads under
// lock_. scripts_, pending_, lastCall_ and engineEnded_ have no lock: the calls that use them
// belong on the thread where post_ runs its callbacks. The reader and the posted callbacks hold a
// plain `this`, so the page must outlive them.
class EnginePage : public PageSide {
 public:
  EnginePage(PageEvents& events, Post post, const std::wstring& switches, const std::wstring& userDataFolder)
      : events_(events), post_(std::move(post)) {
    InitializeSRWLock(&lock_);
    // Queued before the bridge is launched, so that it is the first line the bridge receives. The
    // lock must be initialised by then, because sendLine takes it.
    sendLine({L"start", switches, unixPath(userDataFolder)});
    if (!listenAndStart()) {
      record("EngineFailed", {L"the bridge could not be started"});
      post_([this] { events_.processFailed(0); });
    }
  }

  void navigate(const std::wstring& url) override { sendLine({L"navigate", url}); }
  void addDocumentScript(const std::wstring& id, const std::wstring& script) override {
    scripts_.insert(id);
    sendLine({L"add-script", id, script});
  }
  bool removeDocumentScript(const std::wstring& id) override {
    // An id never added, or already removed, is answered here and nothing goes to the bridge.
    if (scripts_.erase(id) == 0) return false;
    sendLine({L"remove-script", id});
    return true;
  }
  void executeScript(const std::wstring& script, std::function<void(const std::wstring&)> done) override {
    const std::wstring call = std::to_wstring(++lastCall_);
    // Stored before the line is sent, so the answer finds its entry. Without a callback nothing is
    // stored, and dispatch drops the answer for that number.
    if (done) pending_[call] = std::move(done);
    sendLine({L"execute", call, script});
  }
  void postMessageToPage(const std::wstring& text) override { sendLine({L"post-string", text}); }
  void postJsonToPage(const std::wstring& json) override { sendLine({L"post-json", json}); }
  void resize(int width, int height) override {
    sendLine({L"view", std::to_wstring(width), std::to_wstring(height)});
  }
  void pointer(const wchar_t* type, int x, int y) override {
    sendLine({L"pointer", type, std::to_wstring(x), std::to_wstring(y)});
  }
  void typeText(const std::wstring& text) override { sendLine({L"text", text}); }
  void key(int virtualKey, bool down) override {
    sendLine({L"key", std::to_wstring(virtualKey), down ? L"1" : L"0"});
  }

 private:
  bool listenAndStart() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (listener_ == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // The port is left at 0, so bind lets the system choose a free one and getsockname reads it
    // back. Listening before the bridge starts means its connection is accepted into the queue
    // even if the reader thread is not running yet.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return false;
    // sin_port is in network byte order; ntohs turns it into the number that the bridge gets as
    // its argument.
    std::wstring command =
        L"\"" + nodeProgram() + L"\" \"" + bridgeScript() + L"\" " + std::to_wstring(ntohs(address.sin_port));
    STARTUPINFOW startup{sizeof startup};
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
      return false;
    // Closing the handles does not end the process. Its loss is noticed by the connection closing,
    // not by waiting on the process.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    HANDLE reader = CreateThread(nullptr, 0, &EnginePage::readerThread, this, 0, nullptr);
    if (reader == nullptr) return false;
    CloseHandle(reader);
    return true;
  }

  // Lines made before the bridge connects wait, in order, until it does.
  void sendLine(const std::vector<std::wstring>& fields) {
    std::string line;
    // A tab is added only once the line has text, so the first field must not be empty; each
    // caller here puts a command word there.
    for (const std::wstring& field : fields) line += (line.empty() ? "" : "\t") + percentEncode(field);
    line += '\n';
    AcquireSRWLockExclusive(&lock_);
    // The lock is held from this test through the send. Otherwise the reader could flush waiting_
    // in between and leave this line stranded there, or two threads' lines could mix.
    if (connection_ == INVALID_SOCKET) {
      waiting_ += line;
    } else {
      sendAll(line);
    }
    ReleaseSRWLockExclusive(&lock_);
  }

  // Called with lock_ held. send may take only part of the bytes, hence the loop; on an error it
  // just stops, and the reader reports the loss when recv ends.
  void sendAll(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int now = send(connection_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
      if (now <= 0) return;
      sent += static_cast<std::size_t>(now);
    }
  }

  static DWORD WINAPI readerThread(void* self) {
    static_cast<EnginePage*>(self)->read();
    return 0;
  }

  void read() {
    const SOCKET connection = accept(listener_, nullptr, nullptr);
    // One bridge is all that is expected, so no further connection is taken.
    closesocket(listener_);
    if (connection == INVALID_SOCKET) return lost();
    // Each line is a whole call or event: sent at once, not held for more.
    const BOOL noDelay = TRUE;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    AcquireSRWLockExclusive(&lock_);
    connection_ = connection;
    // Flushed under the same lock that publishes connection_, so no newer line can overtake those
    // queued earlier.
    sendAll(waiting_);
    waiting_.clear();
    ReleaseSRWLockExclusive(&lock_);
    std::string received;
    char buffer[16384];
    int got = 0;
    while ((got = recv(connection, buffer, sizeof buffer, 0)) > 0) {
      // TCP keeps no line boundaries: a read may end within a line or hold several. After "audio",
      // tab, "1", newline, "na", one event is posted and "na" waits for the next read.
      received.append(buffer, static_cast<std::size_t>(got));
      std::size_t end = 0;
      while ((end = received.find('\n')) != std::string::npos) {
        std::vector<std::wstring> fields = splitFields(received.substr(0, end));
        received.erase(0, end + 1);
        post_([this, fields = std::move(fields)] { dispatch(fields); });
      }
    }
    lost();
  }

  // The bridge gone without a word: the engine is gone with it.
  void lost() {
    post_([this] {
      // Tested inside the callback, so the flag is used on the same thread as in dispatch. A
      // process-failed line of kind 0 followed by the closed connection thus gives one event, not
      // two.
      if (engineEnded_) return;
      engineEnded_ = true;
      events_.processFailed(0);
    });
  }

  void dispatch(const std::vector<std::wstring>& f) {
    const std::wstring& what = f[0];
    // Fields missing from a short line read as 0 or as empty text instead of running past the end.
    auto number = [&f](std::size_t i) { return i < f.size() ? _wtoi64(f[i].c_str()) : 0; };
    auto text = [&f](std::size_t i) { return i < f.size() ? f[i] : std::wstring(); };
    if (what == L"nav-starting") {
      events_.navigationStarting(static_cast<std::uint64_t>(number(1)), text(2), number(3) != 0,
                                 number(4) != 0);
    } else if (what == L"content-loading") {
      events_.contentLoading(static_cast<std::uint64_t>(number(1)), number(2) != 0, text(3));
    } else if (what == L"nav-completed") {
      events_.navigationCompleted(static_cast<std::uint64_t>(number(1)), number(2) != 0,
                                  static_cast<int>(number(3)));
    } else if (what == L"message") {
      events_.messageFromPage(text(1), text(2));
    } else if (what == L"executed") {
      auto found = pending_.find(text(1));
      if (found == pending_.end()) return;
      auto done = std::move(found->second);
      // Removed before the callback runs, because the callback may call executeScript and change
      // the map.
      pending_.erase(found);
      done(text(2));
    } else if (what == L"audio") {
      events_.audioPlaying(number(1) != 0);
    } else if (what == L"process-failed") {
      const int kind = static_cast<int>(number(1));
      // Kind 0 is the one lost() reports too, so both share the flag; other kinds are passed on
      // each time they arrive.
      if (kind == 0) {
        if (engineEnded_) return;
        engineEnded_ = true;
      }
      events_.processFailed(kind);
    } else if (what == L"frame") {
      const std::string image = fromBase64(toUtf8(text(1)));
      if (!image.empty()) events_.pageFrame(image);
    } else if (what == L"engine") {
      record("EngineStarted", {static_cast<long long>(number(1)), text(2)});
    }
  }

  // Held by reference, so the receiver of the events must outlive the page.
  PageEvents& events_;
  Post post_;
  SRWLOCK lock_;
  SOCKET listener_ = INVALID_SOCKET;
  SOCKET connection_ = INVALID_SOCKET;  // under lock_
  std::string waiting_;                 // under lock_
  std::set<std::wstring> scripts_;
  std::map<std::wstring, std::function<void(const std::wstring&)>> pending_;
  unsigned long long lastCall_ = 0;
  bool engineEnded_ = false;
};

}  // namespace

// Returns a page even when the bridge could not be started; the caller learns of that through
// processFailed(0), not from a null pointer.
std::unique_ptr<PageSide> makeEnginePage(PageEvents& events, Post post, const std::wstring& switches,
                                         const std::wstring& userDataFolder) {
  return std::make_unique<EnginePage>(events, std::move(post), switches, userDataFolder);
}

}  // namespace standin
