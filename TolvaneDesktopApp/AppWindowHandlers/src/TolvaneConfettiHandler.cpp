// The confetti's panel, its views and their emitters, over the pointer's
// screen, removed after five seconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Foundation/NoDestructor.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCore/CAAnimation.hpp"
#include "QuartzCore/CAMediaTimingFunction.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ConfettiHandler.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

constexpr double kConfettiSeconds = 5;
constexpr double kNoWindowWidth = 2000;

std::function<double(double, double)>& confettiRandomSource() {
  // Main actor only; never destroyed.
  static Foundation::NoDestructor<std::function<double(double, double)>> source;
  return *source;
}

double confettiRandom(double low, double high) {
  const auto& source = confettiRandomSource();
  if (source) return source(low, high);
  static std::mt19937_64 generator{std::random_device{}()};
  // Closed at both ends, as the platform's random(in:) of a closed range.
  return std::uniform_real_distribution<double>(low, std::nextafter(high, high + 1))(generator);
}

double degrees(double value) { return value * std::numbers::pi / 180; }

std::string_view positionName(ConfettiView::Position position) {
  return position == ConfettiView::Position::bottomLeft ? "bottomLeft" : "bottomRight";
}

std::string emitterName(ConfettiView::Position position) {
  return "confetti-emitter-" + std::string(positionName(position));
}

// The one panel, kept for reuse.
std::shared_ptr<ConfettiWindow>& confettiPanel() {
  static Foundation::NoDestructor<std::shared_ptr<ConfettiWindow>> panel;
  return *panel;
}

std::shared_ptr<QuartzCore::CAEmitterBehavior> confettiBehavior(std::string_view type) {
  // The platform's private class, looked up by name and asked by selector:
  // either may be missing, and then the behaviour is left out.
  auto& api = AppKit::PrivateApi::shared();
  if (!api.classNamed("CAEmitterBehavior") || !api.isPresent("+[CAEmitterBehavior behaviorWithType:]")) {
    return nullptr;
  }
  return std::make_shared<QuartzCore::CAEmitterBehavior>(std::string(type));
}

std::shared_ptr<QuartzCore::CABasicAnimation> confettiAnimation(std::string keyPath, double duration, double from,
                                                                double to) {
  auto animation = std::make_shared<QuartzCore::CABasicAnimation>(std::move(keyPath));
  animation->setDuration(duration);
  animation->setFromValue(from);
  animation->setToValue(to);
  animation->setTimingFunction(
      QuartzCore::CAMediaTimingFunction::functionWithName(QuartzCore::kCAMediaTimingFunctionEaseIn));
  return animation;
}

