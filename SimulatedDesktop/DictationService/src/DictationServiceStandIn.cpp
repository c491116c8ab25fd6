/*
 * Serves scripted dictation sessions from coroutines that all run on one thread, the only one that
 * runs the io_context. The constructor binds the port, queues the accept loop and then starts that
 * thread; the loop spawns one serve coroutine per connection. A session goes from the HTTP request
 * through the token check and the upgrade to a read loop that counts chunks and answers commits.
 * Because the coroutines share a single thread, the session counter and the options need no lock,
 * but the log callback is called on that thread and not on the owner's.
 */
#include "DictationServiceStandIn/DictationServiceStandIn.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

namespace tolvane::DictationServiceStandIn {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaximumDepth = 256;
// This is 16 MiB, or 16777216 bytes; a longer message makes the read fail, which ends the session.
constexpr std::size_t kMaximumFrameBytes = std::size_t{16} << 20U;

// The decoded length of Base64 text.
std::size_t decodedLength(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // The division rounds down, which gives the exact size for well-formed text: "AAAA" is 4 * 3 / 4
  // = 3, and "AAE=" without its padding is 9 / 4 = 2. The characters themselves are not checked.
  return (text.size() * 3) / 4;
}

// The bearer token of an "Authorization" value; none unless it is one.
std::optional<std::string> bearerToken(std::string_view value) {
  constexpr std::string_view kPrefix = "Bearer ";
  // A missing header reads as empty text and fails the prefix test, so it ends up like a prefix
  // with nothing after it. The prefix match is case-sensitive.
  if (!value.starts_with(kPrefix) || value.size() == kPrefix.size()) return std::nullopt;
  return std::string(value.substr(kPrefix.size()));
}

std::optional<boost::json::object> parsedObject(const std::string& text) {
  boost::json::parse_options options;
  options.max_depth = kMaximumDepth;
  boost::system::error_code error;
  // The overload with an error code reports bad or too deeply nested text without throwing, so a
  // bad frame cannot end the session's coroutine.
  auto value = boost::json::parse(text, error, {}, options);
  if (error || !value.is_object()) return std::nullopt;
  return value.as_object();
}

}  // namespace

// The coroutines use this object through a plain pointer, so it must outlive the thread that runs
// them. The acceptor is declared after the context it depends on and is therefore destroyed before
// it.
struct DictationService::State {
  ServiceOptions options;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;
  std::uint64_t nextSession = 1;

  void log(const std::string& line) const {
    if (options.log) options.log(line);
  }

