// The workspace's application helpers: the applications for a URL over the
// world's Launch Services, revealing files, the open configuration from a
// paths file and the Bluetooth power through the symbol source.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/SymbolSource.hpp"
#include "SimulatedDesktop/SimulatedLaunchServices.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

using namespace SimulatedDesktop;
namespace Workspace = tolvane::NSWorkspace;
using Foundation::URL;

namespace {

// Viewer, Editor, Code and Terminal carry a bundle path and are not running, so the URL tests can
// compare them by path. Front owns the window and is named frontmost, so the test program starts
// in the background. The reveal test depends on that to tell whether the program was activated.
constexpr std::string_view kApplicationsSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Viewer", "bundlePath": "/Applications/Viewer.app", "name": "Viewer",
      "running": false },
    { "bundleIdentifier": "com.example.Editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "running": false },
    { "bundleIdentifier": "com.example.Code", "bundlePath": "/Applications/Code.app", "name": "Code",
      "running": false },
    { "bundleIdentifier": "com.apple.Terminal", "bundlePath": "/System/Applications/Utilities/Terminal.app",
      "name": "Terminal", "running": false },
    { "bundleIdentifier": "com.example.Front", "name": "Front",
      "windows": [ { "frame": { "x": 0, "y": 40, "width": 400, "height": 300 }, "title": "Main" } ] }
  ],
  "frontmost": "com.example.Front"
})";

// Content types come first and extensions second, so type({}, {"txt"}, DocumentRole::editor)
// claims text files by extension alone. The lists are taken by value and moved on, which lets the
// tests pass braced lists.
DeclaredDocumentType type(std::vector<std::string> contentTypes, std::vector<std::string> extensions,
                          DocumentRole role) {
  return DeclaredDocumentType{std::move(contentTypes), std::move(extensions), role};
}

// The workspace and Launch Services are both built over the same link, so what a test declares in
// the world is what the lookups find. The services are installed process-wide, hence the clearing
// in the destructor.
class WorkspaceApplicationsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorkspaceApplicationsTest() {
    seed(kApplicationsSeed);
    workspace_ = std::make_shared<SimulatedWorkspace>(sharedLink(), selfPid());
    // The installed object is also kept in the fixture, because the tests wrap it in an
    // AppKit::NSWorkspace by hand and pass that to the helpers.
    AppKit::NSWorkspace::install(workspace_);
    CoreServices::installLaunchServicesService(std::make_shared<SimulatedLaunchServices>(sharedLink()));
  }
  // Takes out Launch Services and whatever symbol source a Bluetooth test put in, so neither
  // carries over into the next test. Clearing again after a test has already cleared one itself is
  // expected.
  ~WorkspaceApplicationsTest() override {
    CoreServices::installLaunchServicesService(nullptr);
    Foundation::installSymbolSource(nullptr);
  }
  // The callback borrows both arguments by reference, so it counts on query finishing before it
  // returns, as do the tests that use query's result.
  void declare(const std::string& bundleIdentifier, LaunchServicesDeclaration declaration) {
    query("declare", [&](World& world) { world.launchServices().declare(bundleIdentifier, declaration); });
  }
  // A seeded bundle's path as the seed writes it: the test's root folder,
  // where the world's bundles are, left out.
  std::string seededPath(const URL& url) const {
    auto path = url.path();
    const auto& root = rootFolder().native();
    // With a root of /tmp/w, "/tmp/w/Applications/Viewer.app/" loses its first six characters and
    // becomes "/Applications/Viewer.app/". Matching the root plus a slash keeps a neighbour such
    // as /tmp/w2 from being cut, and erasing the root without that slash leaves the path absolute.
    // A path outside the root is returned as it is.
    if (path.starts_with(root + "/")) path.erase(0, root.size());
    return path;
  }
  // Order and duplicates are kept, so comparing the result with a list also checks the sequence
  // and that nothing was added twice.
  std::vector<std::string> paths(const std::vector<URL>& urls) const {
    std::vector<std::string> found;
    for (const auto& url : urls) found.push_back(seededPath(url));
    return found;
  }
  // Passes the test's own folder as the place for the empty text file, so a test can look for
  // dummytextfile.txt there. The tests of the user's private folder call Workspace::applications
  // without that argument instead.
  Workspace::ApplicationsForURL lookUp(const URL& url, CoreServices::LSRolesMask roles) {
    return Workspace::applications(AppKit::NSWorkspace(workspace_), url, roles, temporary_.path());
  }

  std::shared_ptr<SimulatedWorkspace> workspace_;
  // Serves as the home of the test's files, as the folder being looked up and as the place where
  // lookUp has the empty text file made.
  tolvane::testing::TemporaryFolder temporary_;
};

