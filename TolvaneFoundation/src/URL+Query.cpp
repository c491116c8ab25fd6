#include "TolvaneFoundation/URL+Query.hpp"

#include <boost/url.hpp>

namespace tolvane {

namespace {

// Query values keep "+" as it is: it stands for a space only in forms.
boost::urls::encoding_opts queryEncoding() { return boost::urls::encoding_opts(false); }

Foundation::URL rebuilt(const boost::urls::url& url, const Foundation::URL& fallback) {
  return Foundation::URL::fromString(url.buffer()).value_or(fallback);
}

}  // namespace

std::vector<std::string> queryValues(const Foundation::URL& url, std::string_view name) {
  std::vector<std::string> values;
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed || !parsed->has_query()) return values;
  for (auto param : parsed->params(queryEncoding())) {
    if (param.has_value && param.key == name) values.push_back(param.value);
  }
  return values;
}

void setQueryValues(Foundation::URL& url, std::string_view name, const std::vector<std::string>& values) {
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  // Every URL of the system parses; one that does not is left unchanged.
  if (!parsed) return;
  boost::urls::url changed(*parsed);
  auto params = changed.params(queryEncoding());
  for (auto it = params.begin(); it != params.end();) {
    if ((*it).key == name) {
      it = params.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& value : values) params.append({name, value});
  if (params.empty()) changed.remove_query();
  url = rebuilt(changed, url);
}

Foundation::URL strippingQueries(const Foundation::URL& url) {
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed) return url;
  boost::urls::url changed(*parsed);
  changed.remove_query();
  return rebuilt(changed, url);
}

}  // namespace tolvane