  asio::awaitable<void> accept() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      // Each session is spawned separately, so a slow client does not hold up the next accept.
      // Refused connections use up a session number too.
      asio::co_spawn(context, serve(std::move(socket), nextSession++), asio::detached);
    }
  }

  asio::awaitable<void> serve(tcp::socket socket, std::uint64_t session) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{64} * 1024);
    // A URL with many key terms is long.
    parser.header_limit(128 * 1024);
    // The deadline is set once, so it covers both reading the request and writing a refusal.
    stream.expires_after(std::chrono::seconds(30));
    auto [readError, readLength] =
        co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    (void)readLength;
    if (readError) co_return;
    auto request = parser.release();
    auto token = bearerToken(request[http::field::authorization]);
    if (!websocket::is_upgrade(request) || !token) {
      // The token decides first: without one the answer is 401 even if the request is no upgrade,
      // and 400 is left for a plain request that has a token.
      http::response<http::string_body> refusal{token ? http::status::bad_request : http::status::unauthorized,
                                                request.version()};
      refusal.set(http::field::content_type, "application/json");
      refusal.body() = token ? R"({"error":"not a web-socket upgrade"})" : R"({"error":"unauthorized"})";
      refusal.prepare_payload();
      co_await http::async_write(stream, refusal, asio::as_tuple(asio::use_awaitable));
      log("session " + std::to_string(session) + " refused: " + (token ? "not an upgrade" : "no bearer token"));
      co_return;
    }
    const bool streamError = *token == kStreamErrorToken;
    // The web-socket stream applies its own timeouts, so the TCP stream's deadline has to be off
    // or it would cut a long session.
    stream.expires_never();
    websocket::stream<beast::tcp_stream> ws(std::move(stream));
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(kMaximumFrameBytes);
    // The upgrade request has already been read from the socket, so it is handed over here instead
    // of being read again.
    auto [acceptError] = co_await ws.async_accept(request, asio::as_tuple(asio::use_awaitable));
    if (acceptError) co_return;
    log("session " + std::to_string(session) + " opened (target " + std::to_string(request.target().size()) +
        " characters)");

    asio::steady_timer delay(context, options.sessionStartDelay);
    co_await delay.async_wait(asio::as_tuple(asio::use_awaitable));
    ws.text(true);
    const std::string started = R"({"type":"session_started"})";
    // The buffer only refers to the text, so the string must stay alive until the write completes.
    auto [startError, startWritten] =
        co_await ws.async_write(asio::buffer(started), asio::as_tuple(asio::use_awaitable));
    (void)startWritten;
    if (startError) co_return;

    std::size_t chunks = 0;
    std::size_t audioBytes = 0;
    for (;;) {
      beast::flat_buffer frame;
      auto [error, length] = co_await ws.async_read(frame, asio::as_tuple(asio::use_awaitable));
      (void)length;
      // A normal close, a timeout and an oversized message all arrive here as errors, so this is
      // where the totals are logged.
      if (error) {
        log("session " + std::to_string(session) + " ended after " + std::to_string(chunks) + " chunks, " +
            std::to_string(audioBytes) + " audio bytes");
        co_return;
      }
      if (!ws.got_text()) continue;
      auto message = parsedObject(beast::buffers_to_string(frame.data()));
      if (!message) continue;
      if (const auto* type = message->if_contains("type");
          type && type->is_string() && type->get_string() == "postprocess_prompt") {
        log("session " + std::to_string(session) + " post-processing prompt received");
        continue;
      }
      const auto* messageType = message->if_contains("message_type");
      if (!messageType || !messageType->is_string() || messageType->get_string() != "input_audio_chunk") continue;
      // Counting comes before the commit check, so the committing chunk is included, and so is one
      // without audio. The totals are not reset, so a second commit reports the whole session.
      ++chunks;
      if (const auto* audio = message->if_contains("audio_base_64"); audio && audio->is_string())
        audioBytes += decodedLength(audio->get_string());
      const auto* commit = message->if_contains("commit");
      if (!commit || !commit->is_bool() || !commit->get_bool()) continue;
      log("session " + std::to_string(session) + " committed after " + std::to_string(chunks) + " chunks, " +
          std::to_string(audioBytes) + " audio bytes");
      std::vector<std::string> replies;
      if (streamError) {
        replies.emplace_back(R"({"type":"error","message":"Simulated streaming failure"})");
      } else {
        // The partial is the text up to its second space: in "Hello from the simulated..." the
        // spaces are at 5 and 10, giving "Hello from". With one space or none, the search returns
        // npos and the whole text is used; npos + 1 wraps to 0, so the inner miss does no harm.
        const auto words = options.finalText.substr(0, options.finalText.find(' ', options.finalText.find(' ') + 1));
        replies.push_back(boost::json::serialize(boost::json::object{{"type", "partial_transcript"}, {"text", words}}));
        replies.push_back(boost::json::serialize(boost::json::object{
            {"type", "final_transcript"}, {"text", options.finalText}, {"raw_text", options.finalText}}));
      }
      for (const auto& reply : replies) {
        auto [writeError, written] = co_await ws.async_write(asio::buffer(reply), asio::as_tuple(asio::use_awaitable));
        (void)written;
        if (writeError) co_return;
      }
    }
  }
};

// Binding and listening happen before the thread exists, so a failure throws with nothing to join,
// and port() is valid once construction succeeds.
DictationService::DictationService(ServiceOptions options) : state_(std::make_shared<State>()) {
  state_->options = std::move(options);
  tcp::endpoint endpoint(asio::ip::make_address_v4("127.0.0.1"), state_->options.port);
  state_->acceptor.open(endpoint.protocol());
  state_->acceptor.set_option(asio::socket_base::reuse_address(true));
  state_->acceptor.bind(endpoint);
  state_->acceptor.listen();
  // The accept loop is queued before the thread runs the context, because run() returns at once
  // when there is no work.
  asio::co_spawn(state_->context, state_->accept(), asio::detached);
  state_->thread = std::thread([state = state_.get()] { state->context.run(); });
}

// Stopping leaves suspended sessions where they are, so clients see the connection drop without a
// close handshake. The join must come before the state is released, and it means the service must
// not be destroyed from its own log callback.
DictationService::~DictationService() {
  state_->context.stop();
  if (state_->thread.joinable()) state_->thread.join();
}

// Asking the socket gives the port the kernel picked, while options.port stays 0 in that case.
std::uint16_t DictationService::port() const { return state_->acceptor.local_endpoint().port(); }

std::string DictationService::baseURL() const { return "http://127.0.0.1:" + std::to_string(port()); }

}  // namespace tolvane::DictationServiceStandIn
