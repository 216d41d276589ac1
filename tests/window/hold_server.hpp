// A package server that never answers: it listens on 127.0.0.1, accepts connections and keeps
// them open without a byte of reply until it is stopped (or its time limit runs out), so the
// updater stays on its download text for as long as the probe measures its window.
#pragma once
#include <winsock2.h>

#include <atomic>
#include <thread>

namespace window_probe {

class HoldServer {
 public:
  // Listens on a free port; port() is 0 when that failed.
  explicit HoldServer(DWORD limitMs);
  HoldServer(const HoldServer&) = delete;
  HoldServer& operator=(const HoldServer&) = delete;
  ~HoldServer();

  unsigned short port() const { return port_; }
  // Connections accepted so far.
  int accepted() const { return accepted_.load(); }
  // Closes every connection: the pending download fails.
  void Stop();

 private:
  void Run(DWORD limitMs);

  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace window_probe