// Viewer claims the file by content type and Editor by extension, so both ways of matching have to
// reach notes.txt.
TEST_F(WorkspaceApplicationsTest, AFileGetsTheLaunchServicesListUnchangedAndTheDefaultInAnyRole) {
  declare("com.example.Viewer", {{type({"public.plain-text"}, {}, DocumentRole::viewer)}, {}});
  declare("com.example.Editor", {{type({}, {"txt"}, DocumentRole::editor)}, {}});
  query("default",
        [](World& world) { world.launchServices().setDefaultApplication("public.plain-text", "com.example.Editor"); });
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the lookup.
  std::ofstream(temporary_ / "notes.txt") << "x";
  auto file = URL::fileURL((temporary_ / "notes.txt").string());

  auto viewers = lookUp(file, CoreServices::kLSRolesViewer);
  // An editor also answers a request for viewers. Viewer stays in front although Editor is the
  // default, so the default is reported beside the list and does not reorder it.
  EXPECT_EQ(paths(viewers.applications),
            (std::vector<std::string>{"/Applications/Viewer.app/", "/Applications/Editor.app/"}));
  // Stops the test here if there is no default, since the next line dereferences it.
  ASSERT_TRUE(viewers.defaultApplication);
  EXPECT_EQ(seededPath(*viewers.defaultApplication), "/Applications/Editor.app/");

  auto editors = lookUp(file, CoreServices::kLSRolesEditor);
  // Viewer was declared with the viewer role alone, so a request for editors drops it.
  EXPECT_EQ(paths(editors.applications), (std::vector<std::string>{"/Applications/Editor.app/"}));
  // The folder's additions are for folders only.
  EXPECT_FALSE(std::filesystem::exists(temporary_ / "dummytextfile.txt"));
}

TEST_F(WorkspaceApplicationsTest, AFolderAddsTheEditorsAndTerminalOnceEach) {
  declare("com.example.Viewer", {{type({"public.folder"}, {}, DocumentRole::viewer)}, {}});
  // Code opens folders and text; Editor only text.
  declare(
      "com.example.Code",
      {{type({"public.folder"}, {}, DocumentRole::editor), type({"public.plain-text"}, {}, DocumentRole::editor)}, {}});
  declare("com.example.Editor", {{type({}, {"txt"}, DocumentRole::editor)}, {}});
  // Terminal declares folders in the shell role, which the first lookup does not ask for. Its
  // place in that result therefore comes from the helper's own addition.
  declare("com.apple.Terminal", {{type({"public.folder"}, {}, DocumentRole::shell)}, {}});
  auto folder = URL::fileURL(temporary_.path().string(), true);

  auto found = lookUp(folder, CoreServices::kLSRolesViewer | CoreServices::kLSRolesEditor);
  // Launch Services gives Viewer and Code for the folder. The text file's applications follow:
  // Code is there already and is skipped, Editor is new. Terminal comes last.
  EXPECT_EQ(paths(found.applications),
            (std::vector<std::string>{"/Applications/Viewer.app/", "/Applications/Code.app/",
                                      "/Applications/Editor.app/", "/System/Applications/Utilities/Terminal.app/"}));
  // The lookup really creates the empty file on disk as a side effect, and leaves it there.
  EXPECT_TRUE(std::filesystem::is_regular_file(temporary_ / "dummytextfile.txt"));
  EXPECT_EQ(std::filesystem::file_size(temporary_ / "dummytextfile.txt"), 0u);

  // Terminal found by Launch Services already (the shell role) is not added twice.
  auto all = lookUp(folder, CoreServices::kLSRolesAll);
  // Terminal now keeps the third place it had in the Launch Services list, ahead of Editor. An
  // application found twice stays where it first appeared.
  EXPECT_EQ(paths(all.applications),
            (std::vector<std::string>{"/Applications/Viewer.app/", "/Applications/Code.app/",
                                      "/System/Applications/Utilities/Terminal.app/", "/Applications/Editor.app/"}));
}

