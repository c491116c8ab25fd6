#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "TolvaneIPC/AnyEncodable.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// Options of one handler call.
struct RequestOptions {
  // When true the JSON argument is {"data": argument}; both request routers
  // pass false.
  bool isInputDataWrapped = false;
  bool operator==(const RequestOptions&) const = default;
};

// A wrapped argument, {"data": argument}: other members are ignored, a
// missing "data" fails the decoding.
template <class Input>
struct RequestData {
  Input data;
};
template <class Input>
RequestData<Input> decode(Decoder& decoder, Tag<RequestData<Input>>) {
  auto container = decoder.container();
  return RequestData<Input>{container.template decode<Input>(CodingKeyRef("data"))};
}
template <class Input>
struct TypeName<RequestData<Input>> {
  static TypeNameInfo info() { return type_name_detail::genericIn<Input>("TolvaneIPC", "RequestData"); }
};

// What a handler call gives back: the reply, not yet encoded, or none when
// the method replies with nothing.
using RequestHandlerResult = std::optional<AnyEncodable>;

// The protocols of native request handlers. A handler type is stateless and
// never instantiated: it declares the full method name it serves and one
// static operation; the shared code decodes its input, runs it, and hands
// back its output (see `handleRequest`).
//
//   struct WindowManagementMinimizeWindowHandler {
//     static constexpr std::string_view method = "windowManagement.minimizeWindow";
//     struct Input { long windowId = 0; };   // described beside the handler
//     using Output = void;                   // or an encodable record
//     static Async<Output> handle(Input input, IPCComponent source);
//   };
//
// A handler checks its input, calls the object that owns the work and maps
// the result; the work lives in that object. `Output` is `void` when the
// method replies with nothing; an `Output` that is neither void nor
// encodable does not compile into the registry.
template <class H>
concept AnyRequestHandler = requires {
  { H::method } -> std::convertible_to<std::string_view>;
};

// A handler of a method without an argument.
template <class H>
concept RequestHandler = AnyRequestHandler<H> && requires(IPCComponent source) {
  typename H::Output;
  { H::handle(source) } -> std::same_as<Async<typename H::Output>>;
};

// A handler of a method with an argument, `Input`, decoded from the JSON.
template <class H>
concept RequestHandlerWithInput = AnyRequestHandler<H> && requires(typename H::Input input, IPCComponent source) {
  typename H::Output;
  { H::handle(std::move(input), source) } -> std::same_as<Async<typename H::Output>>;
};

namespace request_handler_detail {
// Both must be called inside a catch block: they throw the current error as
// the handler failure it is.
//
// A decoding failure: `failedToDecodeInput` with the decoder's error.
[[noreturn]] void throwDecodingFailure();
// A handler failure: a `RequestHandlerError` unchanged, anything else as
// `failedToProcess` with the handler's error.
[[noreturn]] void throwProcessingFailure();
}  // namespace request_handler_detail

// The one behaviour of every handler: decodes the argument bytes with
// `JSON::decoder()` as the handler's `Input` (or as {"data": Input} when the
// options say the argument is wrapped), calls the handler, and returns its
// output, or none when it has no output. A handler without an input ignores
// the bytes and the options, so any argument (null, none at all) runs it.
// Every failure is a `RequestHandlerError`. Calls may run at the same time;
// each decodes its own input and owns its result.
template <AnyRequestHandler H>
Async<RequestHandlerResult> handleRequest(std::string data, IPCComponent source, RequestOptions options) {
  static_assert(RequestHandler<H> != RequestHandlerWithInput<H>,
                "a handler type conforms to exactly one of RequestHandler and RequestHandlerWithInput");
  using Output = typename H::Output;
  if constexpr (RequestHandlerWithInput<H>) {
    using Input = typename H::Input;
    std::optional<Input> input;
    try {
      if (options.isInputDataWrapped) {
        input.emplace(JSON::decoder().decode<RequestData<Input>>(data).data);
      } else {
        input.emplace(JSON::decoder().decode<Input>(data));
      }
    } catch (...) {
      request_handler_detail::throwDecodingFailure();
    }
    try {
      if constexpr (std::is_void_v<Output>) {
        co_await H::handle(std::move(*input), source);
      } else {
        Output output = co_await H::handle(std::move(*input), source);
        co_return AnyEncodable(std::move(output));
      }
    } catch (...) {
      request_handler_detail::throwProcessingFailure();
    }
  } else {
    try {
      if constexpr (std::is_void_v<Output>) {
        co_await H::handle(source);
      } else {
        Output output = co_await H::handle(source);
        co_return AnyEncodable(std::move(output));
      }
    } catch (...) {
      request_handler_detail::throwProcessingFailure();
    }
  }
  co_return std::nullopt;
}

}  // namespace tolvane
