#pragma once

// Where the messaging platform's login pages live, fixed when the program is
// built from one host name (the QR login-link host): the platform's domain is
// that host without its first label, and its open sign-in pages are on
// "open." followed by the domain.

#include <array>
#include <string>
#include <string_view>

namespace studio {

// The host of the QR login-link pages, such as "login.weixin.qq.com".
std::string_view WEIXIN_LOGIN_LINK_HOST();
// The platform's domain, such as "weixin.qq.com".
std::string_view WEIXIN_LOGIN_DOMAIN();
// The host of the open sign-in pages, such as "open.weixin.qq.com".
std::string_view WEIXIN_OPEN_LOGIN_HOST();

// The beginnings of a login link, most specific first: https and http, each
// with "/q/" after the host and then without.
const std::array<std::string, 4>& weixin_login_link_markers();

}  // namespace studio
