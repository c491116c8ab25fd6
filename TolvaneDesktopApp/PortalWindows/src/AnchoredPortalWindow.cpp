#include "TolvaneDesktopApp/PortalWindows/AnchoredPortalWindow.hpp"

#include <utility>

#include "AppKit/NSLayoutConstraint.hpp"
#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalQueryItems.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneMacOSUI/WindowContainerViewController.hpp"

namespace tolvane::PortalWindows {

namespace {

using Edge = Foundation::CGRectEdge;
using Alignment = AnchoredPortalWindow::AnchoredWindowConfiguration::Alignment;

bool anchoredEdgeIsVertical(Edge edge) { return edge == Edge::maxYEdge || edge == Edge::minYEdge; }

// The origin of a W × H window on `edge` of `r`, `gap` away, aligned.
Foundation::CGPoint anchoredOrigin(Edge edge, Alignment alignment, Foundation::CGRect r, Foundation::CGFloat width,
                                   Foundation::CGFloat height, Foundation::CGFloat gap) {
  using namespace Foundation;
  auto horizontal = [&]() -> CGFloat {
    switch (alignment) {
      case Alignment::start:
        return CGRectGetMinX(r);
      case Alignment::end:
        return CGRectGetMaxX(r) - width;
      case Alignment::center:
        break;
    }
    return CGRectGetMidX(r) - width / 2;
  };
  // Start puts the tops flush, end the bottoms (y upwards).
  auto vertical = [&]() -> CGFloat {
    switch (alignment) {
      case Alignment::start:
        return CGRectGetMaxY(r) - height;
      case Alignment::end:
        return CGRectGetMinY(r);
      case Alignment::center:
        break;
    }
    return CGRectGetMidY(r) - height / 2;
  };
  switch (edge) {
    case Edge::maxYEdge:
      return {horizontal(), CGRectGetMaxY(r) + gap};
    case Edge::minYEdge:
      return {horizontal(), CGRectGetMinY(r) - height - gap};
    case Edge::minXEdge:
      return {CGRectGetMinX(r) - width - gap, vertical()};
    case Edge::maxXEdge:
      break;
  }
  return {CGRectGetMaxX(r) + gap, vertical()};
}

}  // namespace

std::optional<AnchoredPortalWindow::AnchoredWindowConfiguration>
AnchoredPortalWindow::AnchoredWindowConfiguration::make(const std::vector<Foundation::URLQueryItem>& items) {
  auto x = queryDouble("referenceX", items);
  auto y = queryDouble("referenceY", items);
  auto width = queryDouble("referenceWidth", items);
  auto height = queryDouble("referenceHeight", items);
  if (!x || !y || !width || !height) return std::nullopt;
  AnchoredWindowConfiguration configuration;
  configuration.referenceRect = Foundation::rectLiteral({*x, *y, *width, *height});
  auto side = portalQueryValue(items, "side");
  if (!side) return std::nullopt;
  if (*side == "top") {
    configuration.edge = Edge::maxYEdge;
  } else if (*side == "bottom") {
    configuration.edge = Edge::minYEdge;
  } else if (*side == "left") {
    configuration.edge = Edge::minXEdge;
  } else if (*side == "right") {
    configuration.edge = Edge::maxXEdge;
  } else {
    return std::nullopt;
  }
  auto align = portalQueryValue(items, "align");
  if (align == "start") {
    configuration.alignment = Alignment::start;
  } else if (align == "end") {
    configuration.alignment = Alignment::end;
  } else {
    configuration.alignment = Alignment::center;
  }
  configuration.gap = 6;
  return configuration;
}

std::optional<Foundation::CGRect> AnchoredPortalWindow::anchoredFrame(const AnchoredWindowConfiguration& configuration,
                                                                      Foundation::CGRect reference,
                                                                      Foundation::CGSize size,
                                                                      Foundation::CGFloat inset,
                                                                      Foundation::CGRect area) {
  if (Foundation::CGRectIsNull(reference)) return std::nullopt;
  auto r = Foundation::CGRectStandardize(reference);
  // Across the placement direction only: a negative inset grows it.
  if (anchoredEdgeIsVertical(configuration.edge)) {
    r.origin.x += inset;
    r.size.width -= 2 * inset;
  } else {
    r.origin.y += inset;
    r.size.height -= 2 * inset;
  }
  if (!(r.size.width > 0) || !(r.size.height > 0)) return std::nullopt;
  Foundation::CGFloat width = size.width - 2 * inset;
  Foundation::CGFloat height = size.height - 2 * inset;
  // A window of negative size is no window.
  if (!(width >= 0) || !(height >= 0)) return std::nullopt;
  Foundation::CGFloat gap = configuration.gap + inset;
  Foundation::CGRect frame{anchoredOrigin(configuration.edge, configuration.alignment, r, width, height, gap),
                           {width, height}};
  // One flip at most.
  if (auto flipped = flippedEdge(configuration.edge, frame, area)) {
    frame.origin = anchoredOrigin(*flipped, configuration.alignment, r, width, height, gap);
  }
  return clampedFrame(frame, area);
}

std::optional<Foundation::CGRectEdge> AnchoredPortalWindow::flippedEdge(Foundation::CGRectEdge edge,
                                                                        Foundation::CGRect frame,
                                                                        Foundation::CGRect area) {
  using namespace Foundation;
  switch (edge) {
    case Edge::minXEdge:
      if (CGRectGetMinX(frame) < CGRectGetMinX(area)) return Edge::maxXEdge;
      break;
    case Edge::minYEdge:
      if (CGRectGetMinY(frame) < CGRectGetMinY(area)) return Edge::maxYEdge;
      break;
    case Edge::maxXEdge:
      if (CGRectGetMaxX(frame) > CGRectGetMaxX(area)) return Edge::minXEdge;
      break;
    case Edge::maxYEdge:
      if (CGRectGetMaxY(frame) > CGRectGetMaxY(area)) return Edge::minYEdge;
      break;
  }
  return std::nullopt;
}

Foundation::CGRect AnchoredPortalWindow::clampedFrame(Foundation::CGRect frame, Foundation::CGRect area) {
  using namespace Foundation;
  // The far side first, so that the near one has the last word when the
  // window is larger than the area.
  if (CGRectGetMaxX(frame) > CGRectGetMaxX(area)) frame.origin.x = CGRectGetMaxX(area) - frame.size.width;
  if (frame.origin.x < CGRectGetMinX(area)) frame.origin.x = CGRectGetMinX(area);
  if (CGRectGetMaxY(frame) > CGRectGetMaxY(area)) frame.origin.y = CGRectGetMaxY(area) - frame.size.height;
  if (frame.origin.y < CGRectGetMinY(area)) frame.origin.y = CGRectGetMinY(area);
  return frame;
}

AnchoredPortalWindow::AnchoredPortalWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                                           AnchoredWindowConfiguration configuration)
    : PortalWindow(std::move(id), parentWebView), configuration_(configuration) {}

