#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace studio {

// One interface file compiled into the program, keyed by its absolute path ("/index.html").
struct EmbeddedFile {
  std::string_view path;
  std::span<const unsigned char> bytes;
};

// The interface build's output, as the build embedded it.
std::span<const EmbeddedFile> embedded_interface_files();

struct WindowSettings {
  std::string label;
  std::string title;
  std::string start_document;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  // Empty in a release build: the window shows the embedded files. A build
  // configured with STUDIO_UI_DEV_SERVER loads the interface from Vite's
  // development server here instead.
  std::string dev_url;
};

// The window's default icon, as raw pixels.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string package_name;
  std::string author;
  std::string description;
};

// What the window needs before it can open; fixed when the program is built.
struct ApplicationContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowSettings window;
  WindowIcon icon;
  PackageInfo package;
  std::span<const EmbeddedFile> files;
  // Addresses the interface may hand to the system's opener ("https://*").
  std::vector<std::string> opener_scope;
};

Result<ApplicationContext> build_application_context();

const EmbeddedFile* find_embedded_file(const ApplicationContext& context, std::string_view path);

}  // namespace studio
