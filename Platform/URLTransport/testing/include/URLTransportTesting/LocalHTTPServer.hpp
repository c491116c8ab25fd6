#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>

namespace URLTransport::testing {

// A one-connection-at-a-time HTTP server on 127.0.0.1 at a port the kernel
// picks, on a thread of its own: it reads each request whole, records it,
// and writes what `answer` makes of it (or, given raw bytes, exactly those),
// then closes the connection.
class LocalHTTPServer {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  struct Answer {
    unsigned status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> raw;
  };

  explicit LocalHTTPServer(std::function<Answer(const Request&)> answer);
  ~LocalHTTPServer();
  LocalHTTPServer(const LocalHTTPServer&) = delete;
  LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

  unsigned short port() const;
  std::string url(const std::string& path) const;
  std::vector<Request> requests() const;

 private:
  void serve();

  std::function<Answer(const Request&)> answer_;
  boost::asio::io_context context_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace URLTransport::testing
