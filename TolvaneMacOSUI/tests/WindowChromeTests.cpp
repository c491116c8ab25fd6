// The frame-view hooks of windows and the private window setters, on a
// simulated desktop whose private interfaces each test switches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AppKit/NSPopover.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/NSPopover+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/NSWindow+CustomizableCornerRadius.hpp"
#include "TolvaneMacOSUI/NSWindow+RTLFlipping.hpp"
#include "TolvaneMacOSUI/NSWindow+SharesParentFirstResponder.hpp"
#include "TolvaneMacOSUI/NSWindow+TrafficLightButtonsHiding.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"

namespace tolvane {
namespace {

using AppKit::NSThemeFrame;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Switches private classes, methods and variables of a simulated AppKit on and off, runs the kit's
// installers and setters, and checks the method exchanges, the frames' answers and the log. An
// installer needs its class, its method and the replacement; if one is missing it logs one record
// and exchanges nothing. Once an exchange is in, a frame looks at its window or popover to decide
// between the kit's answer and the system's. The fixture pairs buffered log lines with captured
// crash reports, so a test can compare level, text and fingerprint as one record.
constexpr Foundation::CGRect kFrame{{100, 100}, {400, 300}};

// A window class that gives its own radius (or none).
class RoundedWindow final : public AppKit::NSWindow, public MacOSUI::NSWindow::CustomizableCornerRadius {
 public:
  explicit RoundedWindow(std::optional<Foundation::CGFloat> radius) : AppKit::NSWindow(kFrame), radius_(radius) {}
  std::optional<Foundation::CGFloat> cornerRadius() const override { return radius_; }

 private:
  std::optional<Foundation::CGFloat> radius_;
};

// A window class that keeps its own standard buttons.
class ButtonlessWindow final : public AppKit::NSPanel, public MacOSUI::NSWindow::TrafficLightButtonsHiding {
 public:
  ButtonlessWindow() : AppKit::NSPanel(kFrame) {}
};

// Plays a system of version 26: the question is whether the system is at least the given major
// version, so 26 and lower get true and 27 gets false.
bool atLeast26(std::int64_t major) { return major <= 26; }
// The same for version 27, so asking for 27 is now true; that one answer makes the corner radius
// installer pick another getter.
bool atLeast27(std::int64_t major) { return major <= 27; }

// One record of the kit's domain: its level, text and crash-report
// fingerprint (nothing for a breadcrumb).
struct Logged {
  Log::Level level;
  std::string text;
  std::optional<std::vector<std::string>> fingerprint;
  // Lets ElementsAre compare whole records, so a wrong level or fingerprint fails as surely as a
  // wrong text.
  bool operator==(const Logged&) const = default;
};

// GoogleTest finds this function through the namespace of Logged and uses it in failure messages,
// where the record would otherwise be shown as raw bytes.
void PrintTo(const Logged& logged, std::ostream* out) {
  *out << "{" << static_cast<int>(logged.level) << ", \"" << logged.text << "\", ";
  if (logged.fingerprint) {
    for (const auto& word : *logged.fingerprint) *out << word << " ";
  } else {
    *out << "breadcrumb";
  }
  *out << "}";
}

class WindowChromeTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WindowChromeTest() {
    // The logging scope is a member and so is already in place when the buffer and the crash
    // reports are set up here.
    Log::setBufferLogs(Log::BufferSettings{100});
    // Records with a fingerprint become crash-report events.
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 0, false, false, {}, false, false));
  }
  ~WindowChromeTest() override { Log::setBufferLogs(std::nullopt); }

  // What was logged since the last call, with the captured fingerprints in
  // order.
  std::vector<Logged> logged() {
    std::vector<Logged> records;
    auto captures = logging_.crashReporter().captures();
    std::size_t capture = capturesSeen_;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      Logged record{entry.level, entry.message, std::nullopt};
      // Containment is tested, not equality, because the buffered text also carries the domain in
      // front, as in "[macos-ui] ".
      if (capture < captures.size() && captures[capture].event.message &&
          entry.message.find(captures[capture].event.message->formatted) != std::string::npos) {
        record.fingerprint = captures[capture].event.fingerprint;
        ++capture;
      }
      records.push_back(std::move(record));
    }
    // The reporter's list is not emptied between calls, so the next call starts from this index.
    capturesSeen_ = captures.size();
    // The ring starts afresh, so the next call sees only newer records.
    Log::setBufferLogs(Log::BufferSettings{100});
    return records;
  }

  testing::LoggingScope logging_;
  std::size_t capturesSeen_ = 0;
};