TEST_F(WorkspaceApplicationsTest, AnItemNobodyOpensHasNoApplicationsAndNoDefault) {
  // The file is not created and no application declares anything, so the lookup has to cope with a
  // bare name.
  auto file = URL::fileURL((temporary_ / "image.xyz").string());
  auto found = lookUp(file, CoreServices::kLSRolesAll);
  EXPECT_TRUE(found.applications.empty());
  EXPECT_FALSE(found.defaultApplication);
  // Without Launch Services installed the same.
  CoreServices::installLaunchServicesService(nullptr);
  // A missing service gives the same value as a default-constructed result, not an exception.
  EXPECT_EQ(lookUp(file, CoreServices::kLSRolesAll), Workspace::ApplicationsForURL{});
}

TEST_F(WorkspaceApplicationsTest, ADummyFileThatIsALinkIsNotFollowed) {
  declare("com.example.Editor", {{type({}, {"txt"}, DocumentRole::editor)}, {}});
  // The link's target does not exist. Opening the name for writing through the link would create
  // "elsewhere", so its absence afterwards shows that nothing was written through it.
  std::filesystem::create_symlink(temporary_ / "elsewhere", temporary_ / "dummytextfile.txt");
  auto found = lookUp(URL::fileURL(temporary_.path().string(), true), CoreServices::kLSRolesViewer);
  EXPECT_FALSE(std::filesystem::exists(temporary_ / "elsewhere"));
  // is_symlink looks at the link itself, so this also shows that it was not replaced by a regular
  // file.
  EXPECT_TRUE(std::filesystem::is_symlink(temporary_ / "dummytextfile.txt"));
  // Launch Services is still asked about the name.
  EXPECT_EQ(paths(found.applications),
            (std::vector<std::string>{"/Applications/Editor.app/", "/System/Applications/Utilities/Terminal.app/"}));
}

// The mode bits and owner of what is at `path`, not following a link.
struct FolderFacts {
  // Permission bits with set-user-ID, set-group-ID and sticky, but without the file type.
  unsigned mode;
  uid_t owner;
  // False for a link to a folder, because the link itself is examined.
  bool isFolder;
};
FolderFacts factsOf(const std::filesystem::path& path) {
  struct stat facts {};
  // A fatal assertion cannot be used in a function that returns a value. If lstat fails, the
  // failure is recorded and the zeroed struct gives mode 0 and isFolder false.
  EXPECT_EQ(::lstat(path.c_str(), &facts), 0) << path;
  // The mask removes the type bits: a regular file's 0100600 becomes 0600.
  return {static_cast<unsigned>(facts.st_mode & 07777), facts.st_uid, S_ISDIR(facts.st_mode)};
}