std::shared_ptr<QuartzCore::CAEmitterLayer> makeConfettiEmitter(
    const ConfettiView& view, ConfettiView::Position position,
    const std::vector<std::shared_ptr<const CoreGraphics::CGImage>>& images, const std::vector<ConfettiPiece>& pieces) {
  auto size = view.frame().size;
  auto window = view.window();
  auto width = window ? window->frame().size.width : kNoWindowWidth;
  auto layer = std::make_shared<QuartzCore::CAEmitterLayer>();
  layer->setName(emitterName(position));
  layer->setEmitterPosition(position == ConfettiView::Position::bottomLeft
                                ? Foundation::CGPoint{0, size.height}
                                : Foundation::CGPoint{size.width, size.height});
  layer->setEmitterShape("point");
  layer->setEmitterSize({size.width, 4});

  std::vector<QuartzCore::CAEmitterCell> cells;
  cells.reserve(pieces.size());
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    QuartzCore::CAEmitterCell cell;
    cell.name = "confetti-" + std::to_string(index);
    cell.contents = images[index];
    cell.scale = 1;
    cell.scaleRange = 0.1;
    cell.birthRate = 1;
    cell.lifetime = kConfettiSeconds;
    cell.lifetimeRange = 1;
    cell.alphaSpeed = -1.0 / cell.lifetime;
    cell.velocity = confettiRandom(0.7 * width, 1.3 * width);
    cell.velocityRange = 800;
    cell.emissionLongitude = position == ConfettiView::Position::bottomLeft ? degrees(confettiRandom(-90, -30))
                                                                            : degrees(confettiRandom(-150, -90));
    cell.emissionRange = degrees(confettiRandom(10, 50));
    cell.setValue(std::string("plane"), "particleType");
    cell.setValue(std::numbers::pi, "orientationRange");
    cell.setValue(std::numbers::pi / 2, "orientationLongitude");
    cell.setValue(std::numbers::pi / 2, "orientationLatitude");
    cells.push_back(std::move(cell));
  }
  layer->setEmitterCells(std::move(cells));
  layer->setBeginTime(QuartzCore::CACurrentMediaTime());

  std::vector<std::shared_ptr<QuartzCore::CAEmitterBehavior>> behaviors;
  if (auto drag = confettiBehavior("drag")) {
    drag->setValue(std::string("drag"), "name");
    drag->setValue(confettiRandom(0.8, 1.2), "drag");
    behaviors.push_back(std::move(drag));
  }
  if (auto wave = confettiBehavior("wave")) {
    wave->setValue(std::vector<double>{confettiRandom(200, 500), confettiRandom(100, 200), confettiRandom(50, 100)},
                   "force");
    wave->setValue(0.5, "frequency");
    behaviors.push_back(std::move(wave));
  }
  layer->setEmitterBehaviors(std::move(behaviors));

  layer->addAnimation(
      confettiAnimation("birthRate", confettiRandom(0.1, 0.3), confettiRandom(50, 100), confettiRandom(10, 30)),
      "birthRate");
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    auto prefix = "emitterCells.confetti-" + std::to_string(index);
    layer->addAnimation(
        confettiAnimation(prefix + ".yAcceleration", kConfettiSeconds, 200, confettiRandom(5 * width, 7 * width)),
        prefix + ".yAcceleration");
    layer->addAnimation(confettiAnimation(prefix + ".spin", kConfettiSeconds, 10, confettiRandom(100, 200)),
                        prefix + ".spin");
  }
  return layer;
}

std::shared_ptr<const Clock> confettiClock() {
  auto clock = services().clock;
  return clock ? clock : continuousClock();
}

// Runs one view's confetti: its emitters, the end of new particles after
// 0.1 to 0.3 s, the removal after 5 s.
Async<void> runConfettiView(std::shared_ptr<ConfettiView> view) {
  auto pieces = confettiPieces(view->kind());
  // One image per distinct piece.
  std::map<std::string, std::shared_ptr<const CoreGraphics::CGImage>> drawn;
  std::vector<std::shared_ptr<const CoreGraphics::CGImage>> images;
  images.reserve(pieces.size());
  for (const auto& piece : pieces) {
    auto key = std::to_string(static_cast<int>(piece.shape)) + ":" + piece.emoji +
               (piece.color ? std::to_string(piece.color->red) + std::to_string(piece.color->green) +
                                  std::to_string(piece.color->blue)
                            : std::string());
    auto found = drawn.find(key);
    if (found == drawn.end()) found = drawn.emplace(key, confettiImage(piece)).first;
    images.push_back(found->second);
  }
  for (auto position : {ConfettiView::Position::bottomLeft, ConfettiView::Position::bottomRight}) {
    view->layer()->addSublayer(makeConfettiEmitter(*view, position, images, pieces));
  }

  auto clock = confettiClock();
  auto start = clock->now();
  auto quiet = std::chrono::duration_cast<Duration>(std::chrono::duration<double>(confettiRandom(0.1, 0.3)));
  std::weak_ptr<ConfettiView> weak = view;
  view.reset();
  auto firstWait = clock->sleep(start + quiet);
  co_await std::move(firstWait);
  if (auto shown = weak.lock()) {
    for (const auto& emitter : shown->emitterLayers()) emitter->setBirthRate(0);
  }
  auto secondWait = clock->sleep(start + std::chrono::seconds(5));
  co_await std::move(secondWait);
  if (auto shown = weak.lock()) {
    for (const auto& emitter : shown->emitterLayers()) {
      emitter->setBirthRate(0);
      emitter->removeAllAnimations();
      emitter->removeFromSuperlayer();
    }
  }
}

bool holdsConfettiView(const AppKit::NSView& content) {
  return std::any_of(content.subviews().begin(), content.subviews().end(),
                     [](const auto& subview) { return std::dynamic_pointer_cast<ConfettiView>(subview) != nullptr; });
}

std::shared_ptr<AppKit::NSScreen> screenWithPointer() {
  auto mouse = AppKit::NSEvent::mouseLocation();
  for (const auto& screen : AppKit::NSScreen::screens()) {
    if (AppKit::NSMouseInRect(mouse, screen->frame(), false)) return screen;
  }
  return AppKit::NSScreen::main();
}