// Covers the ways the three window installers can fail: no class, no method, no replacement. The
// table fixes which failures carry a fingerprint and which stay breadcrumbs, and that even a
// failed installer does not repeat its record.
TEST_F(WindowChromeTest, EachInstallerLogsItsFailureOnceWithItsFingerprintAndASecondCallNothing) {
  using Installer = std::function<void()>;
  struct Case {
    std::string name;
    Installer install;
    std::string switchedOff;
    Logged record;
  };
  const std::vector<std::string> base{"macos", "ui", "nswindow", "swizzle"};
  // Works on a copy, so the common words stay as they are and each fingerprint is those four
  // followed by one word of its own.
  auto with = [&base](std::string word) {
    auto words = base;
    words.push_back(std::move(word));
    return words;
  };
  const Installer corner26 = [] { MacOSUI::NSWindow::installCornerRadiusSwizzle(atLeast26); };
  const Installer corner27 = [] { MacOSUI::NSWindow::installCornerRadiusSwizzle(atLeast27); };
  const Installer buttons = [] { MacOSUI::NSWindow::installTrafficLightButtonsHidingSwizzle(); };
  const Installer rtl = [] { MacOSUI::NSWindow::installRTLFlippingSwizzle(); };
  // The two corner radius cases without a method share one text; only the last fingerprint word
  // tells the getter of version 26 from that of 27. A missing replacement is a breadcrumb for
  // corners and buttons but has a fingerprint for flipping.
  const std::vector<Case> cases = {
      {"corner radius, no class",
       corner26,
       "NSThemeFrame",
       {Log::Level::debug, "[macos-ui] Cannot find NSThemeFrame class", with("nsthemeframe")}},
      {"corner radius 26, no method",
       corner26,
       "-[NSThemeFrame _cornerRadius]",
       {Log::Level::debug, "[macos-ui] Cannot find selector method on NSThemeFrame", with("_cornerRadius")}},
      {"corner radius 27, no method",
       corner27,
       "-[NSThemeFrame _getCachedDefaultWindowCornerRadius]",
       {Log::Level::debug, "[macos-ui] Cannot find selector method on NSThemeFrame",
        with("_getCachedDefaultWindowCornerRadius")}},
      {"corner radius, no replacement",
       corner26,
       "-[NSView tolvane_NSThemeFrame_cornerRadius]",
       {Log::Level::debug, "[macos-ui] Cannot find tolvane_NSThemeFrame_cornerRadius method on NSView", std::nullopt}},
      {"buttons, no class",
       buttons,
       "NSThemeFrame",
       {Log::Level::debug, "[macos-ui] Cannot find NSThemeFrame class", with("nsthemeframe")}},
      {"buttons, no method",
       buttons,
       "-[NSThemeFrame _updateButtons]",
       {Log::Level::debug, "[macos-ui] Cannot find _updateButtons method on NSThemeFrame", with("_updateButtons")}},
      {"buttons, no replacement",
       buttons,
       "-[NSView tolvane_NSThemeFrame_updateButtons]",
       {Log::Level::debug, "[macos-ui] Cannot find tolvane_NSThemeFrame_updateButtons method on NSView", std::nullopt}},
      {"flipping, no class",
       rtl,
       "NSThemeFrame",
       {Log::Level::debug, "[macos-ui] Cannot find NSThemeFrame class", with("nsthemeframe")}},
      {"flipping, no method",
       rtl,
       "-[NSThemeFrame _shouldFlipTrafficLightsForRTL]",
       {Log::Level::debug, "[macos-ui] Cannot find swizzle method on NSThemeFrame",
        with("_shouldFlipTrafficLightsForRTL")}},
      {"flipping, no replacement",
       rtl,
       "-[NSView tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL]",
       {Log::Level::debug, "[macos-ui] Cannot find replacement swizzle method on NSView",
        with("tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case's switch. It also has to come before the installer is used again:
    // corner26 serves three cases, and each of them expects a fresh record.
    AppKit::PrivateApi::shared().restoreDefaults();
    privateApi().switchOff(c.switchedOff);
    c.install();
    // The repeat must be silent; a second record would make the single-element match fail.
    c.install();
    EXPECT_THAT(logged(), ElementsAre(c.record));
    EXPECT_THAT(privateApi().exchanges(), IsEmpty());
  }
}

TEST_F(WindowChromeTest, TheCornerRadiusHookExchangesTheGetterOfTheRunningSystemOnce) {
  struct Case {
    MacOSUI::SystemVersionCheck version;
    std::string selector;
  };
  // The version check decides which getter of the frame class is exchanged, while the replacement
  // on NSView is the same for both.
  const std::vector<Case> cases = {{atLeast26, "_cornerRadius"}, {atLeast27, "_getCachedDefaultWindowCornerRadius"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selector);
    // Without this the second case would find the first one's exchange still in place, and the
    // list would not hold exactly one.
    AppKit::PrivateApi::shared().restoreDefaults();
    MacOSUI::NSWindow::installCornerRadiusSwizzle(c.version);
    MacOSUI::NSWindow::installCornerRadiusSwizzle(c.version);
    auto exchanges = privateApi().exchanges();
    ASSERT_EQ(exchanges.size(), 1U) << "a second exchange would undo the first";
    EXPECT_EQ(exchanges[0].first, (AppKit::PrivateApiMethod{"NSThemeFrame", c.selector}));
    EXPECT_EQ(exchanges[0].second, (AppKit::PrivateApiMethod{"NSView", "tolvane_NSThemeFrame_cornerRadius"}));
    EXPECT_THAT(logged(), IsEmpty());
  }
}

TEST_F(WindowChromeTest, AWindowClassGivesItsRadiusAndEveryOtherWindowKeepsTheSystems) {
  // The exchange is made once, for the class of the frames, so the frames built afterwards in the
  // loop all go through it and differ just in their window.
  MacOSUI::NSWindow::installCornerRadiusSwizzle(atLeast26);
  struct Case {
    std::string name;
    std::shared_ptr<AppKit::NSWindow> window;
    Foundation::CGFloat radius;
  };
  // Besides a radius of 10, the table has the three ways to fall back to the system's: an empty
  // answer, a window class without the interface, and a frame with no window.
  const std::vector<Case> cases = {
      {"its own radius", std::make_shared<RoundedWindow>(10), 10},
      {"adopts but answers none", std::make_shared<RoundedWindow>(std::nullopt), NSThemeFrame::kSystemCornerRadius},
      {"does not adopt", std::make_shared<AppKit::NSWindow>(kFrame), NSThemeFrame::kSystemCornerRadius},
      {"no window", nullptr, NSThemeFrame::kSystemCornerRadius},
  };
  for (const auto& c : cases) {
    NSThemeFrame frame(c.window);
    EXPECT_EQ(frame.cornerRadius("_cornerRadius"), c.radius) << c.name;
  }
}

TEST_F(WindowChromeTest, AButtonHidingWindowSkipsTheButtonUpdateAndOthersRunTheSystems) {
  MacOSUI::NSWindow::installTrafficLightButtonsHidingSwizzle();
  auto hiding = std::make_shared<ButtonlessWindow>();
  auto plain = std::make_shared<AppKit::NSWindow>(kFrame);
  NSThemeFrame hidingFrame(hiding);
  NSThemeFrame plainFrame(plain);
  hidingFrame.updateButtons();
  plainFrame.updateButtons();
  // The counter rises when the system's own update runs, so 0 shows that the hook skipped it and 1
  // that the hook passed the call on.
  EXPECT_EQ(hidingFrame.systemButtonUpdates(), 0);
  EXPECT_EQ(plainFrame.systemButtonUpdates(), 1);
}

TEST_F(WindowChromeTest, TheButtonsAreNeverMirroredOnceTheFlippingHookIsIn) {
  auto window = std::make_shared<AppKit::NSWindow>(kFrame);
  NSThemeFrame frame(window);
  // A right-to-left frame is mirrored by the system, which the first check confirms; without it
  // the false at the end would prove nothing about the hook.
  frame.setRightToLeft(true);
  EXPECT_TRUE(frame.shouldFlipTrafficLightsForRTL()) << "the system mirrors them";
  // The frame was made before the installation, and the exchange still applies to it because it
  // concerns the method of the class, not single objects.
  MacOSUI::NSWindow::installRTLFlippingSwizzle();
  EXPECT_FALSE(frame.shouldFlipTrafficLightsForRTL());
}

TEST_F(WindowChromeTest, ThePrivateSettersRunWhenTheWindowAnswersThemAndWarnOtherwise) {
  // A panel inherits the window's private setters, so both calls take effect and nothing is
  // logged.
  auto panel = std::make_shared<AppKit::NSPanel>(kFrame);
  MacOSUI::NSWindow::sharesParentFirstResponder(*panel);
  MacOSUI::NSWindow::forceMainAppearance(*panel);
  EXPECT_TRUE(AppKit::NSWindowPrivateState::sharesParentFirstResponder(*panel));
  EXPECT_TRUE(AppKit::NSWindowPrivateState::forcesMainAppearance(*panel));
  // This check also empties the record, so the one at the end sees the two warnings alone.
  EXPECT_THAT(logged(), IsEmpty());

  privateApi().switchOff("-[NSWindow _setSharesParentFirstResponder:]");
  privateApi().switchOff("-[NSWindow _setForceMainAppearance:]");
  // A new window is needed: the panel already has both states set, and a setter that does nothing
  // could not be seen on it.
  auto other = std::make_shared<AppKit::NSWindow>(kFrame);
  MacOSUI::NSWindow::sharesParentFirstResponder(*other);
  MacOSUI::NSWindow::forceMainAppearance(*other);
  EXPECT_FALSE(AppKit::NSWindowPrivateState::sharesParentFirstResponder(*other));
  EXPECT_FALSE(AppKit::NSWindowPrivateState::forcesMainAppearance(*other));
  // A setter that is not answered gives a warning instead of a call, in the order of the calls.
  // The fingerprint names the class and the selector with its colon.
  EXPECT_THAT(
      logged(),
      ElementsAre(
          Logged{Log::Level::warning,
                 "[macos-ui] Cannot set sharesParentFirstResponder on NSWindow because it does not respond to the "
                 "selector",
                 std::vector<std::string>{"NSWindow", "_setSharesParentFirstResponder:"}},
          Logged{Log::Level::warning,
                 "[macos-ui] Cannot set forceMainAppearance on NSWindow because it does not respond to the selector",
                 std::vector<std::string>{"NSWindow", "_setForceMainAppearance:"}}));
}

// A popover class that gives its own radius (or none).
class RoundedPopover final : public AppKit::NSPopover, public MacOSUI::NSPopover::CustomizableCornerRadius {
 public:
  explicit RoundedPopover(std::optional<Foundation::CGFloat> radius) : radius_(radius) {}
  std::optional<Foundation::CGFloat> cornerRadius() const override { return radius_; }

 private:
  std::optional<Foundation::CGFloat> radius_;
};

constexpr Foundation::CGRect kPopoverRect{{0, 0}, {300, 200}};

TEST_F(WindowChromeTest, APopoverWithARadiusIsMaskedInsideItsAnchorDepth) {
  MacOSUI::NSPopover::installCornerRadiusSwizzle();
  auto window = std::make_shared<AppKit::NSPanel>(kFrame);
  auto popover = std::make_shared<RoundedPopover>(10);
  // Showing the popover ties it to the window, and the frame knows just the window, so this has to
  // happen before a mask is asked for.
  popover->showInWindow(window);
  AppKit::NSPopoverFrame frame(window);

  // No "anchorSize": the anchor depth is 13.
  EXPECT_EQ(frame.frameMaskPath(kPopoverRect), (QuartzCore::CGPath::withRoundedRect({{13, 13}, {274, 174}}, 10, 10)));
  frame.setAnchorSize(Foundation::CGSize{30, 20});
  // With an anchor size of 30×20 the depth is 20, not 30: the mask starts at (20, 20) and measures
  // 300 − 40 = 260 by 200 − 40 = 160.
  EXPECT_EQ(frame.frameMaskPath(kPopoverRect), (QuartzCore::CGPath::withRoundedRect({{20, 20}, {260, 160}}, 10, 10)));
  // A frame smaller than twice the depth keeps 2a from the inset origin.
  EXPECT_EQ(frame.frameMaskPath(Foundation::CGRect{{0, 0}, {30, 100}}),
            (QuartzCore::CGPath::withRoundedRect({{20, 20}, {40, 60}}, 10, 10)));
  // The frame still has its 30×20, but the value can no longer be read, so the depth goes back to
  // 13 and not to zero.
  privateApi().switchOff("NSPopoverFrame.anchorSize");
  EXPECT_EQ(frame.frameMaskPath(kPopoverRect), (QuartzCore::CGPath::withRoundedRect({{13, 13}, {274, 174}}, 10, 10)));
}

TEST_F(WindowChromeTest, EveryOtherPopoverFrameKeepsTheSystemsMask) {
  MacOSUI::NSPopover::installCornerRadiusSwizzle();
  // The system's mask covers the whole rectangle with its own radius, so an inset or a radius of
  // 10 from the hook would show as a difference.
  const auto system = QuartzCore::CGPath::withRoundedRect(kPopoverRect, AppKit::NSPopoverFrame::kSystemCornerRadius,
                                                          AppKit::NSPopoverFrame::kSystemCornerRadius);
  struct Case {
    std::string name;
    std::shared_ptr<AppKit::NSPopover> popover;
    bool detached;
  };
  // The detached popover has a radius of 10 and is refused for being detached alone. The others
  // give no radius, do not adopt the interface or are not there.
  const std::vector<Case> cases = {
      {"detached", std::make_shared<RoundedPopover>(10), true},
      {"adopts but answers none", std::make_shared<RoundedPopover>(std::nullopt), false},
      {"does not adopt", std::make_shared<AppKit::NSPopover>(), false},
      {"no popover", nullptr, false},
  };
  for (const auto& c : cases) {
    // A new window for each case keeps a popover shown in an earlier one from being found by the
    // frame.
    auto window = std::make_shared<AppKit::NSPanel>(kFrame);
    if (c.popover) {
      c.popover->setDetached(c.detached);
      c.popover->showInWindow(window);
    }
    AppKit::NSPopoverFrame frame(window);
    EXPECT_EQ(frame.frameMaskPath(kPopoverRect), system) << c.name;
  }
  // A frame without a window has no way to a popover and must answer with the system's mask
  // without touching the missing window.
  AppKit::NSPopoverFrame windowless(nullptr);
  EXPECT_EQ(windowless.frameMaskPath(kPopoverRect), system);

  // An unreadable "_popover" keeps the system's mask too.
  auto window = std::make_shared<AppKit::NSPanel>(kFrame);
  // This popover is attached and has a radius, so it would be masked by the kit; the system's path
  // below is due to the unreadable variable.
  auto popover = std::make_shared<RoundedPopover>(10);
  popover->showInWindow(window);
  privateApi().switchOff("NSWindow._popover");
  EXPECT_EQ(AppKit::NSPopoverFrame(window).frameMaskPath(kPopoverRect), system);
}

TEST_F(WindowChromeTest, ThePopoverInstallerLogsItsFailuresWithTheirFingerprints) {
  struct Case {
    std::string switchedOff;
    Logged record;
  };
  // Fingerprints grow with the step that failed: a missing class ends in the class word, and a
  // missing method adds the method after it. The missing replacement is a breadcrumb without any.
  const std::vector<Case> cases = {
      {"NSPopoverFrame",
       {Log::Level::debug, "[macos-ui] Cannot find NSPopoverFrame class",
        std::vector<std::string>{"macos", "ui", "swizzle", "nspopoverframe"}}},
      {"-[NSPopoverFrame _copyFrameMaskPathInRect:]",
       {Log::Level::debug, "[macos-ui] Cannot find _copyFrameMaskPathInRect method on NSPopoverFrame",
        std::vector<std::string>{"macos", "ui", "swizzle", "nspopoverframe", "_copyFrameMaskPathInRect"}}},
      {"-[NSView tolvane_NSPopover_copyFrameMaskPathInRect:]",
       {Log::Level::debug, "[macos-ui] Cannot find tolvane_NSPopover_copyFrameMaskPathInRect method on NSPopover",
        std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switchedOff);
    AppKit::PrivateApi::shared().restoreDefaults();
    privateApi().switchOff(c.switchedOff);
    MacOSUI::NSPopover::installCornerRadiusSwizzle();
    // Called twice as with the window installers: one record per case is allowed, so the second
    // failure stays silent.
    MacOSUI::NSPopover::installCornerRadiusSwizzle();
    EXPECT_THAT(logged(), ElementsAre(c.record));
  }
}

TEST_F(WindowChromeTest, TheLaunchsFourInstallersExchangeOneMethodEachInTheirOrder) {
  MacOSUI::FrameViewSwizzles swizzles(atLeast26);
  // The second round checks that all four keep to one exchange; exchanging the same pair again
  // would put the original method back.
  for (int round = 0; round < 2; ++round) {
    swizzles.installWindowCornerRadiusSwizzle();
    swizzles.installTrafficLightButtonsHidingSwizzle();
    swizzles.installRTLFlippingSwizzle();
    swizzles.installPopoverCornerRadiusSwizzle();
  }
  std::vector<std::string> exchanged;
  for (const auto& exchange : privateApi().exchanges()) {
    // Joins class, original selector and replacement into one line, so a single comparison covers
    // the pairs as well as their order.
    exchanged.push_back(exchange.first.className + " " + exchange.first.selector + " " + exchange.second.selector);
  }
  EXPECT_THAT(
      exchanged,
      ElementsAre("NSThemeFrame _cornerRadius tolvane_NSThemeFrame_cornerRadius",
                  "NSThemeFrame _updateButtons tolvane_NSThemeFrame_updateButtons",
                  "NSThemeFrame _shouldFlipTrafficLightsForRTL tolvane_NSThemeFrame_shouldFlipTrafficLightsForRTL",
                  "NSPopoverFrame _copyFrameMaskPathInRect: tolvane_NSPopover_copyFrameMaskPathInRect:"));
  // With all private interfaces present the installers succeed without leaving a record, in either
  // round.
  EXPECT_THAT(logged(), IsEmpty());
}

}  // namespace
}  // namespace tolvane
