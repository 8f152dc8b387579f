#pragma once

#include <filesystem>
#include <string_view>

namespace studio {

// The user's home folder: HOME, else the account's entry.
std::filesystem::path home_folder();

// The application's local data folder: $XDG_DATA_HOME (else ~/.local/share) / identifier.
std::filesystem::path local_data_folder(std::string_view identifier);

// The folder of the running program, where its resources are installed beside it.
std::filesystem::path resource_folder();

}  // namespace studio
