/*
 * A small blocking HTTP client for tests, talking to a server on the loopback address. A
 * connection sends raw bytes and collects whatever comes back until a deadline, a size limit or
 * the end of the stream; the one-shot helpers build on that and split the collected text into
 * status, headers and body.
 */
#include "web/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace morvik::test {
namespace {

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Text that doesn't start as HTTP/1.x, or has no blank line after its head, gives a default reply.
HttpReply Parse(const std::string& text) {
  HttpReply r;
  const auto head_end = text.find("\r\n\r\n");
  if (text.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) return r;
  // The version and its space take nine characters, so in "HTTP/1.1 404" the code is at 9 to 11.
  r.status = std::stoi(text.substr(9, 3));
  std::size_t at = text.find("\r\n") + 2;
  // The last header ends at head_end, which moves at two past it and stops the loop. A head with
  // only a status line starts there already.
  while (at < head_end) {
    const auto end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    if (const auto colon = line.find(':'); colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      // Lower-cased names let tests look headers up whatever case the server used. A repeated
      // header keeps its last value.
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }
    at = end + 2;
  }
  // The body is kept as received, so any chunk framing is still in it.
  r.body = text.substr(head_end + 4);
  return r;
}

}  // namespace

HttpConnection::HttpConnection(int port) : fd_(Connect(port)) {}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool HttpConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // connection into an error return instead of a SIGPIPE that would end the test program.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string HttpConnection::Receive(std::chrono::milliseconds wait, std::size_t max) {
  std::string out;
  // One deadline covers the whole call, so a server that trickles data can't extend the wait.
  const auto end = std::chrono::steady_clock::now() + wait;
  char buffer[65536];
  while (out.size() < max) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    // Capped by what is left of max: with max 70000, a full first read of 65536 leaves at most
    // 4464 for the next.
    const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, max - out.size()), 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Data that arrives while waiting is thrown away. A receive error, such as a reset, counts as
// closed too.
bool HttpConnection::ClosedByServer(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // Waits in slices of 50 ms so the deadline is checked again between them.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
  }
  return false;
}

HttpReply SendRaw(int port, const std::string& raw, std::chrono::milliseconds limit) {
  HttpConnection c(port);
  if (!c.Connected() || !c.Send(raw)) return {};
  // Reads at most 64 MiB. If the server keeps the connection open, this lasts the full limit even
  // when the reply is complete.
  return Parse(c.Receive(limit, 64 << 20));
}

HttpReply Request(int port, const std::string& target, const std::string& method) {
  // Asking the server to close lets Receive return at the end of the stream rather than at the
  // time limit.
  return SendRaw(port, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

}  // namespace morvik::test
