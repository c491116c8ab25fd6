#pragma once

// The AppleScript host's request of the world (see `WorldRequest.hpp`): a
// script run, answered later (at once, or after the scripted answer's
// delay on the world's clock). Apple event descriptors cross as records.
// Handlers are in `src/WorldScriptHostRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "Foundation/URL.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"

namespace SimulatedDesktop {

// A descriptor as a record: its type code and the value of its kind (a
// Boolean, an integer, a double, text, a file URL, a date, a list's items,
// an Apple event's class, id and enumerated and 32-bit parameters, or the
// bytes of any other type). An Apple event's descriptor parameters do not
// travel: nothing the world answers has them.
struct CodedDescriptor {
  std::uint32_t type = Foundation::typeNull;
  std::optional<bool> flag;
  std::optional<std::int32_t> integer;
  std::optional<double> real;
  std::optional<std::string> text;
  std::optional<Foundation::URL> url;
  std::optional<Foundation::Date> date;
  std::optional<std::vector<CodedDescriptor>> items;
  std::optional<std::vector<std::uint8_t>> bytes;
  std::optional<std::uint32_t> eventClass;
  std::optional<std::uint32_t> eventID;
  std::map<std::uint32_t, std::uint32_t> enumParameters;
  std::map<std::uint32_t, std::int32_t> int32Attributes;
  std::int16_t returnID = 0;
  std::int32_t transactionID = 0;
};
BOOST_DESCRIBE_STRUCT(CodedDescriptor, (),
                      (type, flag, integer, real, text, url, date, items, bytes, eventClass, eventID, enumParameters,
                       int32Attributes, returnID, transactionID))

CodedDescriptor codedDescriptor(const Foundation::NSAppleEventDescriptor& descriptor);
// Throws `tolvane::DecodingError` (data corrupted) for a record whose kind
// lacks its value.
Foundation::NSAppleEventDescriptor appleEventDescriptor(const CodedDescriptor& coded);

// The event a run sends, as far as the world reads it: its class and id,
// and the handler a subroutine event calls. Its arguments stay in the
// process: the world's answers do not depend on them.
struct CodedScriptEvent {
  std::uint32_t eventClass = 0;
  std::uint32_t eventID = 0;
  std::optional<std::string> handlerName;
};
BOOST_DESCRIBE_STRUCT(CodedScriptEvent, (), (eventClass, eventID, handlerName))

CodedScriptEvent codedScriptEvent(const Foundation::NSAppleEventDescriptor& event);
Foundation::NSAppleEventDescriptor scriptEvent(const CodedScriptEvent& coded);

BOOST_DESCRIBE_STRUCT(ScriptAnswer::Failure, (), (number, message))

// How a run ended: a result, a scripted failure, or neither.
struct ScriptRunReply {
  std::optional<CodedDescriptor> result;
  std::optional<ScriptAnswer::Failure> failure;
};
BOOST_DESCRIBE_STRUCT(ScriptRunReply, (), (result, failure))

// Runs a script for process `pid` on the world's script host.
struct RunAppleScript {
  static constexpr std::string_view kName = "runAppleScript";
  using Reply = ScriptRunReply;
  pid_t pid = 0;
  std::string source;
  std::optional<CodedScriptEvent> event;
  void handle(World& world, std::function<void(Reply)> answer) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RunAppleScript, (), (pid, source, event))

// Adds the request above to `table`.
void addScriptHostRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
