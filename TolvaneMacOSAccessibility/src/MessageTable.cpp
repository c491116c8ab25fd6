#include "TolvaneMacOSAccessibility/MessageTable.hpp"

#include <boost/describe/class.hpp>

#include <string>

#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace tolvane::MacOSAccessibility {
namespace {

// What is read of every message before its type is known.
struct ReceivedMessageIdentity {
  std::string id;
};
BOOST_DESCRIBE_STRUCT(ReceivedMessageIdentity, (), (id))
constexpr TypeNameDeclaration codingTypeName(Tag<ReceivedMessageIdentity>) {
  return {"TolvaneMacOSAccessibility", "ReceivedMessageIdentity"};
}

}  // namespace

std::optional<std::string> receivedMessageId(const ::XPC::XPCReceivedMessage& message) {
  try {
    return XPCReceivedMessage::decode<ReceivedMessageIdentity>(message).id;
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

std::string codingPathText(const Foundation::Error& error) {
  const auto* decoding = dynamic_cast<const DecodingError*>(&error);
  if (decoding == nullptr) return {};
  std::string text;
  for (const auto& key : decoding->codingPath()) {
    if (!text.empty()) text += '.';
    text += key.stringValue();
  }
  return text;
}

void fatalDuplicateMessageId(std::string_view id, std::source_location location) {
  Foundation::fatalError("The message id \"" + std::string(id) + "\" is bound twice", location);
}

}  // namespace tolvane::MacOSAccessibility
