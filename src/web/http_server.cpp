/*
 * Connects libmicrohttpd to the routes and the live feed. Server's constructor binds the address
 * and starts the daemon, whose connection threads enter at Answer; that gets a Response from the
 * routes and passes it to Queue as a memory buffer, an open file or a stream of unknown length.
 * For a stream, ReadLive pulls text from the LiveFeed into a Viewer that belongs to the MHD
 * response until FreeViewer. Those threads use the Server through a plain pointer, so routes_ and
 * feed_ are set before the daemon starts, and the destructor raises stopping_ before it waits for
 * them.
 */
#include "web/http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace morvik::web {

namespace {

constexpr const char* kSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; connect-src 'self'; "
    "base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
constexpr std::size_t kLiveChunkBytes = 64 * 1024;
// The longest a quiet stream blocks in one call to the feed, and so about how long ReadLive takes
// to notice that the server is stopping.
constexpr auto kLiveWait = std::chrono::milliseconds(500);

void AddCommonHeaders(MHD_Response* r, const Response& response) {
  MHD_add_response_header(r, "Content-Type", response.type.c_str());
  MHD_add_response_header(r, "Content-Security-Policy", kSecurityPolicy);
  MHD_add_response_header(r, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(r, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(r, "X-Frame-Options", "DENY");
  MHD_add_response_header(r, "Cache-Control", response.cache.c_str());
  for (const auto& [name, value] : response.headers) MHD_add_response_header(r, name.c_str(), value.c_str());
}

// Takes over r: a queued response keeps its own reference, so ours is dropped whether or not
// queueing worked. A null r, from a failed create call, gives MHD_NO, on which MHD closes the
// connection.
MHD_Result Queue(MHD_Connection* connection, const Response& response, MHD_Response* r) {
  if (!r) return MHD_NO;
  AddCommonHeaders(r, response);
  const MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(response.status), r);
  MHD_destroy_response(r);
  return result;
}

}  // namespace

// One /api/live stream: its place in the feed and the text not yet taken by the socket.
struct Server::Viewer {
  Server* server;
  LiveFeed::Cursor cursor;
  std::string pending;
  std::size_t taken = 0;
};

namespace {

// Runs on the connection's own thread, so it may block. It refills pending only when the last text
// is used up and hands it out in pieces of at most max: 100000 bytes with a max of 65536 go as
// 65536, then 34464. The inner loop is left only with text in hand or at the end of the stream.
ssize_t ReadLive(void* cls, uint64_t, char* buffer, size_t max) {
  auto* v = static_cast<Server::Viewer*>(cls);
  if (v->taken >= v->pending.size()) {
    v->pending.clear();
    v->taken = 0;
    const auto quiet_until = std::chrono::steady_clock::now() + kLiveKeepAlive;
    while (v->pending.empty()) {
      if (v->server->Stopping() || !v->server->Feed()) return MHD_CONTENT_READER_END_OF_STREAM;
      if (!v->server->Feed()->Next(v->cursor, v->pending, kLiveChunkBytes, kLiveWait))
        return MHD_CONTENT_READER_END_OF_STREAM;
      // Now and then a comment, so a viewer that went away is noticed at the write.
      if (v->pending.empty() && std::chrono::steady_clock::now() >= quiet_until) v->pending = ": still here\n\n";
    }
  }
  const std::size_t n = std::min(max, v->pending.size() - v->taken);
  std::memcpy(buffer, v->pending.data() + v->taken, n);
  v->taken += n;
  return static_cast<ssize_t>(n);
}

void FreeViewer(void* cls) { delete static_cast<Server::Viewer*>(cls); }

// MHD calls this more than once for a request: first with the headers, then for any body, then
// with a size of 0, when the answer is made. The address of marker only tells the first call from
// the later ones.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t* upload_data_size, void** request_state) {
  auto* server = static_cast<Server*>(cls);
  const bool get = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0, head = std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  if (!get && !head) {
    // Read-only: anything else is refused before any body is read.
    Response refuse = TextResponse(405, "GET and HEAD only");
    refuse.headers.push_back({"Allow", "GET, HEAD"});
    MHD_Response* r = MHD_create_response_from_buffer(refuse.body.size(), refuse.body.data(), MHD_RESPMEM_MUST_COPY);
    return Queue(connection, refuse, r);
  }
  if (*request_state == nullptr) {  // headers in; a GET body (none expected) follows, if any
    static int marker;
    *request_state = &marker;
    return MHD_YES;
  }
  if (*upload_data_size != 0) {  // a GET with a body: ignored
    *upload_data_size = 0;
    return MHD_YES;
  }
  const QueryArgument query = [connection](const char* name) -> std::optional<std::string> {
    const char* v = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  Response response = server->GetRoutes().Get(url, query);
  MHD_Response* r = nullptr;
  if (response.live && server->Feed()) {
    // Once made, the response owns the viewer and FreeViewer deletes it; if creation fails that
    // callback never comes, so it is deleted here. The zero cursor makes the feed send its whole
    // state first.
    auto* viewer = new Server::Viewer{server, {}, {}, 0};
    r = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, &ReadLive, viewer, &FreeViewer);
    if (!r) delete viewer;
  } else if (response.live) {
    response = TextResponse(404, "no live feed");
    r = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
  } else if (response.fd >= 0) {
    r = MHD_create_response_from_fd(response.size, response.fd);  // takes the file
    if (!r) ::close(response.fd);
  } else {
    // response is a local and MHD sends after this function has returned, so the body has to be
    // copied.
    r = MHD_create_response_from_buffer(response.body.size(), response.body.data(), MHD_RESPMEM_MUST_COPY);
  }
  return Queue(connection, response, r);
}

// Live rows are small writes: sent at once, not held back for the peer's delayed acknowledgement.
void OnConnection(void*, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
  if (code != MHD_CONNECTION_NOTIFY_STARTED) return;
  if (const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)) {
    const int one = 1;
    setsockopt(info->connect_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
}

bool IsLoopback(const sockaddr_storage& a) {
  if (a.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
  const auto& six = reinterpret_cast<const sockaddr_in6&>(a).sin6_addr;
  return IN6_IS_ADDR_LOOPBACK(&six);
}

}  // namespace

Server::Server(const std::string& address, int port, Routes routes, LiveFeed* feed, ServerLimits limits)
    : address_(address), routes_(std::move(routes)), feed_(feed) {
  sockaddr_storage bind_to{};
  // inet_pton reads numeric addresses only, so this one name is mapped by hand.
  const std::string host = address == "localhost" ? "127.0.0.1" : address;
  auto* four = reinterpret_cast<sockaddr_in*>(&bind_to);
  auto* six = reinterpret_cast<sockaddr_in6*>(&bind_to);
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  if (inet_pton(AF_INET, host.c_str(), &four->sin_addr) == 1) {
    four->sin_family = AF_INET;
    four->sin_port = htons(static_cast<std::uint16_t>(port));
  } else if (inet_pton(AF_INET6, host.c_str(), &six->sin6_addr) == 1) {
    six->sin6_family = AF_INET6;
    six->sin6_port = htons(static_cast<std::uint16_t>(port));
    flags |= MHD_USE_IPv6;
  } else {
    throw std::runtime_error("--serve: '" + address + "' is not an IPv4 or IPv6 address");
  }
  loopback_ = IsLoopback(bind_to);
  daemon_ = MHD_start_daemon(flags, static_cast<std::uint16_t>(port), nullptr, nullptr, &Answer, this,
                             MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&bind_to),
                             MHD_OPTION_CONNECTION_LIMIT, limits.connections,
                             MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.connections_per_address,
                             MHD_OPTION_CONNECTION_TIMEOUT, limits.idle_timeout_s,
                             MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits.request_bytes,
                             MHD_OPTION_THREAD_STACK_SIZE, limits.thread_stack_bytes,
                             MHD_OPTION_LISTEN_BACKLOG_SIZE, 256u,
                             MHD_OPTION_NOTIFY_CONNECTION, &OnConnection, nullptr,
                             MHD_OPTION_END);
  if (!daemon_)
    throw std::runtime_error("cannot serve on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno) +
                             " (is the port taken?)");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_LISTEN_FD);
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // Port 0 lets the system choose, so the real port is read back from the listening socket; if
  // that fails, the requested number stands.
  port_ = port;
  if (info && getsockname(info->listen_fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0)
    port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                             : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

Server::~Server() {
  // This has to come first: MHD_stop_daemon waits for the connection threads, and a stream in
  // ReadLive would go on until it sees the flag. The feed is not owned here and has to outlive
  // this call.
  stopping_ = true;
  MHD_stop_daemon(daemon_);
}

std::string Server::Url() const {
  // IPv6 addresses need brackets to keep their colons apart from the port's: ::1 with port 8273
  // becomes [::1]:8273.
  const bool six = address_.find(':') != std::string::npos;
  return "http://" + (six ? "[" + address_ + "]" : address_) + ":" + std::to_string(port_) + "/";
}

}  // namespace morvik::web
