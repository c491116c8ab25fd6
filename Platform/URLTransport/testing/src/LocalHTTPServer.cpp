/*
 * Serves canned replies to tests with blocking calls on one thread, started by the constructor and
 * joined by the destructor. serve accepts, reads, records and answers in a loop, and the mutex
 * guards only the recorded requests that other threads copy out.
 */
#include "URLTransportTesting/LocalHTTPServer.hpp"

#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

namespace URLTransport::testing {

namespace {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
}  // namespace

// The acceptor is already listening when the thread starts, so port and url are valid as soon as
// the constructor returns.
LocalHTTPServer::LocalHTTPServer(std::function<Answer(const Request&)> answer)
    : answer_(std::move(answer)), acceptor_(context_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
  thread_ = std::thread([this] { serve(); });
}

LocalHTTPServer::~LocalHTTPServer() {
  // Must come before the poke: serve would otherwise go back to a blocking accept and the join
  // would hang.
  stopping_ = true;
  // Wakes the accept with a last connection.
  boost::system::error_code ignored;
  tcp::socket poke(context_);
  poke.connect(acceptor_.local_endpoint(), ignored);
  thread_.join();
}

unsigned short LocalHTTPServer::port() const { return acceptor_.local_endpoint().port(); }

std::string LocalHTTPServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<LocalHTTPServer::Request> LocalHTTPServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LocalHTTPServer::serve() {
  while (!stopping_) {
    boost::system::error_code error;
    tcp::socket socket(context_);
    acceptor_.accept(socket, error);
    if (error || stopping_) return;
    beast::flat_buffer buffer;
    Request request;
    http::read(socket, buffer, request, error);
    if (error) continue;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer is made, so a client holding its reply finds its request here.
      // The lock is released first, so answer_ may call requests.
      requests_.push_back(request);
    }
    auto answer = answer_(request);
    if (answer.raw) {
      asio::write(socket, asio::buffer(*answer.raw), error);
    } else {
      http::response<http::string_body> reply{static_cast<http::status>(answer.status), 11};
      for (const auto& [name, value] : answer.headers) reply.set(name, value);
      reply.body() = answer.body;
      // Sets Content-Length from the finished body: "hello" gives 5.
      reply.prepare_payload();
      http::write(socket, reply, error);
    }
    socket.shutdown(tcp::socket::shutdown_both, error);
  }
}

}  // namespace URLTransport::testing