// TMPDIR points at the shared /tmp throughout, and the expected paths show that it is passed over
// for the runtime folder first and the caches second.
TEST_F(WorkspaceApplicationsTest, TheUsersTemporaryFolderIsAPrivateFolderOfOursNeverSharedTmp) {
  tolvane::testing::TemporaryFolder root;
  std::filesystem::create_directory(root / "run");
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  tolvane::testing::ScopedEnvironment tmpdir("TMPDIR", "/tmp");
  // The cache folder does not exist yet, so the fallback has to create it as well as the folders
  // below it.
  tolvane::testing::ScopedEnvironment cache("XDG_CACHE_HOME", (root / "cache").c_str());
  const std::string bundle = tolvane::ReverseDNS::current().rawValue();
  {
    // Set for this block alone. The old value is back before the later part of the test removes
    // the variable.
    tolvane::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root / "run").c_str());
    auto folder = Workspace::userTemporaryDirectory();
    // Checked before anything is changed there: it must be ours.
    ASSERT_EQ(folder, root / "run" / bundle / "tmp");
    auto facts = factsOf(folder);
    EXPECT_TRUE(facts.isFolder);
    EXPECT_EQ(facts.mode, 0700u);
    EXPECT_EQ(facts.owner, ::geteuid());
    // The folder named after the bundle is made private too, not just the "tmp" inside it.
    EXPECT_EQ(factsOf(root / "run" / bundle).mode, 0700u);
    // A folder of ours left open is made private again.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    // Calling again with the folder in place is not an error: the path is the same and the mode
    // goes from 0777 back to 0700.
    EXPECT_EQ(Workspace::userTemporaryDirectory(), folder);
    EXPECT_EQ(factsOf(folder).mode, 0700u);
  }
  // Without a runtime folder: under the user's caches, not in /tmp.
  tolvane::testing::ScopedEnvironment noRuntime("XDG_RUNTIME_DIR", nullptr);
  auto folder = Workspace::userTemporaryDirectory();
  EXPECT_EQ(folder, root / "cache" / bundle / "tmp");
  EXPECT_EQ(factsOf(folder).mode, 0700u);
}

// The real parent folders are made beforehand, so the link is the last part of the path and the
// one thing there to refuse.
TEST_F(WorkspaceApplicationsTest, ALinkInPlaceOfTheTemporaryFolderIsRefusedNotFollowed) {
  tolvane::testing::TemporaryFolder root;
  const std::string bundle = tolvane::ReverseDNS::current().rawValue();
  std::filesystem::create_directories(root / "run" / bundle);
  std::filesystem::create_directory(root / "elsewhere");
  // Wide open on purpose: had the link been followed, making the folder private would have changed
  // 0777 to 0700, which the mode check below would show.
  std::filesystem::permissions(root / "elsewhere", std::filesystem::perms::all);
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "run" / bundle / "tmp");
  tolvane::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root / "run").c_str());
  EXPECT_THROW(Workspace::userTemporaryDirectory(), Foundation::NSError);
  // The link's target is left as it was, and no file lands there.
  EXPECT_EQ(factsOf(root / "elsewhere").mode, 0777u);
  declare("com.example.Editor", {{type({}, {"txt"}, DocumentRole::editor)}, {}});
  // Without a folder argument the helper finds the private folder itself. The refusal that was
  // thrown above does not escape from here; the lookup goes on without the text file.
  auto found = Workspace::applications(AppKit::NSWorkspace(workspace_), URL::fileURL(temporary_.path().string(), true),
                                       CoreServices::kLSRolesViewer);
  EXPECT_TRUE(std::filesystem::is_empty(root / "elsewhere"));
  // Without the folder only the editors are missing.
  EXPECT_EQ(paths(found.applications), (std::vector<std::string>{"/System/Applications/Utilities/Terminal.app/"}));
}