void AnchoredPortalWindow::resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) {
  Dispatch::preconditionMainThread("AnchoredPortalWindow");
  auto window = relativeTo ? relativeTo->window() : nullptr;
  auto screen = window ? window->screen() : nullptr;
  if (!screen) return;
  auto frame = window->frame();
  auto inWindow = relativeTo->convertRectToView(configuration_.referenceRect, nullptr);
  auto reference =
      Foundation::CGRectIntersection(Foundation::CGRectOffset(inWindow, frame.origin.x, frame.origin.y), frame);
  auto screenFrame = screen->frame();
  auto insets = screen->safeAreaInsets();
  Foundation::CGRect area{
      {screenFrame.origin.x + insets.left, screenFrame.origin.y + insets.bottom},
      {screenFrame.size.width - insets.left - insets.right, screenFrame.size.height - insets.top - insets.bottom}};
  if (auto placed = anchoredFrame(configuration_, reference, size, contentInset(), area)) setFrame(*placed, true);
}

Foundation::CGFloat infoCardCornerRadius(const std::optional<EmulatedOS>& emulated) {
  return emulated && emulated->kind == EmulatedOS::Kind::windows ? 6 : 18;
}

void InfoCardWindow::setUpContent(std::shared_ptr<WebKit::WKWebView> webView) {
  auto container = std::make_shared<MacOSUI::WindowContainerViewController>(false, 0, std::nullopt, true,
                                                                            cornerRadius().value_or(0));
  auto controller = std::make_shared<Controller>(std::move(webView));
  container->setContentViewController(controller);
  setContainerViewController(container);
  setContentViewController(container);
  setFrame(Foundation::CGRect{}, false);
  const auto& root = container->viewIfLoaded();
  if (!root) return;
  std::vector<std::shared_ptr<AppKit::NSLayoutConstraint>> constraints;
  for (const auto& view : {container->backgroundEffectView(), controller->view()}) {
    if (!view) continue;
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    constraints.push_back(view->topAnchor().constraintEqualToAnchor(root->topAnchor(), kMargin));
    constraints.push_back(view->leadingAnchor().constraintEqualToAnchor(root->leadingAnchor(), kMargin));
    constraints.push_back(view->trailingAnchor().constraintEqualToAnchor(root->trailingAnchor(), -kMargin));
    constraints.push_back(view->bottomAnchor().constraintEqualToAnchor(root->bottomAnchor(), -kMargin));
  }
  AppKit::NSLayoutConstraint::activateConstraints(constraints);
}

}  // namespace tolvane::PortalWindows
