/*
 * Assembles the fixed settings of the window and the package, and refuses to hand them out when
 * they do not fit together. build_application_context fills the whole record first, then checks
 * the version, the development address and the start document in that order; the first check that
 * fails gives the error. find_embedded_file serves as the last of these checks and as the lookup
 * by path for other callers. The icon is drawn on first use and shared from then on as a span over
 * static pixels.
 */
#include "shell/application_context.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace studio {

namespace {

// Accepts exactly three groups of digits with dots between them. "1.0.1" ends with parts at 2 and
// digits at 1 and passes. A dot needs a digit before it, so "1..0" fails at once, "1.0." fails at
// the end with digits at 0, and a suffix such as "-beta" fails at its first character.
bool is_semantic_version(std::string_view text) {
  int parts = 0;
  std::size_t digits = 0;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      ++digits;
    } else if (c == '.' && digits > 0) {
      ++parts;
      digits = 0;
    } else {
      return false;
    }
  }
  return parts == 2 && digits > 0;
}

// "http://127.0.0.1:<port>/": the only form of development address the window loads.
bool is_loopback_address(std::string_view url) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!url.starts_with(prefix) || !url.ends_with('/')) return false;
  std::string_view port = url.substr(prefix.size(), url.size() - prefix.size() - 1);
  if (port.empty() || port.size() > 5) return false;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
    return false;
  // With one to five digits the text is at most "99999", so std::stoi can neither throw nor
  // overflow; the range test then turns away 0 and everything above 65535.
  int number = std::stoi(std::string(port));
  return number > 0 && number < 65536;
}

// The window icon: the logo's orange rounded square with a white "T", drawn
// once into 32 x 32 RGBA pixels.
std::span<const unsigned char> window_icon_pixels() {
  // The lambda runs once, at the first call. Static storage keeps the returned span valid after
  // the function and the context that carries it are gone.
  static const std::array<unsigned char, 32 * 32 * 4> pixels = [] {
    // Starts as all zeros, so the pixels the loop skips keep an alpha of 0.
    std::array<unsigned char, 32 * 32 * 4> out{};
    auto inside_rounded = [](int x, int y) {
      constexpr int lo = 1, hi = 30, r = 7;
      if (x < lo || x > hi || y < lo || y > hi) return false;
      // Moves the pixel to the nearest point of the inner square from 8 to 23; the distance to
      // that point decides. Along a straight edge one difference is 0, so (15, 1) gives 0 + 49 and
      // is inside. In a corner both count: (3, 3) gives 25 + 25 = 50, over 49 and outside, while
      // (4, 3) gives 16 + 25 = 41 and is inside.
      int cx = x < lo + r ? lo + r : (x > hi - r ? hi - r : x);
      int cy = y < lo + r ? lo + r : (y > hi - r ? hi - r : y);
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Rows lie one after another with four bytes to a pixel, so the pixel at x = 0, y = 1
        // starts at byte 128.
        unsigned char* p = &out[static_cast<std::size_t>((y * 32 + x) * 4)];
        if (!inside_rounded(x, y)) continue;  // transparent corners
        // The bar covers columns 8 to 23 in rows 8 to 11, the stem columns 14 to 17 down to row
        // 24; both are centred on the icon's middle, between columns 15 and 16.
        bool mark = (y >= 8 && y <= 11 && x >= 8 && x <= 23) || (y >= 8 && y <= 24 && x >= 14 && x <= 17);
        p[0] = mark ? 0xff : 0xf9;
        p[1] = mark ? 0xff : 0x73;
        p[2] = mark ? 0xff : 0x16;
        p[3] = 0xff;
      }
    }
    return out;
  }();
  return pixels;
}

}  // namespace

Result<ApplicationContext> build_application_context() {
  ApplicationContext context{
      .product_name = "Tarnwick Studio",
      .version = "1.0.1",
      .identifier = "app.qorvu.tarnwick-studio",
      .window = {.label = "main",
                 .title = "Tarnwick Studio",
                 .start_document = "index.html",
                 .width = 1152,
                 .height = 736,
                 .min_width = 992,
                 .min_height = 624,
#ifdef STUDIO_UI_DEV_SERVER
                 .dev_url = "http://127.0.0.1:1420/",
#endif
      },
      .icon = {.width = 32, .height = 32, .rgba = window_icon_pixels()},
      .package = {.name = "Tarnwick Studio",
                  .version = "1.0.1",
                  .package_name = "tarnwick-studio",
                  .author = "Qorvu",
                  .description = "Installs and looks after Tarnwick agent runtimes, locally and over SSH."},
      .files = embedded_interface_files(),
      .opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
  if (!is_semantic_version(context.version)) return fail("invalid application version " + context.version);
  // Without STUDIO_UI_DEV_SERVER the address stays empty and this check is passed over.
  if (!context.window.dev_url.empty() && !is_loopback_address(context.window.dev_url))
    return fail("invalid development address " + context.window.dev_url);
  // The start document is named without a slash, but embedded files are keyed by absolute path, so
  // "index.html" is looked up as "/index.html". The check also applies when a development address
  // is set.
  if (!find_embedded_file(context, "/" + context.window.start_document))
    return fail("the interface files do not contain " + context.window.start_document);
  return context;
}

// Compares the path exactly, case and leading slash included, and gives null when no file has it.
// The pointer leads to the entry behind the span, not into the context, so it stays good after the
// context is destroyed.
const EmbeddedFile* find_embedded_file(const ApplicationContext& context, std::string_view path) {
  auto found = std::find_if(context.files.begin(), context.files.end(),
                            [&](const EmbeddedFile& file) { return file.path == path; });
  return found == context.files.end() ? nullptr : &*found;
}

}  // namespace studio
