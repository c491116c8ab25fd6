#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

namespace tolvane::PortalWindows {

// A portal placed against a rectangle of its parent's page: on one side of
// it, aligned to its start, centre or end, a gap away, flipped to the other
// side once when it would leave the screen's usable area and then pushed
// back inside it. Main actor only.
class AnchoredPortalWindow : public PortalWindow {
 public:
  struct AnchoredWindowConfiguration {
    enum class Alignment { start, center, end };

    // In the parent web view's coordinates.
    Foundation::CGRect referenceRect;
    // The side of the rectangle the window goes to (screen coordinates, y
    // upwards): maxY above, minY below, minX left, maxX right.
    Foundation::CGRectEdge edge = Foundation::CGRectEdge::minYEdge;
    Alignment alignment = Alignment::center;
    Foundation::CGFloat gap = 6;

    // From the portal URL's items: "referenceX", "referenceY",
    // "referenceWidth" and "referenceHeight" (numbers, all four), "side"
    // ("top", "bottom", "left" or "right") and "align" ("start", "center"
    // or "end"; anything else or nothing is the centre). None when a
    // number or the side is missing or wrong.
    static std::optional<AnchoredWindowConfiguration> make(const std::vector<Foundation::URLQueryItem>& items);
  };

  // The window frame for content of `size` against `reference` (screen
  // coordinates, already cut to the parent window) with the content inset
  // `inset`, within the usable area `area`; none when the rectangle, grown
  // or narrowed by the inset across the placement direction, is empty.
  static std::optional<Foundation::CGRect> anchoredFrame(const AnchoredWindowConfiguration& configuration,
                                                         Foundation::CGRect reference, Foundation::CGSize size,
                                                         Foundation::CGFloat inset, Foundation::CGRect area);
  // The opposite edge when `frame` leaves `area` on the side of `edge`;
  // none when it stays inside on that side.
  static std::optional<Foundation::CGRectEdge> flippedEdge(Foundation::CGRectEdge edge, Foundation::CGRect frame,
                                                           Foundation::CGRect area);
  // `frame` moved inside `area` along each axis; the minimum side wins when
  // it is larger than the area.
  static Foundation::CGRect clampedFrame(Foundation::CGRect frame, Foundation::CGRect area);

  AnchoredPortalWindow(std::string id, const std::shared_ptr<WebKit::WKWebView>& parentWebView,
                       AnchoredWindowConfiguration configuration);

  const AnchoredWindowConfiguration& configuration() const { return configuration_; }
  // How far the visible content sits inside the frame; a negative inset
  // makes the window larger than the content on every side.
  virtual Foundation::CGFloat contentInset() const { return 0; }
  // Placed by `anchoredFrame` against the reference rectangle of
  // `relativeTo` on its window's screen; nothing changes when that view is
  // in no window, the window on no screen, or the rectangle is outside it.
  void resize(Foundation::CGSize size, const std::shared_ptr<WebKit::WKWebView>& relativeTo) override;

 private:
  AnchoredWindowConfiguration configuration_;
};

// A tooltip: radius 8, fades in over 0.15 s and out over 0.35 s.
class TooltipWindow final : public AnchoredPortalWindow {
 public:
  using AnchoredPortalWindow::AnchoredPortalWindow;

  std::optional<Foundation::CGFloat> cornerRadius() const override { return 8; }
  double animateInDuration() const override { return 0.15; }
  double animateOutDuration() const override { return 0.35; }
};

// An info card's corner radius under `emulated`: 6 while Windows is
// emulated, else 18.
Foundation::CGFloat infoCardCornerRadius(const std::optional<EmulatedOS>& emulated);

// An info card: a card with a transparent 55-point margin around it (room
// for its shadow), fading like the tooltip.
class InfoCardWindow final : public AnchoredPortalWindow {
 public:
  static constexpr Foundation::CGFloat kMargin = 55;

  using AnchoredPortalWindow::AnchoredPortalWindow;

  std::optional<Foundation::CGFloat> cornerRadius() const override {
    return infoCardCornerRadius(EmulatedOS::current());
  }
  double animateInDuration() const override { return 0.15; }
  double animateOutDuration() const override { return 0.35; }
  Foundation::CGFloat contentInset() const override { return -kMargin; }
  // The glass container (not filling its parent by itself) with the card
  // and its background pinned 55 points inside it.
  void setUpContent(std::shared_ptr<WebKit::WKWebView> webView) override;
};

}  // namespace tolvane::PortalWindows
