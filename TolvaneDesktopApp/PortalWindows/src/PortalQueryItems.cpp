#include "TolvaneDesktopApp/PortalWindows/PortalQueryItems.hpp"

#include <locale.h>

#include <cmath>
#include <cstdlib>

namespace tolvane::PortalWindows {

namespace {

// The "C" locale, made once and never freed: readers on any thread may
// use it until the process ends.
locale_t portalQueryCLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

bool portalQueryIsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<std::string> portalQueryValue(const std::vector<Foundation::URLQueryItem>& items, std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return item.value;
  }
  return std::nullopt;
}

std::optional<double> queryDouble(std::string_view name, const std::vector<Foundation::URLQueryItem>& items) {
  auto value = portalQueryValue(items, name);
  if (!value || value->empty() || portalQueryIsSpace(value->front())) return std::nullopt;
  // A NUL inside the text would end strtod's reading early.
  if (value->find('\0') != std::string::npos) return std::nullopt;
  auto locale = portalQueryCLocale();
  if (locale == static_cast<locale_t>(nullptr)) return std::nullopt;
  const char* begin = value->c_str();
  char* end = nullptr;
  double number = strtod_l(begin, &end, locale);
  if (end != begin + value->size()) return std::nullopt;
  // "nan", "inf" and overflowing texts place nothing.
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

}  // namespace tolvane::PortalWindows
