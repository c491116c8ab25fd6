#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/FocusSessions/Focus.hpp"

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
  static constexpr double kThickness = 22;

  struct MenuEntry {
    std::string title;
    std::optional<std::string> symbol;
    bool isSeparator = false;
    bool isHidden = false;
    // The pause submenu's durations (none for "Indefinitely").
    std::vector<std::optional<double>> pauseDurations;
  };

  explicit FocusStatusItemController(FocusMenuBarAppearance appearance = FocusMenuBarAppearance::aqua,
                                     std::shared_ptr<FocusStatusItemPresenter> presenter = nullptr);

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

  const std::vector<MenuEntry>& menu() const { return menu_; }
  bool isVisible() const { return isVisible_; }
  bool isRemoved() const { return isRemoved_; }
  // The pill, or none while the target icon shows.
  const std::optional<FocusStatusPill>& pill() const { return pill_; }
  const std::optional<std::string>& imageName() const { return imageName_; }
  // Variable length (none) or three times the thickness.
  std::optional<double> length() const { return length_; }
  const std::string& headerTitle() const { return headerTitle_; }
  const std::string& headerSubtitle() const { return headerSubtitle_; }
  // The header's intrinsic height: 34 without subtitle, else 50.
  double headerHeight() const { return headerSubtitle_.empty() ? 34 : 50; }

 private:
  std::vector<MenuEntry> menu_;
  FocusMenuBarAppearance appearance_;
  std::shared_ptr<FocusStatusItemPresenter> presenter_;
  std::optional<Focus::SessionSnapshot> lastSnapshot_;
  std::optional<FocusStatusPill> pill_;
  std::optional<std::string> imageName_;
  std::optional<double> length_;
  std::string headerTitle_;
  std::string headerSubtitle_;
  bool isVisible_ = true;
  bool isRemoved_ = false;
};

}  // namespace tolvane
