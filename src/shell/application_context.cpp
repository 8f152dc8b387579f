#include "shell/application_context.hpp"

#include <algorithm>
#include <cctype>

namespace studio {

namespace {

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
                 .min_height = 624},
      .files = embedded_interface_files(),
      .opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"},
  };
  if (!is_semantic_version(context.version)) return fail("invalid application version " + context.version);
  if (!find_embedded_file(context, "/" + context.window.start_document))
    return fail("the interface files do not contain " + context.window.start_document);
  return context;
}

const EmbeddedFile* find_embedded_file(const ApplicationContext& context, std::string_view path) {
  auto found = std::find_if(context.files.begin(), context.files.end(),
                            [&](const EmbeddedFile& file) { return file.path == path; });
  return found == context.files.end() ? nullptr : &*found;
}

}  // namespace studio
