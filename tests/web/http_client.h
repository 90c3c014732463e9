#pragma once
// A plain HTTP/1.1 client over a loopback socket, for putting the gallery's server through real
// requests, well formed or not.
#include <chrono>
#include <map>
#include <string>

namespace morvik::test {

struct HttpReply {
  int status = 0;  // 0: the server closed the connection without an answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends `raw` as it is and reads until the server closes (or `limit` passes).
HttpReply SendRaw(int port, const std::string& raw, std::chrono::milliseconds limit = std::chrono::seconds(5));
// "GET <target> HTTP/1.1" with Host and Connection: close.
HttpReply Request(int port, const std::string& target, const std::string& method = "GET");

// A connection kept open, for streams and for clients that stall.
class HttpConnection {
 public:
  explicit HttpConnection(int port);
  ~HttpConnection();
  bool Send(const std::string& bytes);
  // What arrives within `wait` (at most `max` bytes); "" when nothing did.
  std::string Receive(std::chrono::milliseconds wait, std::size_t max = 1 << 20);
  // True once the server has closed its end (checked for up to `wait`).
  bool ClosedByServer(std::chrono::milliseconds wait);
  bool Connected() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace morvik::test
