#pragma once

#include <filesystem>
#include <mutex>

#include "Security/KeychainService.hpp"

namespace Security {

// A keychain kept in one file, for programs run on this machine without a
// system keychain: "items.json" (0600) in a private folder (0700), read at
// every call and written whole (a temporary file, then a rename), so a
// crash leaves the old or the new file, never half of one. Values are
// stored as hexadecimal text; the file is as secret as the folder keeps it.
// A file that cannot be read or parsed, or anything in its place that is not
// a regular file (opened without blocking, so a FIFO holds nothing up),
// fails every call with `errSecDecode` and is never written over. Calls of one object are serialised by its
// lock; two processes on one folder are not (the single-instance lock keeps
// the application to one).
class FileKeychainService final : public KeychainService {
 public:
  // Keeps the items in `folder`, made (with missing parents, 0700) at the
  // first call.
  explicit FileKeychainService(std::filesystem::path folder);

  // The user's keychain folder: "keychains" in the user's data folder
  // (`Foundation::applicationSupportDirectory()`).
  static std::filesystem::path defaultFolder();

  ItemReadResult copyMatching(const GenericPasswordItem& item) override;
  OSStatus add(const GenericPasswordItem& item, const Foundation::Data& value,
               const ItemAttributes& attributes) override;
  OSStatus update(const GenericPasswordItem& item, const Foundation::Data& value) override;

  // The file's name inside the folder.
  static constexpr const char* kFileName = "items.json";

 private:
  // Runs `operation(items, folder descriptor)` on the file's items under the
  // lock; the folder's or the file's failure is the result instead.
  template <class Operation>
  OSStatus withItems(Operation operation);

  std::mutex mutex_;
  std::filesystem::path folder_;
};

}  // namespace Security