std::shared_ptr<ConfettiWindow> makeConfettiPanel(Foundation::CGRect frame, std::int32_t level) {
  auto panel = std::make_shared<ConfettiWindow>(frame, "", level);
  // Non-activating panel, HUD window, full-size content view.
  panel->setStyleMask(AppKit::NSWindowStyleMask{0xA080});
  panel->setFloatingPanel(true);
  panel->setTitleVisibility(AppKit::NSWindowTitleVisibility::hidden);
  panel->setTitlebarAppearsTransparent(true);
  panel->setMovableByWindowBackground(false);
  panel->setMovable(false);
  panel->setTabbingMode(AppKit::NSWindowTabbingMode::disallowed);
  panel->setAnimationBehavior(AppKit::NSWindowAnimationBehavior::none);
  panel->setBackgroundColor(AppKit::NSColor::clearColor());
  panel->setOpaque(false);
  panel->setHasShadow(false);
  panel->setIgnoresMouseEvents(true);
  // Joins all spaces, auxiliary to full-screen windows.
  panel->setCollectionBehavior(AppKit::NSWindowCollectionBehavior{0x101});
  panel->setContentView(std::make_shared<AppKit::NSView>(Foundation::CGRect{{0, 0}, frame.size}));
  // After the floating panel's own level.
  panel->setLevel(level);
  return panel;
}

}  // namespace

std::vector<std::shared_ptr<QuartzCore::CAEmitterLayer>> ConfettiView::emitterLayers() const {
  std::vector<std::shared_ptr<QuartzCore::CAEmitterLayer>> found;
  if (!layer()) return found;
  for (auto position : {Position::bottomLeft, Position::bottomRight}) {
    auto name = emitterName(position);
    for (const auto& sublayer : layer()->sublayers()) {
      if (sublayer->name() != name) continue;
      if (auto emitter = std::dynamic_pointer_cast<QuartzCore::CAEmitterLayer>(sublayer)) found.push_back(emitter);
      break;
    }
  }
  return found;
}

void setConfettiRandomSource(std::function<double(double, double)> source) {
  MainActor::preconditionIsolated();
  confettiRandomSource() = std::move(source);
}

ConfettiKind TolvaneConfettiHandler::kindOf(const Input& input) {
  std::vector<std::string> emojis;
  for (const auto& emoji : input.emojis.value_or(std::vector<std::string>{})) {
    if (!emoji.empty()) emojis.push_back(emoji);
  }
  if (!emojis.empty()) return ConfettiKind{ConfettiKind::Case::custom, std::move(emojis), false};
  return input.type.value_or(ConfettiKind{});
}

Async<void> TolvaneConfettiHandler::makeItRain(std::int32_t level, ConfettiKind kind) {
  MainActor::preconditionIsolated();
  auto screen = screenWithPointer();
  if (!screen) {
    Log::logger::error(Log::Domains::App{}, "No screen found to display confetti");
    co_return;
  }
  // Found again among the application's windows; the holder only keeps it
  // alive between requests.
  std::shared_ptr<ConfettiWindow> shown;
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    if ((shown = std::dynamic_pointer_cast<ConfettiWindow>(window))) break;
  }
  if (shown) {
    shown->setFrame(screen->frame(), true);
    shown->setLevel(level);
  } else {
    shown = makeConfettiPanel(screen->frame(), level);
  }
  confettiPanel() = shown;
  shown->orderFrontRegardless();
  auto content = shown->contentView();
  auto view = std::make_shared<ConfettiView>(content->bounds(), std::move(kind));
  view->setWantsLayer(true);
  content->addSubview(view);
  auto running = runConfettiView(view);
  co_await std::move(running);
  view->removeFromSuperview();
  if (!holdsConfettiView(*content)) shown->orderOut();
}

Async<void> TolvaneConfettiHandler::handle(Input input, IPCComponent /*source*/) {
  auto raining = MainActor::startTask([kind = kindOf(input)]() -> Async<void> {
    auto shown = makeItRain(kLevel, kind);
    co_await std::move(shown);
  });
  co_await raining.value();
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceConfettiHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppWindowHandlers::TolvaneConfettiHandler>();
}

}  // namespace tolvane
