#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreServices/DictionaryServices.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Dictionary Services over the world's dictionaries (WorldDictionaries.hpp).
// The term at an offset is the longest headword the text starts with there,
// ignoring case, that ends at a word boundary (ICU's), else the first ICU
// word; a start with no word has none. A term's plain-text definition is
// that of the first entry, in dictionary order, whose headword is the term,
// else whose headword is the term ignoring case, else which lists it as a
// form. Any thread.
class SimulatedDictionaryServices final : public CoreServices::DictionaryServicesService {
 public:
  SimulatedDictionaryServices(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {}
  Foundation::CFRange termRange(std::string_view text, std::int64_t offset) const override;
  std::optional<std::string> textDefinition(std::string_view text, Foundation::CFRange range) const override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
};

// Installs the service above and registers the six private functions as
// the stand-in image's, by name (`Foundation::registerLoadedImageFunction`):
// the active dictionaries are the world's, their records for a text those
// whose headword is the text ignoring case, in the dictionary's order;
// data version 1 is the entry's HTML (another version gives nothing). The
// functions answer from the world installed last. A test takes one away by
// registering its name again with no function.
void installSimulatedDictionaryServices(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
