#include "URLTransport/HTTPTransport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "Foundation/Error.hpp"
#include "URLTransportTesting/LocalHTTPServer.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

using LocalServer = URLTransport::testing::LocalHTTPServer;

Foundation::URLRequest post(const std::string& url, std::string body) {
  Foundation::URLRequest request(*Foundation::URL::fromString(url));
  request.httpMethod = "POST";
  request.allHTTPHeaderFields["Content-Type"] = "text/plain";
  request.allHTTPHeaderFields["Authorization"] = "Bearer demo";
  request.httpBody = Foundation::Data(std::vector<std::uint8_t>(body.begin(), body.end()));
  return request;
}

// The error code of a failed exchange; 0 when it answered.
std::int64_t failureCode(const Foundation::URLRequest& request,
                         std::size_t limit = URLTransport::kMaximumReplyBodyBytes) {
  try {
    (void)URLTransport::sendHTTPRequest(request, limit);
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), URLTransport::kNSURLErrorDomain);
    return error.code();
  }
  return 0;
}

TEST(HTTPTransport, PostsTheBodyWithItsHeadersAndReadsTheReplyWhole) {
  LocalServer server([](const auto&) {
    return LocalServer::Answer{
        201, R"({"text":"hi"})", {{"Content-Type", "application/json; charset=utf-8"}, {"X-Id", "7"}}, {}};
  });
  auto exchange = URLTransport::sendHTTPRequest(post(server.url("/api/v1?x=1#part"), "hello"));
  EXPECT_EQ(exchange.response.statusCode, 201);
  EXPECT_EQ(exchange.response.httpVersion, "HTTP/1.1");
  EXPECT_EQ(exchange.response.mimeType, "application/json");
  EXPECT_EQ(exchange.response.allHeaderFields.at("X-Id"), "7");
  EXPECT_EQ(exchange.body.bytes(),
            (std::vector<std::uint8_t>{'{', '"', 't', 'e', 'x', 't', '"', ':', '"', 'h', 'i', '"', '}'}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method_string(), "POST");
  // The fragment stays here; the query goes.
  EXPECT_EQ(requests[0].target(), "/api/v1?x=1");
  EXPECT_EQ(requests[0].body(), "hello");
  EXPECT_EQ(requests[0][http::field::authorization], "Bearer demo");
  EXPECT_EQ(requests[0][http::field::content_length], "5");
  EXPECT_EQ(requests[0][http::field::host], "127.0.0.1:" + std::to_string(server.port()));
}

TEST(HTTPTransport, AnErrorStatusIsAnAnswerNotAFailure) {
  LocalServer server([](const auto&) { return LocalServer::Answer{503, "", {}, {}}; });
  auto exchange = URLTransport::sendHTTPRequest(post(server.url("/"), ""));
  EXPECT_EQ(exchange.response.statusCode, 503);
  EXPECT_TRUE(exchange.body.bytes().empty());
}

TEST(HTTPTransport, AReplyBodyIsReadUpToTheLimitAndNotPastIt) {
  LocalServer server([](const auto& request) {
    return LocalServer::Answer{200, std::string(std::stoul(std::string(request.target().substr(1))), 'a'), {}, {}};
  });
  EXPECT_EQ(failureCode(post(server.url("/1024"), ""), 1024), 0);
  EXPECT_EQ(failureCode(post(server.url("/1025"), ""), 1024), URLTransport::kNSURLErrorDataLengthExceedsMaximum);
  // The standard cap: 16 MiB.
  EXPECT_EQ(failureCode(post(server.url("/" + std::to_string((16U << 20U) + 1U)), "")),
            URLTransport::kNSURLErrorDataLengthExceedsMaximum);
}

TEST(HTTPTransport, WhatIsNotAnHTTPReplyIsABadServerResponseOrALostConnection) {
  struct Case {
    const char* raw;
    std::int64_t code;
  };
  for (auto c : std::vector<Case>{{"SSH-2.0-OpenSSH\r\n\r\n", URLTransport::kNSURLErrorBadServerResponse},
                                  {"", URLTransport::kNSURLErrorNetworkConnectionLost}}) {
    LocalServer server([c](const auto&) { return LocalServer::Answer{200, "", {}, std::string(c.raw)}; });
    EXPECT_EQ(failureCode(post(server.url("/"), "")), c.code) << c.raw;
  }
}

TEST(HTTPTransport, RefusesWhatItCannotReach) {
  // A port nothing listens on: the server's, once it is gone.
  unsigned short closed = 0;
  {
    LocalServer server([](const auto&) { return LocalServer::Answer{}; });
    closed = server.port();
  }
  struct Case {
    std::string url;
    std::int64_t code;
  };
  for (const auto& c : std::vector<Case>{
           {"http://127.0.0.1:" + std::to_string(closed) + "/", URLTransport::kNSURLErrorCannotConnectToHost},
           {"ftp://127.0.0.1/", URLTransport::kNSURLErrorUnsupportedURL},
           {"http://user:secret@127.0.0.1/", URLTransport::kNSURLErrorBadURL},
           {"http://127.0.0.1:0/", URLTransport::kNSURLErrorBadURL},
           {"http://127.0.0.1:65536/", URLTransport::kNSURLErrorBadURL},
           {"http://host.invalid/", URLTransport::kNSURLErrorCannotFindHost},
       }) {
    auto url = Foundation::URL::fromString(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(failureCode(post(c.url, "")), c.code) << c.url;
  }
}

TEST(HTTPTransport, ASilentServerTimesOutAtTheRequestsTimeOut) {
  // Accepts and never answers.
  asio::io_context context;
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  auto request = post("http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/", "");
  request.timeoutInterval = 0.2;
  EXPECT_EQ(failureCode(request), URLTransport::kNSURLErrorTimedOut);
}

}  // namespace
