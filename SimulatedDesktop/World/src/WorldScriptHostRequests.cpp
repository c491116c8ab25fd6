/*
 * Turns Apple event descriptors into plain coded values and back, so that a request to run a
 * script can carry them as data. codedDescriptor and appleEventDescriptor mirror each other over
 * the same type codes: the code picks which optional fields are filled, and the way back refuses a
 * value whose field is absent. Script events use a shorter form that keeps the event's class, its
 * ID and a handler name. RunAppleScript rebuilds such an event, hands it to the world's script
 * host, and codes the outcome into a reply when the host calls back.
 */
#include "SimulatedDesktop/WorldScriptHostRequests.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace SimulatedDesktop {

namespace F = Foundation;

CodedDescriptor codedDescriptor(const F::NSAppleEventDescriptor& descriptor) {
  CodedDescriptor coded;
  coded.type = descriptor.descriptorType();
  switch (coded.type) {
    case F::typeNull:
      break;
    case F::typeBoolean:
      coded.flag = descriptor.booleanValue();
      break;
    case F::typeSInt32:
      coded.integer = descriptor.int32Value();
      break;
    case F::typeIEEE64BitFloatingPoint:
      coded.real = descriptor.doubleValue();
      break;
    case F::typeUnicodeText:
      coded.text = descriptor.stringValue();
      break;
    case F::typeFileURL:
      coded.url = descriptor.fileURLValue();
      break;
    case F::typeLongDateTime:
      coded.date = descriptor.dateValue();
      break;
    case F::typeAEList: {
      std::vector<CodedDescriptor> items;
      // Descriptor lists are numbered from 1, so a list of three is read at 1, 2 and 3. An index
      // that yields no descriptor is left out, which makes the coded list shorter than the counted
      // one. Nested lists are handled by the recursive call.
      for (std::int64_t index = 1; index <= descriptor.numberOfItems(); ++index) {
        if (auto item = descriptor.descriptorAtIndex(index)) items.push_back(codedDescriptor(*item));
      }
      coded.items = std::move(items);
      break;
    }
    case F::typeAppleEvent:
      coded.eventClass = descriptor.eventClass;
      coded.eventID = descriptor.eventID;
      coded.enumParameters = descriptor.enumParameters;
      coded.int32Attributes = descriptor.int32Attributes;
      coded.returnID = descriptor.returnID();
      coded.transactionID = descriptor.transactionID();
      break;
    default:
      coded.bytes = descriptor.data();
      break;
  }
  return coded;
}

F::NSAppleEventDescriptor appleEventDescriptor(const CodedDescriptor& coded) {
  // Throws whenever it is called; the return type is declared only so that the call fits as one
  // arm of the conditional expressions below.
  auto corrupted = [&coded]() -> F::NSAppleEventDescriptor {
    throw tolvane::DecodingError::dataCorrupted(tolvane::CodingErrorContext{
        {}, "The descriptor of type " + std::to_string(coded.type) + " lacks its value", {}});
  };
  switch (coded.type) {
    case F::typeNull:
      return F::NSAppleEventDescriptor::nullDescriptor();
    case F::typeBoolean:
      // The test is whether the optional holds something, not what it holds: a stored false, like
      // a stored 0 in the next case, still produces a descriptor.
      return coded.flag ? F::NSAppleEventDescriptor::descriptorWithBoolean(*coded.flag) : corrupted();
    case F::typeSInt32:
      return coded.integer ? F::NSAppleEventDescriptor::descriptorWithInt32(*coded.integer) : corrupted();
    case F::typeIEEE64BitFloatingPoint:
      return coded.real ? F::NSAppleEventDescriptor::descriptorWithDouble(*coded.real) : corrupted();
    case F::typeUnicodeText:
      return coded.text ? F::NSAppleEventDescriptor::descriptorWithString(*coded.text) : corrupted();
    case F::typeFileURL:
      return coded.url ? F::NSAppleEventDescriptor::descriptorWithFileURL(*coded.url) : corrupted();
    case F::typeLongDateTime:
      return coded.date ? F::NSAppleEventDescriptor::descriptorWithDate(*coded.date) : corrupted();
    case F::typeAEList: {
      if (!coded.items) return corrupted();
      auto list = F::NSAppleEventDescriptor::listDescriptor();
      // Index 0 appends, so the items keep their coded order. An item without its value throws out
      // of the recursion, and no partial list is returned.
      for (const auto& item : *coded.items) list.insertDescriptor(appleEventDescriptor(item), 0);
      return list;
    }
    case F::typeAppleEvent: {
      if (!coded.eventClass || !coded.eventID) return corrupted();
      auto event = F::NSAppleEventDescriptor::appleEventWithEventClass(*coded.eventClass, *coded.eventID,
                                                                       F::NSAppleEventDescriptor::nullDescriptor(),
                                                                       coded.returnID, coded.transactionID);
      event.enumParameters = coded.enumParameters;
      event.int32Attributes = coded.int32Attributes;
      return event;
    }
    default:
      return coded.bytes ? F::NSAppleEventDescriptor::descriptorWithDescriptorType(coded.type, *coded.bytes)
                         : corrupted();
  }
}

CodedScriptEvent codedScriptEvent(const F::NSAppleEventDescriptor& event) {
  CodedScriptEvent coded{event.eventClass, event.eventID, std::nullopt};
  if (auto name = event.paramDescriptorForKeyword(F::keyASSubroutineName)) coded.handlerName = name->stringValue();
  return coded;
}

F::NSAppleEventDescriptor scriptEvent(const CodedScriptEvent& coded) {
  // The coded form has no return ID or transaction ID, so a rebuilt event gets a generated return
  // ID and the any-transaction value, not those of the event it was coded from.
  auto event = F::NSAppleEventDescriptor::appleEventWithEventClass(coded.eventClass, coded.eventID,
                                                                   F::NSAppleEventDescriptor::nullDescriptor(),
                                                                   F::kAutoGenerateReturnID, F::kAnyTransactionID);
  if (coded.handlerName) {
    event.setParamDescriptor(F::NSAppleEventDescriptor::descriptorWithString(*coded.handlerName),
                             F::keyASSubroutineName);
  }
  return event;
}

void RunAppleScript::handle(World& world, std::function<void(ScriptRunReply)> answer) const {
  std::optional<F::NSAppleEventDescriptor> sent;
  if (event) sent = scriptEvent(*event);
  // The answer moves into the completion, so the reply is sent from there once the host has an
  // outcome. Without a result the reply's result stays empty; the failure is copied as it stands.
  world.scriptHost().run(pid, source, sent, [answer = std::move(answer)](const ScriptOutcome& outcome) {
    ScriptRunReply reply;
    if (outcome.result) reply.result = codedDescriptor(*outcome.result);
    reply.failure = outcome.failure;
    answer(std::move(reply));
  });
}

void addScriptHostRequests(WorldRequestTable& table) { table.add<RunAppleScript>(); }

}  // namespace SimulatedDesktop
