#pragma once

#include <boost/describe/class.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/PersonalData/Contact.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The three "contacts.*" requests. Stateless, on the dispatcher's task:
// each checks contacts access (authorized or limited) and never asks for
// it. Without access the list and the change set answer empty with one
// info record; one contact throws `ContactsError::permissionDenied`.
namespace tolvane::PersonalData {

struct ContactsGetContactsHandler {
  static constexpr std::string_view method = "contacts.getContacts";
  using Output = std::vector<Contact>;
  static Async<Output> handle(IPCComponent source);
};

struct ContactsGetContactHandler {
  struct Input {
    std::string id;
  };
  static constexpr std::string_view method = "contacts.getContact";
  using Output = Contact;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(ContactsGetContactHandler::Input, (), (id))

struct ContactsGetContactsChangesHandler {
  struct Input {
    std::string sinceToken;
  };
  static constexpr std::string_view method = "contacts.getContactsChanges";
  using Output = ContactsChanges;
  static Async<Output> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(ContactsGetContactsChangesHandler::Input, (), (sinceToken))

// Puts the three handlers into their slots.
RequestHandlerSlots& replaceContactsHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::PersonalData
