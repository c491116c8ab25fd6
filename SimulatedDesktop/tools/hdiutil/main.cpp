// hdiutil: the stand-in of the platform's disk image tool on the shared
// simulated desktop, for the three commands the updater runs.
//
//   hdiutil attach <image> [-nobrowse] -mountpoint <folder> [-noverify] [-quiet]
//   hdiutil detach <mount point or device> [-force] [-quiet]
//   hdiutil info -plist
//
// An image is a tar file. "attach" unpacks it with GNU tar into the empty
// mount folder and has the world record it (a whole disk "/dev/disk<N>"
// with one partition "/dev/disk<N>s1" at the mount point); "detach" removes
// what the mount folder holds (the folder stays, as after an unmount) and
// the record; "info -plist" prints the records as an XML property list.
// Every member is checked before anything is unpacked: only files, folders,
// symbolic and hard links; no absolute name, no ".." component, no member
// below a link, and a link's target relative and without "..", so that
// nothing lands or points outside the mount folder. It joins the desktop
// `TOLVANE_SIMULATED_DESKTOP` names; without one, or on any failure, it ends
// with status 1 and one line on standard error.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/WorldDiskImages.hpp"

extern char** environ;

namespace {

// The most a listing of the image may print; a larger one is refused.
constexpr std::size_t kMaximumListing = 16U << 20U;
// The descriptor the image is handed to tar at.
constexpr int kImageDescriptor = 3;

int fail(const std::string& message) {
  std::fprintf(stderr, "hdiutil: %s\n", message.c_str());
  return 1;
}

const char* tarProgram() {
  for (const char* candidate : {"/usr/bin/tar", "/bin/tar"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return nullptr;
}

// Runs tar with `arguments`, the image at descriptor 3; its standard output
// into `output` when given (up to the cap), else to nothing. True when it
// ended with status 0 (and its output fitted).
bool runTar(int image, const std::vector<std::string>& arguments, std::string* output) {
  const char* program = tarProgram();
  if (program == nullptr) return false;
  int pipe[2] = {-1, -1};
  if (output != nullptr && ::pipe2(pipe, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, image, kImageDescriptor);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> all{"tar"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  bool fitted = true;
  if (output != nullptr) {
    ::close(pipe[1]);
    if (spawned == 0) {
      char buffer[65536];
      for (;;) {
        ssize_t count = ::read(pipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        if (output->size() + static_cast<std::size_t>(count) > kMaximumListing) {
          fitted = false;
          ::kill(pid, SIGKILL);
          break;
        }
        output->append(buffer, static_cast<std::size_t>(count));
      }
    }
    ::close(pipe[0]);
  }
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fitted && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads one C-quoted name (as tar's "c" quoting style writes it) at
// `text[at]`, which is the opening quote; moves `at` past the closing one.
std::optional<std::string> quoted(std::string_view text, std::size_t& at) {
  if (at >= text.size() || text[at] != '"') return std::nullopt;
  std::string value;
  for (++at; at < text.size(); ++at) {
    char c = text[at];
    if (c == '"') {
      ++at;
      return value;
    }
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    char escaped = text[at];
    switch (escaped) {
      case 'a':
        value.push_back('\a');
        break;
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 't':
        value.push_back('\t');
        break;
      case 'v':
        value.push_back('\v');
        break;
      case '\\':
      case '"':
      case '\'':
      case '?':
        value.push_back(escaped);
        break;
      default: {
        if (escaped < '0' || escaped > '7') return std::nullopt;
        int code = 0;
        int digits = 0;
        while (digits < 3 && at < text.size() && text[at] >= '0' && text[at] <= '7') {
          code = code * 8 + (text[at] - '0');
          ++at;
          ++digits;
        }
        --at;
        if (code > 255) return std::nullopt;
        value.push_back(static_cast<char>(code));
      }
    }
  }
  return std::nullopt;
}

// The components of a relative name, "." and empty ones left out; nothing
// for an absolute name or one with "..".
std::optional<std::vector<std::string>> safeComponents(const std::string& name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= name.size()) {
    auto end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    auto component = name.substr(start, end - start);
    if (component == "..") return std::nullopt;
    if (!component.empty() && component != ".") components.push_back(std::move(component));
    start = end + 1;
  }
  return components;
}

std::string joined(const std::vector<std::string>& components, std::size_t count) {
  std::string path;
  for (std::size_t index = 0; index < count && index < components.size(); ++index) {
    if (!path.empty()) path.push_back('/');
    path += components[index];
  }
  return path;
}

// Checks the verbose listing of the image; the reason it is refused, or
// nothing.
std::optional<std::string> refusal(std::string_view listing) {
  std::set<std::string> links;
  std::vector<std::vector<std::string>> names;
  std::size_t start = 0;
  while (start < listing.size()) {
    auto end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    auto line = listing.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    char type = line.front();
    if (type != '-' && type != 'd' && type != 'l' && type != 'h') return "the image holds a special file";
    auto at = line.find('"');
    if (at == std::string_view::npos) return "the image's listing cannot be read";
    auto name = quoted(line, at);
    if (!name) return "the image's listing cannot be read";
    auto components = safeComponents(*name);
    if (!components) return "a member's name leaves the mount folder";
    if (components->empty()) continue;
    if (type == 'l' || type == 'h') {
      auto quote = line.find('"', at);
      if (quote == std::string_view::npos) return "the image's listing cannot be read";
      auto target = quoted(line, quote);
      if (!target) return "the image's listing cannot be read";
      // A hard link names another member; a symbolic link points from its
      // folder, downwards only.
      if (!safeComponents(*target)) return "a link points outside the mount folder";
      if (type == 'l') links.insert(joined(*components, components->size()));
    }
    names.push_back(std::move(*components));
  }
  for (const auto& components : names) {
    for (std::size_t count = 1; count < components.size(); ++count) {
      if (links.count(joined(components, count)) > 0) return "a member lies below a link";
    }
  }
  return std::nullopt;
}

// Whether `path` is a folder (not a link) with nothing in it.
bool isEmptyFolder(const std::string& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return false;
  DIR* folder = ::fdopendir(descriptor);
  if (folder == nullptr) {
    ::close(descriptor);
    return false;
  }
  bool empty = true;
  while (auto* entry = ::readdir(folder)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") {
      empty = false;
      break;
    }
  }
  ::closedir(folder);
  return empty;
}

// Removes what the folder at `path` holds (links as links), not the folder.
void emptyFolder(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  if (error || !std::filesystem::is_directory(status)) return;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

int attach(const SimulatedDesktop::ProgramDesktop& desktop, const std::vector<std::string>& arguments) {
  std::optional<std::string> image;
  std::optional<std::string> mountPoint;
  bool quiet = false;
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const auto& argument = arguments[index];
    if (argument == "-mountpoint") {
      if (++index >= arguments.size()) return fail("attach: -mountpoint needs a folder");
      mountPoint = arguments[index];
    } else if (argument == "-quiet") {
      quiet = true;
    } else if (argument == "-nobrowse" || argument == "-noverify") {
      // Nothing to browse or verify here.
    } else if (!argument.empty() && argument.front() == '-') {
      return fail("attach: unknown option " + argument);
    } else if (image) {
      return fail("attach: one image only");
    } else {
      image = argument;
    }
  }
  if (!image || !mountPoint) return fail("attach: an image and -mountpoint are needed");
  int descriptor = ::open(image->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return fail("attach failed - " + std::string(std::strerror(errno)));
  if (descriptor == kImageDescriptor) {
    // Where tar is to find it: moved, so that handing it on clears its
    // close-on-exec flag.
    int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, kImageDescriptor + 1);
    ::close(descriptor);
    if (moved < 0) return fail("attach failed - " + std::string(std::strerror(errno)));
    descriptor = moved;
  }
  struct stat facts {};
  if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode)) {
    ::close(descriptor);
    return fail("attach failed - not a disk image file");
  }
  if (!isEmptyFolder(*mountPoint)) {
    ::close(descriptor);
    return fail("attach failed - the mount point is no empty folder");
  }
  const std::string file = "--file=/dev/fd/" + std::to_string(kImageDescriptor);
  // The names as stored (tar would strip a leading "/" or "../" from what
  // it lists), so that the checks see what the image holds.
  std::string listing;
  if (!runTar(descriptor, {"--list", "--verbose", "--numeric-owner", "--quoting-style=c", "--absolute-names", file},
              &listing)) {
    ::close(descriptor);
    return fail("attach failed - image not recognized");
  }
  if (auto reason = refusal(listing)) {
    ::close(descriptor);
    return fail("attach failed - " + *reason);
  }
  bool unpacked = runTar(
      descriptor, {"--extract", file, "--directory=" + *mountPoint, "--no-same-owner", "--keep-old-files"}, nullptr);
  ::close(descriptor);
  if (!unpacked) {
    emptyFolder(*mountPoint);
    return fail("attach failed - the image could not be unpacked");
  }
  auto record = desktop.link->query(
      SimulatedDesktop::AttachDiskImage{::getpid(), static_cast<std::int64_t>(::getuid()), *image, *mountPoint});
  if (!record) {
    emptyFolder(*mountPoint);
    return fail("attach failed - Resource busy");
  }
  if (!quiet) {
    std::printf("%s\tGUID_partition_scheme\t\n%s\tApple_HFS\t%s\n", record->wholeDisk().c_str(),
                record->partition().c_str(), record->mountPoint.c_str());
  }
  return 0;
}

int detach(const SimulatedDesktop::ProgramDesktop& desktop, const std::vector<std::string>& arguments) {
  std::optional<std::string> target;
  bool quiet = false;
  for (const auto& argument : arguments) {
    if (argument == "-quiet") {
      quiet = true;
    } else if (argument == "-force") {
      // Nothing holds an image's files open here.
    } else if (!argument.empty() && argument.front() == '-') {
      return fail("detach: unknown option " + argument);
    } else if (target) {
      return fail("detach: one target only");
    } else {
      target = argument;
    }
  }
  if (!target) return fail("detach: a mount point or device is needed");
  auto record = desktop.link->query(SimulatedDesktop::DetachDiskImage{::getpid(), *target});
  if (!record) return fail("detach failed - No such file or directory");
  emptyFolder(record->mountPoint);
  if (!quiet) std::printf("\"%s\" ejected.\n", record->wholeDisk().c_str());
  return 0;
}

CoreFoundation::PropertyList imageEntry(const SimulatedDesktop::AttachedDiskImage& image) {
  using PL = CoreFoundation::PropertyList;
  PL::Array entities{
      PL::Dictionary{{"content-hint", "GUID_partition_scheme"},
                     {"dev-entry", image.wholeDisk()},
                     {"potentially-mountable", false}},
      PL::Dictionary{{"content-hint", "Apple_HFS"},
                     {"dev-entry", image.partition()},
                     {"mount-point", image.mountPoint},
                     {"potentially-mountable", true},
                     {"volume-kind", "hfs"}},
  };
  return PL::Dictionary{
      {"autodiskmount", false},
      {"hdid-pid", CoreFoundation::Number::int64(image.attachedBy)},
      {"image-encrypted", false},
      {"image-path", image.imagePath},
      {"image-type", "UDIF read-only compressed (zlib)"},
      {"owner-uid", CoreFoundation::Number::int64(image.ownerId)},
      {"removable", false},
      {"system-entities", std::move(entities)},
      {"writeable", false},
  };
}

int info(const SimulatedDesktop::ProgramDesktop& desktop, const std::vector<std::string>& arguments) {
  if (arguments != std::vector<std::string>{"-plist"}) return fail("info: only -plist is known here");
  CoreFoundation::PropertyList::Array images;
  for (const auto& image : desktop.link->query(SimulatedDesktop::ListDiskImages{})) {
    images.push_back(imageEntry(image));
  }
  CoreFoundation::PropertyList listing = CoreFoundation::PropertyList::Dictionary{
      {"framework", "0"},
      {"images", std::move(images)},
      {"vendor", "Tolvane"},
  };
  auto data = CoreFoundation::propertyListData(listing, CoreFoundation::PropertyListFormat::xml);
  if (!data) return fail("info: a record has no property-list form");
  std::fwrite(data->bytes().data(), 1, data->bytes().size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return fail("one of attach, detach and info is needed");
  const std::string_view command = argv[1];
  std::vector<std::string> arguments(argv + 2, argv + argc);
  if (command != "attach" && command != "detach" && command != "info") {
    return fail("unknown verb " + std::string(command));
  }
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("hdiutil: ", {});
  if (!desktop.link) return fail("no simulated desktop (TOLVANE_SIMULATED_DESKTOP is not set)");
  if (command == "attach") return attach(desktop, arguments);
  if (command == "detach") return detach(desktop, arguments);
  return info(desktop, arguments);
}