TEST_F(WorkspaceApplicationsTest, TheEmptyTextFileIsMadeInTheUsersPrivateFolder) {
  tolvane::testing::TemporaryFolder root;
  std::filesystem::create_directory(root / "run");
  tolvane::testing::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (root / "run").c_str());
  // Editor claims txt and not folders, so it can enter the result through the empty text file
  // alone.
  declare("com.example.Editor", {{type({}, {"txt"}, DocumentRole::editor)}, {}});
  auto found = Workspace::applications(AppKit::NSWorkspace(workspace_), URL::fileURL(temporary_.path().string(), true),
                                       CoreServices::kLSRolesViewer);
  auto dummy = root / "run" / tolvane::ReverseDNS::current().rawValue() / "tmp" / "dummytextfile.txt";
  // The test made just "run"; the folders below it and the file come from the lookup.
  auto facts = factsOf(dummy);
  // Readable and writable by the owner alone. A plainly created file would usually be 0644 under a
  // umask of 022.
  EXPECT_EQ(facts.mode, 0600u);
  EXPECT_EQ(std::filesystem::file_size(dummy), 0u);
  EXPECT_EQ(paths(found.applications),
            (std::vector<std::string>{"/Applications/Editor.app/", "/System/Applications/Utilities/Terminal.app/"}));
}

TEST_F(WorkspaceApplicationsTest, RevealingFilesActivatesTheProgramOnlyWhenAsked) {
  installApplication();
  auto files = std::vector<URL>{URL::fileURL("/tmp/a b.txt"), URL::fileURL("/tmp/c")};
  Workspace::activateFileViewerSelecting(AppKit::NSWorkspace(workspace_), files, false);
  // Queued work has to finish first, or the check could pass before an activation had a chance to
  // arrive.
  runUntilIdle();
  EXPECT_NE(query("front", [](World& world) { return world.frontmost(); }), selfPid());

  Workspace::activateFileViewerSelecting(AppKit::NSWorkspace(workspace_), files, true);
  runUntilIdle();
  EXPECT_EQ(query("front", [](World& world) { return world.frontmost(); }), selfPid());
  auto revealed = query("revealed", [](World& world) { return world.defaultApplications().revealedFiles(); });
  // Both calls reveal the files whether or not they activate the program. The files of one call
  // stay together as one group, in order, and the space in the name arrives unescaped.
  EXPECT_EQ(revealed, (std::vector<std::vector<std::string>>{{"/tmp/a b.txt", "/tmp/c"}, {"/tmp/a b.txt", "/tmp/c"}}));
}

TEST_F(WorkspaceApplicationsTest, BluetoothIsAbsentHereAndOnTheSimulatedDesktop) {
  // Covers two kinds of absence: no symbol source at all, then the simulated desktop's source.
  // Reading and setting throw the same error type in both.
  Foundation::installSymbolSource(nullptr);
  EXPECT_THROW(Workspace::bluetoothPowerState(), Workspace::BluetoothError);
  EXPECT_THROW(Workspace::setBluetoothPowerState(true), Workspace::BluetoothError);
  Foundation::installSymbolSource(std::make_shared<SimulatedSystemSymbols>(sharedLink(), selfPid()));
  EXPECT_THROW(Workspace::bluetoothPowerState(), Workspace::BluetoothError);
  EXPECT_THROW(Workspace::setBluetoothPowerState(false), Workspace::BluetoothError);
}

// A source with the two Bluetooth functions, over one process-wide value.
int gBluetoothPower = 0;
int getPower() { return gBluetoothPower; }
void setPower(int on) { gBluetoothPower = on; }
class BluetoothSymbols final : public Foundation::SymbolSource {
 public:
  // The cast to void* drops the signature, so getPower and setPower must keep the types the caller
  // casts back to. Other names give null, meaning absent.
  void* function(std::string_view name) const override {
    if (name == "IOBluetoothPreferenceGetControllerPowerState") return reinterpret_cast<void*>(&getPower);
    if (name == "IOBluetoothPreferenceSetControllerPowerState") return reinterpret_cast<void*>(&setPower);
    return nullptr;
  }
  bool hasClass(std::string_view) const override { return false; }
  void* classMethod(std::string_view, std::string_view) const override { return nullptr; }
};

