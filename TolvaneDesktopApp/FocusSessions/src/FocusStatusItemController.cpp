/*
 * Turns focus session snapshots into what the menu bar item shows: the pill and its image, the
 * header texts, and which of Pause and Resume is hidden. update() stores the snapshot, draws and
 * hands the controller to the presenter; an appearance change waits in a timer, then redraws from
 * that stored snapshot. Menu picks and pointer moves go the other way, to callbacks that may be
 * unset. remove() is final: later updates and appearance changes are ignored.
 */
#include "TolvaneDesktopApp/FocusSessions/FocusStatusItemController.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CoreGraphics/CGContext+Pill.hpp"
#include "CoreGraphics/CGContext.hpp"

namespace tolvane {

namespace {

// Positions in the menu_ list the constructor builds: header 0, separator 1, Pause 2, Resume 3.
// The system presenter reads the same two positions as plain numbers, so a new order has to change
// there too.
constexpr std::size_t kPauseEntry = 2;
constexpr std::size_t kResumeEntry = 3;

}  // namespace

std::optional<FocusStatusPill> focusStatusPill(const Focus::SessionSnapshot& snapshot, double thickness,
                                               FocusMenuBarAppearance appearance) {
  if (!snapshot.duration || !snapshot.timeRemaining) return std::nullopt;
  bool paused = snapshot.state == Focus::SessionState::paused;
  // A pause with its own remaining time shows that; a pause without one keeps showing the
  // session's remaining time.
  double shown = (paused && snapshot.pauseTimeRemaining) ? *snapshot.pauseTimeRemaining : *snapshot.timeRemaining;
  // A duration of zero keeps the full bar and avoids the division. Otherwise 300 s of 1500 s gives
  // 0.2, and an overrun of 1600 s is clamped to 1.
  double fraction = 1;
  if (*snapshot.duration > 0) fraction = std::clamp(snapshot.elapsedTime / *snapshot.duration, 0.0, 1.0);
  FocusStatusPill pill;
  pill.appearance = appearance;
  pill.timeText = Focus::formattedClock(shown);
  pill.width = 3 * thickness - 2;
  pill.height = thickness - 2;
  // The 4 is the gap of 2 on the left and right of the bar. With a thickness of 22 the pill is 64
  // by 20, so a fraction of 0.2 gives 60 * 0.2 = 12; at 0.01 the 0.6 is raised to 2 and the bar
  // stays visible.
  pill.barWidth = std::max(2.0, (pill.width - 4) * fraction);
  pill.paused = paused;
  // focusPillColors holds the same alphas, and a border for the same two vibrant cases. The
  // drawing takes its colours from there, so the two switches have to change together.
  switch (appearance) {
    case FocusMenuBarAppearance::aqua:
      pill.barAlpha = paused ? 0.05 : 0.35;
      break;
    case FocusMenuBarAppearance::darkAqua:
      pill.barAlpha = paused ? 0.08 : 0.22;
      break;
    case FocusMenuBarAppearance::vibrantLight:
    case FocusMenuBarAppearance::vibrantDark:
      pill.drawsBorder = true;
      pill.barAlpha = paused ? 0.15 : 0.4;
      break;
    case FocusMenuBarAppearance::other:
      pill.barAlpha = paused ? 0.15 : 0.4;
      break;
  }
  return pill;
}

namespace {

using CoreGraphics::CGColor;

// The colours of the menu bar's appearances, our reading of the system's
// label, tertiary label and green colours.
constexpr CGColor kFocusPillClear{0, 0, 0, 0};
constexpr CGColor kFocusPillLabelLight{0, 0, 0, 0.85};
constexpr CGColor kFocusPillLabelDark{1, 1, 1, 0.85};
constexpr CGColor kFocusPillTertiaryLight{0, 0, 0, 0.26};
constexpr CGColor kFocusPillTertiaryDark{1, 1, 1, 0.25};

CGColor focusPillGreen(bool dark, double alpha) {
  return dark ? CGColor{48 / 255.0, 209 / 255.0, 88 / 255.0, alpha}
              : CGColor{52 / 255.0, 199 / 255.0, 89 / 255.0, alpha};
}

struct FocusPillColors {
  CGColor text;
  CGColor border;
  CGColor bar;
};

// Picks the colours for drawing. Pausing swaps the green bar for a faint black or white one, and
// only the vibrant appearances get a border that is not clear.
FocusPillColors focusPillColors(const FocusStatusPill& pill) {
  switch (pill.appearance) {
    case FocusMenuBarAppearance::aqua:
      return {kFocusPillTertiaryLight, kFocusPillClear,
              pill.paused ? CGColor{0, 0, 0, 0.05} : focusPillGreen(false, 0.35)};
    case FocusMenuBarAppearance::darkAqua:
      return {kFocusPillTertiaryDark, kFocusPillClear,
              pill.paused ? CGColor{1, 1, 1, 0.08} : focusPillGreen(true, 0.22)};
    case FocusMenuBarAppearance::vibrantLight:
      return {kFocusPillLabelLight, kFocusPillLabelLight,
              pill.paused ? CGColor{0, 0, 0, 0.15} : focusPillGreen(false, 0.4)};
    case FocusMenuBarAppearance::vibrantDark:
      return {kFocusPillLabelDark, kFocusPillLabelDark,
              pill.paused ? CGColor{1, 1, 1, 0.15} : focusPillGreen(true, 0.4)};
    case FocusMenuBarAppearance::other:
      break;
  }
  return {kFocusPillLabelLight, kFocusPillClear, pill.paused ? CGColor{1, 1, 1, 0.15} : focusPillGreen(false, 0.4)};
}

// U+22EF MIDLINE HORIZONTAL ELLIPSIS.
constexpr std::string_view kFocusPillEllipsis = "\u22EF";

}  // namespace

std::shared_ptr<const CoreGraphics::CGImage> focusStatusPillImage(const FocusStatusPill& pill) {
  // Tested before the clamp, which lets a NaN through; casting a NaN to an integer is undefined.
  if (!std::isfinite(pill.width) || !std::isfinite(pill.height)) return nullptr;
  // Rounded up so that a fractional edge keeps its pixel: 63.5 becomes 64. The upper bound limits
  // the size of the bitmap.
  auto width = static_cast<std::int64_t>(std::ceil(std::clamp(pill.width, 0.0, 8192.0)));
  auto height = static_cast<std::int64_t>(std::ceil(std::clamp(pill.height, 0.0, 8192.0)));
  auto context = CoreGraphics::CGContext::createBitmap(width, height);
  if (!context) return nullptr;
  auto colors = focusPillColors(pill);
  Foundation::CGRect bounds{{0, 0}, {pill.width, pill.height}};
  if (colors.border.alpha > 0) {
    // The half-point inset keeps a line of width 1, centred on its path, inside the bitmap: for a
    // width of 64 the path runs from 0.5 to 63.5.
    CoreGraphics::strokePillRoundedRect(*context, {{0.5, 0.5}, {pill.width - 1, pill.height - 1}}, 4, 1, colors.border);
  }
  CoreGraphics::fillPillRoundedRect(*context, {{2, 2}, {pill.barWidth, bounds.height() - 4}}, 2, colors.bar);
  CoreGraphics::PillTextLine time(pill.timeText, 11, true);
  CoreGraphics::PillTextLine ellipsis(std::string(kFocusPillEllipsis), 11, false);
  time.draw(*context, {8, (pill.height - time.height()) / 2}, colors.text);
  // Placed by the measured time text: if that is 30 wide, the ellipsis starts at 8 + 30 + 6 = 44.
  ellipsis.draw(*context, {8 + time.width() + 6, (pill.height - ellipsis.height()) / 2}, colors.text);
  return context->makeImage();
}

FocusMenuBarAppearance focusMenuBarAppearance(std::string_view appearanceName) {
  if (appearanceName == "NSAppearanceNameAqua") return FocusMenuBarAppearance::aqua;
  if (appearanceName == "NSAppearanceNameDarkAqua") return FocusMenuBarAppearance::darkAqua;
  if (appearanceName == "NSAppearanceNameVibrantLight") return FocusMenuBarAppearance::vibrantLight;
  if (appearanceName == "NSAppearanceNameVibrantDark") return FocusMenuBarAppearance::vibrantDark;
  return FocusMenuBarAppearance::other;
}

// Nothing is presented yet; the item first appears with update(). Until then Pause is shown and
// Resume hidden, as for a running session.
FocusStatusItemController::FocusStatusItemController(FocusMenuBarAppearance appearance,
                                                     std::shared_ptr<FocusStatusItemPresenter> presenter,
                                                     std::shared_ptr<const Clock> clock)
    : appearance_(appearance), presenter_(std::move(presenter)), clock_(std::move(clock)) {
  // The last duration has no value: it stands for a pause without an end.
  MenuEntry pause{"Pause", "pause.fill", false, false, {60.0, 120.0, 300.0, 600.0, std::nullopt}};
  menu_ = {MenuEntry{"", std::nullopt, false, false, {}},
           MenuEntry{"", std::nullopt, true, false, {}},
           pause,
           MenuEntry{"Resume", "play.fill", false, true, {}},
           MenuEntry{"Edit", "pencil", false, false, {}},
           MenuEntry{"Complete", "checkmark.circle", false, false, {}},
           MenuEntry{"Cancel", "xmark.circle", false, false, {}},
           MenuEntry{"", std::nullopt, true, false, {}},
           MenuEntry{"Detach from Menu Bar", "arrow.down.circle", false, false, {}}};
}

FocusStatusItemController::~FocusStatusItemController() { invalidate(appearanceSettle_); }

// Rebuilds pill and image from lastSnapshot_ and appearance_, so both must be set before the call.
// A snapshot without a remaining time clears both and is not counted as a draw.
void FocusStatusItemController::drawPill() {
  pill_ = lastSnapshot_ ? focusStatusPill(*lastSnapshot_, kThickness, appearance_) : std::nullopt;
  pillImage_ = pill_ ? focusStatusPillImage(*pill_) : nullptr;
  if (pill_) ++pillDraws_;
}

// Each change restarts the delay. Going dark and back to light within it leaves the pending
// appearance equal to the current one, so nothing is redrawn. Without a clock the change applies
// at once.
void FocusStatusItemController::appearanceChanged(FocusMenuBarAppearance appearance) {
  if (isRemoved_) return;
  pendingAppearance_ = appearance;
  invalidate(appearanceSettle_);
  if (!clock_) {
    settleAppearance();
    return;
  }
  // Only the last change within the delay counts.
  appearanceSettle_ = FocusTimer::scheduled(clock_, kAppearanceSettleDelay, false, [weak = weak_from_this()] {
    // Held weakly: the controller owns the timer, and a strong pointer here would keep both alive.
    if (auto self = weak.lock()) self->settleAppearance();
  });
}

void FocusStatusItemController::settleAppearance() {
  if (isRemoved_ || pendingAppearance_ == appearance_) return;
  appearance_ = pendingAppearance_;
  // Without a snapshot there is no pill to redraw; the new appearance is kept for the next one.
  if (!lastSnapshot_) return;
  drawPill();
  // shared_from_this() needs a controller owned by a shared_ptr, as makeStatusItem creates it.
  if (presenter_) presenter_->present(shared_from_this());
}

void FocusStatusItemController::update(const Focus::SessionSnapshot& snapshot) {
  if (isRemoved_) return;
  headerTitle_ = snapshot.title;
  headerSubtitle_ = snapshot.duration ? Focus::formattedDuration(*snapshot.duration) : std::string();
  bool paused = snapshot.state == Focus::SessionState::paused;
  menu_[kPauseEntry].isHidden = paused;
  menu_[kResumeEntry].isHidden = !paused;
  // Without a duration the item falls back to an icon. Hovering is reported as over because the
  // pill goes away, and the snapshot is dropped so that a later appearance change does not bring
  // the pill back.
  if (!snapshot.duration) {
    if (onHoverChanged) onHoverChanged(false);
    lastSnapshot_.reset();
    pill_.reset();
    pillImage_.reset();
    length_.reset();
    imageName_ = "icons/target-16";
  } else {
    lastSnapshot_ = snapshot;
    drawPill();
    imageName_.reset();
    // Two points wider than the pill: 66 against 64 for a thickness of 22.
    length_ = 3 * kThickness;
  }
  // Set before present(), which reads it to show a hidden item again.
  isVisible_ = true;
  if (presenter_) presenter_->present(shared_from_this());
}

void FocusStatusItemController::remove() {
  if (onHoverChanged) onHoverChanged(false);
  invalidate(appearanceSettle_);
  isVisible_ = false;
  isRemoved_ = true;
  // Moved out first, so presenter_ is already null while the presenter cleans up and a second
  // remove() does not reach it.
  if (auto presenter = std::move(presenter_)) presenter->remove();
}

// Only passes the choice on. Pause and Resume swap when the owner answers with a paused snapshot
// through update().
void FocusStatusItemController::selectPauseDuration(std::optional<double> seconds) {
  if (onPause) onPause(seconds);
}
void FocusStatusItemController::resume() {
  if (onResume) onResume();
}
void FocusStatusItemController::edit() {
  if (onEdit) onEdit();
}
void FocusStatusItemController::complete() {
  if (onComplete) onComplete();
}
void FocusStatusItemController::cancel() {
  if (onCancel) onCancel();
}
void FocusStatusItemController::detachFromMenuBar() {
  if (onDetachFromMenuBar) onDetachFromMenuBar();
}
void FocusStatusItemController::pointerEntered() {
  if (onHoverChanged) onHoverChanged(true);
}
void FocusStatusItemController::pointerExited() {
  if (onHoverChanged) onHoverChanged(false);
}

}  // namespace tolvane
