// The interface the program carries, the types it serves it with, and the
// addresses it lets the page open.

#include <gtest/gtest.h>

#include <regex>

#include "platform/main_window.hpp"
#include "platform/url_opener.hpp"
#include "shell/application_context.hpp"

namespace studio {
namespace {

TEST(EmbeddedInterface, StartDocumentAndEverythingItLoadsAreInTheProgram) {
  auto context = build_application_context();
  ASSERT_TRUE(context) << context.error();
  const EmbeddedFile* index = find_embedded_file(*context, "/index.html");
  ASSERT_NE(index, nullptr);
  std::string html(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size());
  std::regex reference(R"re((?:src|href)="\.?(/assets/[^"]+)")re");
  int referenced = 0;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    ++referenced;
    EXPECT_NE(find_embedded_file(*context, (*it)[1].str()), nullptr) << (*it)[1];
  }
  EXPECT_GE(referenced, 2) << html;  // the script and the stylesheet
}

TEST(ApplicationContext, WindowIconIsThirtyTwoSquareRgbaPixels) {
  auto context = build_application_context();
  ASSERT_TRUE(context) << context.error();
  const WindowIcon& icon = context->icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  auto alpha = [&](int x, int y) { return icon.rgba[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);     // rounded corner
  EXPECT_EQ(alpha(16, 16), 255);  // body
  // A release build shows the embedded files, never a development server.
  EXPECT_EQ(context->window.dev_url, "");
  EXPECT_EQ(context->package.package_name, "tarnwick-studio");
  EXPECT_EQ(context->package.version, context->version);
}

TEST(EmbeddedInterface, ContentTypesByExtensionThenByFirstBytes) {
  auto bytes = [](std::string_view s) {
    return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  struct Case {
    const char* path;
    std::string_view head;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "", "text/html"},
      {"/assets/index-x.js", "", "text/javascript"},
      {"/assets/index-x.CSS", "", "text/css"},
      {"/assets/logo.png", "", "image/png"},
      {"/vite.svg", "", "image/svg+xml"},
      {"/blob", "\x89PNG\r\n", "image/png"},
      {"/blob", "<?xml version='1.0'?><svg>", "image/svg+xml"},
      {"/blob", "<!doctype html><html>", "text/html"},
      {"/assets.d/blob", "\x01\x02", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path, bytes(c.head)), c.type);
  }
}

TEST(UrlOpener, OpensOnlyTheFourSchemesOfItsScope) {
  auto context = build_application_context();
  ASSERT_TRUE(context);
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:team@example.org", true}, {"tel:+15550100", true},
      {"http://127.0.0.1:1455/", true},  {"https://example.org/path?q=1", true},
      {"HTTPS://EXAMPLE.ORG", true},     {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},    {"http:example.org", false},
      {"ftp://example.org", false},      {"https://", false},
      {"", false},                       {"studio://localhost/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_in_scope(c.url, context->opener_scope), c.allowed);
  }
  auto refused = open_url("file:///etc/passwd", context->opener_scope);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Not allowed to open url file:///etc/passwd");
}

}  // namespace
}  // namespace studio
