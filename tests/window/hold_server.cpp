#include "hold_server.hpp"

#include <vector>

namespace window_probe {

HoldServer::HoldServer(DWORD limitMs) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (listener_ == INVALID_SOCKET) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1 only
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
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) continue;
    held.push_back(client);
    ++accepted_;
  }
  for (SOCKET client : held) closesocket(client);
}

}  // namespace window_probe
