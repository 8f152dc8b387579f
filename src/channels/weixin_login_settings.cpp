/*
 * Derives the login hosts and link beginnings from one host name set at build time.
 */
#include "channels/weixin_login_settings.hpp"

namespace studio {

namespace {

constexpr std::string_view kLinkHost = STUDIO_WEIXIN_LOGIN_HOST;

constexpr std::string_view without_first_label(std::string_view host) {
  // "login.weixin.qq.com" gives "weixin.qq.com"; a host without a dot is returned whole.
  const auto dot = host.find('.');
  return dot == std::string_view::npos ? host : host.substr(dot + 1);
}

}  // namespace

std::string_view WEIXIN_LOGIN_LINK_HOST() { return kLinkHost; }

std::string_view WEIXIN_LOGIN_DOMAIN() { return without_first_label(kLinkHost); }

std::string_view WEIXIN_OPEN_LOGIN_HOST() {
  // Static, because the returned view points into this string and must outlive the call.
  static const std::string host = "open." + std::string(WEIXIN_LOGIN_DOMAIN());
  return host;
}

const std::array<std::string, 4>& weixin_login_link_markers() {
  // The "/q/" forms must stay first, as the link extraction returns on the first marker that
  // matches.
  static const std::array<std::string, 4> markers{
      "https://" + std::string(kLinkHost) + "/q/", "http://" + std::string(kLinkHost) + "/q/",
      "https://" + std::string(kLinkHost), "http://" + std::string(kLinkHost)};
  return markers;
}

}  // namespace studio
