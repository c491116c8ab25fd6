#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TolvaneKit/Values/OrderedDictionary.hpp"

namespace tolvane {

// Replaces the user's account name and the machine's host names, wherever
// they stand as whole words in a text (in any letter case), with a marker that
// names what was removed ("<redacted_username>", "<redacted_hostname>").
// Immutable after construction; `redact` may run on any number of threads.
// ASCII text is scanned for the names directly; other text goes through one
// ICU pattern.
class SensitiveDataRedactor {
 public:
  // Sensitive text to its label, in the order the entries were made.
  using Labels = OrderedDictionary<std::string, std::string>;

  // The names of the running user and machine.
  struct SystemNames {
    std::string username;
    // The local host name; empty when unavailable.
    std::string hostName;
    // The pretty computer name; none when the machine has none.
    std::optional<std::string> computerName;
  };

  // Reads the names from the system: the user of the effective user id
  // (getpwuid_r), the host name (gethostname) and the pretty host name
  // (PRETTY_HOSTNAME in `machineInfoPath`).
  static SystemNames readSystemNames(const std::string& machineInfoPath = "/etc/machine-info");

  // Returns the labels of the system's names: every host name form gets
  // "hostname", then the user name gets "username" (a later entry for the same
  // text replaces an earlier one).
  static Labels makeSystemLabels(const std::string& username, const std::string& hostName,
                                 const std::optional<std::string>& localizedHostName);

  // Returns the one instance the module uses, made on first use from the
  // system's names and kept for the life of the process.
  static std::shared_ptr<const SensitiveDataRedactor> shared();
  // Replaces the shared instance (none restores the system's on next use).
  static void setSharedForTesting(std::shared_ptr<const SensitiveDataRedactor> redactor);
  // Returns `shared()->redact(text)`. Each thread keeps its own reference to
  // the shared instance and takes it again only when it has been replaced,
  // so a record pays no lock for it.
  static std::string redactShared(std::string_view text);

  // Keeps the labels whose text has at least 3 characters and builds one
  // case-insensitive pattern of whole words, longest text first.
  explicit SensitiveDataRedactor(const Labels& labels);
  ~SensitiveDataRedactor();
  SensitiveDataRedactor(const SensitiveDataRedactor&) = delete;
  SensitiveDataRedactor& operator=(const SensitiveDataRedactor&) = delete;

  // Each kept sensitive text (in its own letter case) to its marker.
  std::map<std::string, std::string> patterns() const;

  // Returns the text with every sensitive text replaced by its marker, or
  // "<redacted>" when a match's lower-case form has no marker.
  std::string redact(std::string_view text) const;

  // Returns what `redact` returns, always through the ICU pattern.
  std::string redactWithPatternForTesting(std::string_view text) const;

 private:
  // A name as ASCII text meets it: its case folding, when that is ASCII, and
  // what replaces it.
  struct ASCIIName {
    std::string folded;
    std::string replacement;
  };
  std::string redactASCII(std::string_view text) const;
  std::string redactWithPattern(std::string_view text) const;

  struct Pattern;
  std::unique_ptr<Pattern> combinedPattern_;
  // In the pattern's order of alternatives.
  std::vector<ASCIIName> asciiNames_;
  std::unordered_map<std::string, std::string> replacementsByLowercasedKey_;
  Labels labelsByKey_;
};

}  // namespace tolvane