TEST_F(WorkspaceApplicationsTest, BluetoothPowerGoesThroughTheFunctionsWhenTheyAreThere) {
  Foundation::installSymbolSource(std::make_shared<BluetoothSymbols>());
  gBluetoothPower = 0;
  EXPECT_FALSE(Workspace::bluetoothPowerState());
  Workspace::setBluetoothPowerState(true);
  // The bool reaches the C function as an int, true as 1 and false as 0.
  EXPECT_EQ(gBluetoothPower, 1);
  EXPECT_TRUE(Workspace::bluetoothPowerState());
  Workspace::setBluetoothPowerState(false);
  EXPECT_EQ(gBluetoothPower, 0);
}

TEST(WorkspaceOpenConfiguration, PathComesFromThePathsFile) {
  struct Case {
    std::string contents;
    std::string path;
  };
  // In the third case the pieces are "/a", an empty one, the Cryptexes path and "/b"; the middle
  // two are dropped and the rest joined by colons. In the second nothing is left, yet PATH is
  // still set, to an empty string.
  const std::vector<Case> cases = {
      {"/usr/local/bin\n/usr/bin\n/bin\n", "/usr/local/bin:/usr/bin:/bin"},
      {"/System/Cryptexes/App/usr/bin\n\n\n", ""},
      {"/a\n\n/System/Cryptexes/App/usr/bin\n/b", "/a:/b"},
      // Pieces are not trimmed; invalid bytes are replaced.
      {" /spaced \n/bad\xFF\n", " /spaced :/bad\xEF\xBF\xBD"},
  };
  tolvane::testing::TemporaryFolder folder;
  for (const auto& each : cases) {
    // Each round truncates the same file, and the stream closes at the end of the statement,
    // before the file is read.
    std::ofstream(folder / "paths", std::ios::binary | std::ios::trunc) << each.contents;
    auto configuration = Workspace::defaultOpenConfiguration(folder / "paths");
    // Compares the whole map, so a variable besides PATH would fail too.
    EXPECT_EQ(configuration.environment, (std::map<std::string, std::string>{{"PATH", each.path}})) << each.contents;
    EXPECT_FALSE(configuration.allowsRunningApplicationSubstitution);
  }
  auto missing = Workspace::defaultOpenConfiguration(folder / "absent");
  // No file means no PATH entry at all, unlike a file without usable lines, which gives an empty
  // PATH.
  EXPECT_TRUE(missing.environment.empty());
  EXPECT_FALSE(missing.allowsRunningApplicationSubstitution);
}

TEST(WorkspaceOpenConfiguration, APathsFileThatCannotBeReadCountsAsAbsent) {
  // A folder at the path opens but cannot be read.
  tolvane::testing::TemporaryFolder folder;
  std::filesystem::create_directory(folder / "paths");
  auto configuration = Workspace::defaultOpenConfiguration(folder / "paths");
  // A failed read must not pass for a file without usable lines, which would set PATH to an empty
  // string.
  EXPECT_TRUE(configuration.environment.empty());
  EXPECT_FALSE(configuration.allowsRunningApplicationSubstitution);
}

TEST(WorkspaceBundleID, ConstantsAndHash) {
  EXPECT_EQ(Workspace::BundleID::finder.rawValue, "com.apple.finder");
  EXPECT_EQ(Workspace::BundleID::cleanShotXSetapp.rawValue, "com.getcleanshot.app-setapp");
  // The set is built from the text rather than the constant, so finding the constant in it shows
  // that hash and equality go by the identifier's value.
  Workspace::BundleIDs set{Workspace::BundleID("com.apple.dock")};
  EXPECT_TRUE(set.contains(Workspace::BundleID::dock));
  EXPECT_TRUE(Workspace::defaultExceptions().empty());
}

}  // namespace
