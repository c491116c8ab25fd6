#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSStatusItem.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"
#include "TolvaneDesktopApp/FocusSessions/FocusTimer.hpp"

namespace tolvane {

// The status item of a session moved to the menu bar, as the controller
// drives it.
class FocusStatusItem {
 public:
  virtual ~FocusStatusItem() = default;
  virtual void update(const Focus::SessionSnapshot& snapshot) = 0;
  virtual void remove() = 0;

  std::function<void(std::optional<double>)> onPause;
  std::function<void()> onResume;
  std::function<void()> onEdit;
  std::function<void()> onComplete;
  std::function<void()> onCancel;
  std::function<void()> onDetachFromMenuBar;
  std::function<void(bool)> onHoverChanged;
};

// The menu bar's appearance as the pill's colours depend on it.
enum class FocusMenuBarAppearance : std::uint8_t { aqua, darkAqua, vibrantLight, vibrantDark, other };

// What the pill shows: the time text, the bar and the image's size.
struct FocusStatusPill {
  FocusMenuBarAppearance appearance = FocusMenuBarAppearance::aqua;
  std::string timeText;
  double width = 0;
  double height = 0;
  double barWidth = 0;
  bool paused = false;
  bool drawsBorder = false;
  // The bar's colour: system green when running, black or white when
  // paused, with this alpha.
  double barAlpha = 0;
  bool operator==(const FocusStatusPill&) const = default;
};

// The pill for a snapshot on a status bar `thickness` high; none without a
// duration or remaining time.
std::optional<FocusStatusPill> focusStatusPill(const Focus::SessionSnapshot& snapshot, double thickness,
                                               FocusMenuBarAppearance appearance);

// The pill drawn (one pixel per point): the border when the appearance
// has one, the bar at (2, 2) of its width and the height less 4 with
// corners of 2, the time text at x 8 and the midline ellipsis U+22EF 6
// points after it, both centred vertically, in the appearance's colours.
// Nothing when the pill's size is no bitmap's.
std::shared_ptr<const CoreGraphics::CGImage> focusStatusPillImage(const FocusStatusPill& pill);

// The best match of a named appearance among the four the pill knows
// ("NSAppearanceNameAqua", "NSAppearanceNameDarkAqua",
// "NSAppearanceNameVibrantLight", "NSAppearanceNameVibrantDark").
FocusMenuBarAppearance focusMenuBarAppearance(std::string_view appearanceName);

class FocusStatusItemController;

// Shows the model in the menu bar: told after every update, and once when
// the item is removed.
class FocusStatusItemPresenter {
 public:
  virtual ~FocusStatusItemPresenter() = default;
  virtual void present(const std::shared_ptr<FocusStatusItemController>& item) = 0;
  virtual void remove() = 0;
};

// The status item as a model: the menu with its entries, the button's
// image (the pill or the target icon), the item's length and visibility.
class FocusStatusItemController final : public FocusStatusItem,
                                        public std::enable_shared_from_this<FocusStatusItemController> {
 public:
  static constexpr std::string_view kAutosaveName = "tolvaneFocusStatusItem";
  static constexpr std::string_view kPositionKey = "NSStatusItem Preferred Position tolvaneFocusStatusItem";
  // The system status bar's thickness (`NSStatusBar::thickness`).
  static constexpr double kThickness = AppKit::NSStatusBar::kThickness;

  struct MenuEntry {
    std::string title;
    std::optional<std::string> symbol;
    bool isSeparator = false;
    bool isHidden = false;
    // The pause submenu's durations (none for "Indefinitely").
    std::vector<std::optional<double>> pauseDurations;
  };

  // The appearance settles for this long before the pill follows it.
  static constexpr Duration kAppearanceSettleDelay = std::chrono::milliseconds(100);

  // With a clock, appearance changes settle on it; without one they apply
  // at once.
  explicit FocusStatusItemController(FocusMenuBarAppearance appearance = FocusMenuBarAppearance::aqua,
                                     std::shared_ptr<FocusStatusItemPresenter> presenter = nullptr,
                                     std::shared_ptr<const Clock> clock = nullptr);
  ~FocusStatusItemController() override;
  FocusStatusItemController(const FocusStatusItemController&) = delete;
  FocusStatusItemController& operator=(const FocusStatusItemController&) = delete;

  void update(const Focus::SessionSnapshot& snapshot) override;
  void remove() override;

  // The menu's actions.
  void selectPauseDuration(std::optional<double> seconds);
  void resume();
  void edit();
  void complete();
  void cancel();
  void detachFromMenuBar();
  void pointerEntered();
  void pointerExited();
  // The menu bar's appearance changed: after the settle delay (a newer
  // change restarts it), a best match other than the one drawn redraws the
  // pill; the same one, or a change and its undoing within the delay,
  // draws nothing.
  void appearanceChanged(FocusMenuBarAppearance appearance);
  // The status bar hid the item (the user dragged it out) or showed it.
  void statusBarVisibilityChanged(bool visible) { isVisible_ = visible; }

  const std::vector<MenuEntry>& menu() const { return menu_; }
  bool isVisible() const { return isVisible_; }
  bool isRemoved() const { return isRemoved_; }
  // The pill, or none while the target icon shows.
  const std::optional<FocusStatusPill>& pill() const { return pill_; }
  // The pill's image, drawn with each pill; none while the target icon shows.
  const std::shared_ptr<const CoreGraphics::CGImage>& pillImage() const { return pillImage_; }
  // How many times the pill was drawn.
  std::uint64_t pillDraws() const { return pillDraws_; }
  FocusMenuBarAppearance appearance() const { return appearance_; }
  const std::optional<std::string>& imageName() const { return imageName_; }
  // Variable length (none) or three times the thickness.
  std::optional<double> length() const { return length_; }
  const std::string& headerTitle() const { return headerTitle_; }
  const std::string& headerSubtitle() const { return headerSubtitle_; }
  // The header's intrinsic height: 34 without subtitle, else 50.
  double headerHeight() const { return headerSubtitle_.empty() ? 34 : 50; }

 private:
  void drawPill();
  void settleAppearance();

  std::vector<MenuEntry> menu_;
  FocusMenuBarAppearance appearance_;
  std::shared_ptr<FocusStatusItemPresenter> presenter_;
  std::optional<Focus::SessionSnapshot> lastSnapshot_;
  std::optional<FocusStatusPill> pill_;
  std::shared_ptr<const CoreGraphics::CGImage> pillImage_;
  std::uint64_t pillDraws_ = 0;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<FocusTimer> appearanceSettle_;
  FocusMenuBarAppearance pendingAppearance_ = FocusMenuBarAppearance::aqua;
  std::optional<std::string> imageName_;
  std::optional<double> length_;
  std::string headerTitle_;
  std::string headerSubtitle_;
  bool isVisible_ = true;
  bool isRemoved_ = false;
};

}  // namespace tolvane
