// Passes every connection made to loopback ports here on to the same ports
// of another loopback address, bytes as they are (TLS included). Under Wine
// it stands for a page server that runs on the Linux side: a driver that
// starts and ends its page server as a Windows process takes the pages away
// by ending the relay, and brings them back by starting it again.
//
//   port_relay.exe <target IPv4 address> <port>...
//
// Listens on 127.0.0.1 at each port; ends with 1 when one cannot be taken,
// else runs until it is ended.
#include <winsock2.h>
#include <ws2tcpip.h>
// (winsock2.h first: windows.h alone would bring the old winsock in.)
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

struct Listener {
  SOCKET socket;
  in_addr target;
  unsigned short port;
};

// One relayed connection: two pumps, the last one to end closes both sockets.
struct Connection {
  SOCKET client;
  SOCKET server;
  LONG pumpsRunning = 2;
};

struct Pump {
  Connection* connection;
  SOCKET from;
  SOCKET to;
};

DWORD WINAPI pump(void* argument) {
  const Pump job = *static_cast<Pump*>(argument);
  delete static_cast<Pump*>(argument);
  char buffer[16384];
  for (;;) {
    const int got = recv(job.from, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    int sent = 0;
    while (sent < got) {
      const int now = send(job.to, buffer + sent, got - sent, 0);
      if (now <= 0) break;
      sent += now;
    }
    if (sent < got) break;
  }
  // The other side learns that no more comes from this one.
  shutdown(job.to, SD_SEND);
  if (InterlockedDecrement(&job.connection->pumpsRunning) == 0) {
    closesocket(job.connection->client);
    closesocket(job.connection->server);
    delete job.connection;
  }
  return 0;
}

bool startPump(Connection* connection, SOCKET from, SOCKET to) {
  HANDLE thread = CreateThread(nullptr, 0, pump, new Pump{connection, from, to}, 0, nullptr);
  if (thread == nullptr) return false;
  CloseHandle(thread);
  return true;
}

void relay(const Listener& listener, SOCKET client) {
  const SOCKET server = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(listener.port);
  address.sin_addr = listener.target;
  if (server == INVALID_SOCKET ||
      connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Nothing behind the relay: the client sees its connection closed.
    if (server != INVALID_SOCKET) closesocket(server);
    closesocket(client);
    return;
  }
  auto* connection = new Connection{client, server};
  if (!startPump(connection, client, server)) InterlockedDecrement(&connection->pumpsRunning);
  if (!startPump(connection, server, client) && InterlockedDecrement(&connection->pumpsRunning) == 0) {
    closesocket(client);
    closesocket(server);
    delete connection;
  }
}

DWORD WINAPI acceptLoop(void* argument) {
  const Listener& listener = *static_cast<Listener*>(argument);
  for (;;) {
    const SOCKET client = accept(listener.socket, nullptr, nullptr);
    if (client == INVALID_SOCKET) return 1;
    relay(listener, client);
  }
}

SOCKET listenOn(unsigned short port) {
  const SOCKET listening = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listening == INVALID_SOCKET) return INVALID_SOCKET;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listening, SOMAXCONN) != 0) {
    closesocket(listening);
    return INVALID_SOCKET;
  }
  return listening;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: port_relay.exe <target IPv4 address> <port>...\n", stderr);
    return 2;
  }
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 1;
  in_addr target{};
  if (InetPtonW(AF_INET, argv[1], &target) != 1) {
    std::fwprintf(stderr, L"port_relay: not an IPv4 address: %ls\n", argv[1]);
    return 2;
  }
  std::vector<Listener> listeners;
  listeners.reserve(argc - 2);
  for (int i = 2; i < argc; ++i) {
    const auto port = static_cast<unsigned short>(std::wcstoul(argv[i], nullptr, 10));
    const SOCKET listening = listenOn(port);
    if (listening == INVALID_SOCKET) {
      std::fwprintf(stderr, L"port_relay: cannot listen on 127.0.0.1:%u (error %d)\n", port,
                    WSAGetLastError());
      return 1;
    }
    listeners.push_back({listening, target, port});
  }
  std::vector<HANDLE> loops;
  for (Listener& listener : listeners) {
    HANDLE loop = CreateThread(nullptr, 0, acceptLoop, &listener, 0, nullptr);
    if (loop == nullptr) return 1;
    loops.push_back(loop);
  }
  // Each loop runs until its socket fails, which ends the relay.
  WaitForMultipleObjects(static_cast<DWORD>(loops.size()), loops.data(), FALSE, INFINITE);
  return 1;
}
