/*
 * Covers the pasteboard service's messages and the streams that carry them. The first tests pin
 * the JSON, the defaults and the equality of requests, events and entries, without any process
 * involved. The last one builds an app bundle with a service in a temporary folder, points the XPC
 * layer at it, and opens two streams to show that they don't share a session or a helper process.
 * That setup has to be complete before the first stream is made.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tolvane;
using tolvane::testing::decodingFailure;
using Pasteboard = tolvane::XPC::Pasteboard;
using Entry = Pasteboard::Entry;

TEST(XPCPasteboardTest, StartObservingWritesItsFlagAlwaysAndTheSettingsOnlyWhenPresent) {
  // The flag is written although false is also what a missing key decodes to, so the sender's
  // choice is explicit in the message.
  EXPECT_EQ(encoded(Pasteboard::Request::StartObserving(false, std::nullopt)),
            R"({"id":"StartObserving","captureCurrentPasteboard":false})");
  // A missing flag and a null one must both read as false, and the absent settings must stay
  // absent.
  for (const char* json :
       {R"({"id":"StartObserving"})", R"({"id":"StartObserving","captureCurrentPasteboard":null})"}) {
    auto request = decoded<Pasteboard::Request::StartObserving>(json);
    EXPECT_FALSE(request.captureCurrentPasteboard) << json;
    EXPECT_FALSE(request.sentry) << json;
  }
  tolvane::XPC::SentryConfiguration sentry{
      "https://key@example.invalid/1", "u", "1.0", "Production", std::nullopt, 1, true, false};
  // The fifth setting is empty, so the round trip also covers an optional missing inside the
  // nested settings.
  Pasteboard::Request::StartObserving withSettings(true, sentry);
  EXPECT_EQ(decoded<Pasteboard::Request::StartObserving>(encoded(withSettings)), withSettings);
}

TEST(XPCPasteboardTest, EachMessageDecodesOnlyFromItsOwnId) {
  // StartObserving can decode with no field but its id, as shown above. Without the id check this
  // stop message would pass as a start with default values.
  auto error = decodingFailure<Pasteboard::Request::StartObserving>(R"({"id":"StopObserving"})");
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(error.contextDescription(), "Unexpected message ID");
  EXPECT_NO_THROW(decoded<Pasteboard::Request::StopObserving>(R"({"id":"StopObserving"})"));
  EXPECT_EQ(Pasteboard::Event::EntryCaptured::id(), "EntryCaptured");
  // An empty entry keeps its items list but leaves out its optional fields, so the event still has
  // an entry object.
  EXPECT_EQ(encoded(Pasteboard::Event::EntryCaptured(7, Entry{})),
            R"({"id":"EntryCaptured","changeCount":7,"entry":{"items":[]}})");
  // The entry has no default: an event that carries only the change count is refused.
  EXPECT_EQ(decodingFailure<Pasteboard::Event::EntryCaptured>(R"({"id":"EntryCaptured","changeCount":7})").kind(),
            DecodingError::Kind::keyNotFound);
}

TEST(XPCPasteboardTest, EntriesRoundTripAndCompareEveryField) {
  // Holds two representations of one item with different content types, a process id and a bundle
  // id, but no source, so both present and absent optionals make the round trip.
  Entry entry{
      {Entry::Item{{Entry::Representation("hello", Entry::ContentType::text, "text/plain"),
                    Entry::Representation("/home/me/.cache/tmp/5HueCGU8", Entry::ContentType::url, "text/html")}}},
      std::nullopt,
      412,
      "com.example.editor"};
  std::string json = encoded(entry);
  EXPECT_EQ(decoded<Entry>(json), entry);
  EXPECT_NE(json.find(R"("contentType":"url")"), std::string::npos) << json;

  Entry otherProcess = entry;
  // A single changed field has to break equality even though the contents are the same.
  otherProcess.sourceProcessId = 413;
  EXPECT_NE(otherProcess, entry);
  Entry reordered = entry;
  // The order of representations is part of an entry's value, so a swap alone makes it different.
  std::swap(reordered.items[0].representations[0], reordered.items[0].representations[1]);
  EXPECT_NE(reordered, entry);

  // The opposite of the entry above: a source but no process or bundle id. The source's own empty
  // third field is left out of the JSON too.
  Entry remote{{},
               Entry::Source{"com.tolvane.apple-universal-clipboard", "Universal Clipboard", std::nullopt},
               std::nullopt,
               std::nullopt};
  EXPECT_EQ(encoded(remote),
            R"({"items":[],"source":{"url":"com.tolvane.apple-universal-clipboard","name":"Universal Clipboard"}})");
  EXPECT_EQ(encoded(Entry{}), R"({"items":[]})");
}

TEST(XPCPasteboardTest, AContentTypeOutsideTheThreeFailsToDecode) {
  EXPECT_EQ(decodingFailure<Entry::Representation>(R"({"content":"x","contentType":"file","mimeType":"a/b"})").kind(),
            DecodingError::Kind::dataCorrupted);
  // The same shape with a known content type decodes, so the failure above comes from the value
  // and not from the other fields.
  EXPECT_EQ(decoded<Entry::Representation>(R"({"content":"/tmp/x","contentType":"blob","mimeType":"a/b"})").contentType,
            Entry::ContentType::blob);
  // Raw values are matched by case: Text is not text, and the lookup answers with an empty
  // optional.
  EXPECT_EQ(tolvane::XPC::fromRawValue(Tag<Entry::ContentType>{}, "Text"), std::nullopt);
}

void writePasteboardFile(const fs::path& path, const std::string& text) {
  // An output stream doesn't create missing folders, so they are made first. The stream is a
  // temporary and closes at the end of its statement, so the file is complete when the function
  // returns.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(XPCPasteboardTest, EveryStreamIsANewSessionWithItsOwnService) {
  tolvane::testing::TemporaryFolder folder;
  fs::path app = folder / "Test.app";
  // The same name goes into the service's Info.plist as its bundle identifier and is compared with
  // the stream's target at the end.
  std::string name = tolvane::XPC::serviceName("pasteboard").rawValue();
  writePasteboardFile(app / "Contents/Info.plist",
                      R"(<?xml version="1.0"?><plist version="1.0"><dict></dict></plist>)");
  fs::path service = app / "Contents/XPCServices/Pasteboard.xpc";
  writePasteboardFile(service / "Contents/Info.plist",
                      R"(<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key><string>)" +
                          name + "</string><key>CFBundleExecutable</key><string>service</string></dict></plist>");
  fs::create_directories(service / "Contents/MacOS");
  // The link is named service to match CFBundleExecutable in the plist above, so the bundle's
  // executable is the test service's binary.
  fs::create_symlink(XPC_TEST_SERVICE, service / "Contents/MacOS/service");
  ::XPC::setServiceBundlePathForTesting(app.string());

  // The bundle path was set just before this and is cleared at the end of the test, so later tests
  // don't look for services in a folder that is gone.
  auto first = tolvane::XPC::pasteboard().makeStream();
  auto second = tolvane::XPC::pasteboard().makeStream();
  // Different sessions alone don't prove different processes, which is why both are also asked for
  // a reply.
  EXPECT_FALSE(first->session() == second->session());
  // Each session reaches a helper process of its own (the test service
  // answers this request with its process id).
  using Request = tolvane::XPC::Accessibility::Request;
  using Response = tolvane::XPC::Accessibility::Response;
  auto one = XPCSession::sendSync<Response::AppMenuBar>(first->session(), Request::AppMenuBar(1, false));
  auto two = XPCSession::sendSync<Response::AppMenuBar>(second->session(), Request::AppMenuBar(1, false));
  // The titles carry the process ids, so equal titles would mean that one helper served both
  // sessions.
  EXPECT_NE(one.menus.at(0).title, two.menus.at(0).title);
  EXPECT_EQ(first->target(), XPCSession::Target::xpc(name));

  // Both streams are ended while the bundle is still on disk; the folder object goes out of scope
  // only after this.
  first->deactivate(true);
  second->deactivate(true);
  ::XPC::setServiceBundlePathForTesting(std::nullopt);
}

}  // namespace
