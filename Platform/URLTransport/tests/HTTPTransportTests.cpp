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

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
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

// A certificate for "127.0.0.1" that signs itself (so no trust store has
// it), as PEM texts: the key and the certificate.
std::pair<std::string, std::string> selfSignedCertificate() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509_sign(certificate, key, EVP_sha256());
  auto pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
  };
  auto keyText = pem([key](BIO* bio) { PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
  auto certificateText = pem([certificate](BIO* bio) { PEM_write_bio_X509(bio, certificate); });
  X509_free(certificate);
  EVP_PKEY_free(key);
  return {keyText, certificateText};
}

TEST(HTTPTransport, ACertificateNoTrustedAuthoritySignedIsRefusedBeforeAnythingIsSent) {
  auto [keyText, certificateText] = selfSignedCertificate();
  asio::io_context context;
  asio::ssl::context tls(asio::ssl::context::tls_server);
  tls.use_private_key(asio::buffer(keyText), asio::ssl::context::pem);
  tls.use_certificate(asio::buffer(certificateText), asio::ssl::context::pem);
  tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const auto port = acceptor.local_endpoint().port();
  std::atomic<bool> received{false};
  std::thread server([&] {
    boost::system::error_code error;
    tcp::socket socket(context);
    acceptor.accept(socket, error);
    if (error) return;
    asio::ssl::stream<tcp::socket> stream(std::move(socket), tls);
    stream.handshake(asio::ssl::stream_base::server, error);
    if (error) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, error);
    if (!error) received = true;
  });
  auto request = post("https://127.0.0.1:" + std::to_string(port) + "/", "secret");
  request.timeoutInterval = 5;
  EXPECT_EQ(failureCode(request), URLTransport::kNSURLErrorSecureConnectionFailed);
  server.join();
  EXPECT_FALSE(received);
}

}  // namespace
