/*
 * Holds downloads open from one background thread: the constructor binds a listener and starts
 * Run, which accepts clients, has Answer send each one the headers and first bytes, and keeps the
 * sockets. Stop only raises a flag; Run closes the held sockets after leaving its loop, and the
 * destructor waits for that.
 */
#include "hold_server.hpp"

#include <string>
#include <vector>

namespace window_probe {

HoldServer::HoldServer(DWORD limitMs, size_t packageLength, size_t sent)
    : length_(packageLength), sent_(sent) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 only
  // Port 0 lets the system choose; getsockname below reads the choice back.
  address.sin_port = 0;
  int length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return;
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, limitMs] { Run(limitMs); });
}

HoldServer::~HoldServer() {
  Stop();
  // Run uses the listener until the join returns, so it is closed only afterwards.
  if (thread_.joinable()) thread_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  WSACleanup();
}

void HoldServer::Stop() { stop_ = true; }

void HoldServer::Run(DWORD limitMs) {
  std::vector<SOCKET> held;
  const ULONGLONG end = GetTickCount64() + limitMs;
  // Bounded by the time limit; wakes every 50 ms to look at the stop flag.
  while (!stop_ && GetTickCount64() < end) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener_, &readable);
    timeval wait{0, 50 * 1000};
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) {
      // One byte per client each idle tick: 120 s at 50 ms adds about 2,400 bytes, less than one
      // bar step of 10,000.
      for (SOCKET client : held) send(client, "P", 1, 0);
      continue;
    }
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    held.push_back(client);
    Answer(client);
    ++accepted_;
  }
  for (SOCKET client : held) closesocket(client);
}

void HoldServer::Answer(SOCKET client) {
  // The request, as far as it has come within a moment; its content does not matter.
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(client, &readable);
  timeval wait{2, 0};
  if (select(0, &readable, nullptr, nullptr, &wait) > 0) {
    char request[4096];
    recv(client, request, sizeof request, 0);
  }
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                       std::to_string(length_) + "\r\n\r\n";
  answer.append(sent_, 'P');
  // send may take only part of the buffer, so the loop resumes at the first unsent byte.
  for (size_t at = 0; at < answer.size();) {
    const int n = send(client, answer.data() + at, static_cast<int>(answer.size() - at), 0);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

}  // namespace window_probe
