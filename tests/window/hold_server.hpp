// A package server that never finishes its answer: it listens on 127.0.0.1, answers each
// request with the headers of a package of `length` bytes and its first `sent` bytes, then
// trickles one more byte every 50 ms until it is stopped (or its time limit runs out), so the
// updater stays on its download text, its bar part way and all but still, for as long as the
// probe measures its window. (A connection that sends nothing after part of the content keeps
// the download service's reads waiting, and with them the window.)
#pragma once
#include <winsock2.h>

#include <atomic>
#include <thread>

namespace window_probe {

class HoldServer {
 public:
  // Listens on a free port; port() is 0 when that failed.
  HoldServer(DWORD limitMs, size_t packageLength, size_t sent);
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
  void Answer(SOCKET client);

  SOCKET listener_ = INVALID_SOCKET;
  unsigned short port_ = 0;
  size_t length_, sent_;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace window_probe
