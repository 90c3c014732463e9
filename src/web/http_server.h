#pragma once
// The gallery's HTTP server (libmicrohttpd, a thread a connection): GET and HEAD only, bounded in
// connections, request and header size and idle time; every answer carries a Content-Security-
// Policy that allows no inline script. /api/live streams the live feed to each viewer from the
// viewer's own thread, so a slow one only falls behind (and misses rows) by itself.
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "log/log_reader.h"
#include "web/live_feed.h"
#include "web/routes.h"

struct MHD_Daemon;

namespace morvik::web {

struct ServerLimits {
  unsigned connections = 512;          // at once, in all
  unsigned connections_per_address = 300;
  unsigned idle_timeout_s = 30;        // a connection that sends or takes nothing for this long goes
  std::size_t request_bytes = 16384;   // request line and headers
  std::size_t thread_stack_bytes = 512 * 1024;
};

inline constexpr auto kLiveKeepAlive = std::chrono::seconds(10);  // a comment when nothing happens

class Server {
 public:
  // Listens on address:port (port 0: any free one); throws std::runtime_error when it cannot.
  Server(const std::string& address, int port, Routes routes, LiveFeed* feed, ServerLimits limits = {});
  ~Server();  // stops, ending every live stream
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:8273/"
  std::string Url() const;
  // Whether the address is a loopback one (nothing but this machine reaches it).
  bool Loopback() const { return loopback_; }

  struct Viewer;
  bool Stopping() const { return stopping_.load(); }
  LiveFeed* Feed() const { return feed_; }
  const Routes& GetRoutes() const { return routes_; }

 private:
  std::string address_;
  int port_ = 0;
  bool loopback_ = true;
  Routes routes_;
  LiveFeed* feed_;
  std::atomic<bool> stopping_{false};
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace morvik::web
