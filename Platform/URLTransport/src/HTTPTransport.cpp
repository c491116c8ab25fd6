/*
 * Performs one HTTP/1.1 exchange on the calling thread, as a coroutine driven by a private
 * io_context. sendHTTPRequest splits the URL, fixes one deadline and spawns Exchange::run, which
 * resolves, connects, does the TLS handshake if the scheme asks for one and hands the stream to
 * talk. talk leaves the parsed reply in the Exchange, from which sendHTTPRequest builds the result
 * once the context has run out of work. Boost errors travel out as exceptions and become NSError
 * codes through codeOf.
 */
#include "URLTransport/HTTPTransport.hpp"

#include <openssl/ssl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "Foundation/Error.hpp"
#include "URLTarget.hpp"

namespace URLTransport {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using detail::parseTarget;
using detail::Target;

[[noreturn]] void fail(std::int64_t code) { throw Foundation::NSError(kNSURLErrorDomain, code); }

// The order of the tests matters: the size limits and the cut-short replies belong to Beast's HTTP
// error category too, so they must be picked out before the category test turns the rest into a
// bad server response.
std::int64_t codeOf(const boost::system::error_code& error) {
  if (error == beast::error::timeout) return kNSURLErrorTimedOut;
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again)
    return kNSURLErrorCannotFindHost;
  if (error == asio::error::connection_refused || error == asio::error::network_unreachable ||
      error == asio::error::host_unreachable)
    return kNSURLErrorCannotConnectToHost;
  if (error == http::error::body_limit || error == http::error::buffer_overflow || error == http::error::header_limit)
    return kNSURLErrorDataLengthExceedsMaximum;
  if (error.category() == asio::error::get_ssl_category() || error == asio::ssl::error::stream_truncated)
    return kNSURLErrorSecureConnectionFailed;
  // A reply cut short is a lost connection; anything else the parser
  // refuses is not HTTP.
  if (error == http::error::end_of_stream || error == http::error::partial_message)
    return kNSURLErrorNetworkConnectionLost;
  if (error.category() == boost::system::error_code(http::error::bad_version).category())
    return kNSURLErrorBadServerResponse;
  return kNSURLErrorNetworkConnectionLost;
}

// Refers to the caller's request without copying it, which holds because sendHTTPRequest blocks
// until the coroutine is done.
struct Exchange {
  const Foundation::URLRequest& request;
  Target target;
  std::size_t maximumBodyBytes;
  std::chrono::steady_clock::time_point deadline;
  http::response<http::vector_body<std::uint8_t>> reply;
  std::optional<boost::system::error_code> failure;

  // What is left of the one deadline, so that stream steps share it: with 60 s allowed and 20 s
  // used, the next gets 40 s. Past the deadline it is zero, never negative.
  std::chrono::steady_clock::duration remaining() const {
    return std::max(deadline - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
  }

  http::request<http::vector_body<std::uint8_t>> message() const {
    http::request<http::vector_body<std::uint8_t>> out;
    out.method_string(request.httpMethod);
    out.target(target.pathAndQuery);
    out.version(11);
    for (const auto& [name, value] : request.allHTTPHeaderFields) out.set(name, value);
    // Set after the caller's fields, so a Host or Connection among them is replaced.
    out.set(http::field::host, target.hostHeader);
    out.set(http::field::connection, "close");
    if (request.httpBody) out.body() = request.httpBody->bytes();
    // Derives Content-Length from the body, which must therefore be in place first.
    out.prepare_payload();
    return out;
  }

  template <class Stream>
  asio::awaitable<void> talk(Stream& stream) {
    auto out = message();
    beast::get_lowest_layer(stream).expires_after(remaining());
    co_await http::async_write(stream, out, asio::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::vector_body<std::uint8_t>> parser;
    // Beast's own limit for a response body is 8 MiB, below this transport's default. A longer
    // body fails the read with body_limit.
    parser.body_limit(maximumBodyBytes);
    beast::get_lowest_layer(stream).expires_after(remaining());
    co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
    reply = parser.release();
  }

  asio::awaitable<void> run(asio::ssl::context& tls) {
    auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    beast::tcp_stream tcpStream(executor);
    tcpStream.expires_after(remaining());
    auto endpoints = co_await resolver.async_resolve(target.host, target.port, asio::use_awaitable);
    tcpStream.expires_after(remaining());
    co_await tcpStream.async_connect(endpoints, asio::use_awaitable);
    if (!target.secure) {
      co_await talk(tcpStream);
      co_return;
    }
    beast::ssl_stream<beast::tcp_stream> stream(std::move(tcpStream), tls);
    // The name the certificate must carry, and the name the server picks
    // its certificate by.
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(target.host));
    if (SSL_set_tlsext_host_name(stream.native_handle(), target.host.c_str()) != 1)
      fail(kNSURLErrorSecureConnectionFailed);
    beast::get_lowest_layer(stream).expires_after(remaining());
    co_await stream.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
    co_await talk(stream);
  }
};

}  // namespace

HTTPExchange sendHTTPRequest(const Foundation::URLRequest& request, std::size_t maximumBodyBytes) {
  if (!request.url) fail(kNSURLErrorBadURL);
  const auto text = request.url->absoluteString();
  auto target = parseTarget(text);
  // A zero, negative, infinite or NaN time-out becomes 60 s, and a longer one than a day is cut to
  // 86400 s, which keeps the cast to the clock's ticks below in range.
  const double seconds = std::isfinite(request.timeoutInterval) && request.timeoutInterval > 0
                             ? std::min(request.timeoutInterval, 86400.0)
                             : 60.0;
  Exchange exchange{request,
                    std::move(target),
                    maximumBodyBytes,
                    std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(seconds)),
                    {},
                    std::nullopt};

  asio::io_context context;
  asio::ssl::context tls(asio::ssl::context::tls_client);
  tls.set_default_verify_paths();
  tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                  asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
  std::exception_ptr thrown;
  // The coroutine refers to exchange and tls, and the handler to thrown; they live in this frame,
  // which stays put until context.run returns.
  asio::co_spawn(context, exchange.run(tls), [&thrown](std::exception_ptr error) { thrown = std::move(error); });
  context.run();
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const boost::system::system_error& error) {
      // Only Boost's errors are translated; an NSError thrown inside run leaves as it is.
      fail(codeOf(error.code()));
    }
  }

  HTTPExchange result;
  auto& response = result.response;
  response.url = request.url;
  // Any status counts as a result: a 404 or a redirect is returned, neither thrown nor followed.
  response.statusCode = static_cast<int>(exchange.reply.result_int());
  response.httpVersion = exchange.reply.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto& field : exchange.reply)
    response.allHeaderFields[std::string(field.name_string())] = std::string(field.value());
  if (auto type = exchange.reply.find(http::field::content_type); type != exchange.reply.end()) {
    std::string value(type->value());
    // "text/html; charset=utf-8" gives "text/html"; without a semicolon find returns npos and the
    // whole value is kept.
    response.mimeType = value.substr(0, value.find(';'));
  }
  // The number of body bytes received, not the header's figure; it must be taken before the next
  // line moves the body away.
  response.expectedContentLength = static_cast<std::int64_t>(exchange.reply.body().size());
  result.body = Foundation::Data(std::move(exchange.reply.body()));
  return result;
}

}  // namespace URLTransport
