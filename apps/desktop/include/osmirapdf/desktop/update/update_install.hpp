#pragma once

// Installing the verified update: the bytes are checked again under the pending
// slot's lock and handed to the installer; the AppImage installer puts the new image
// in place of the running one, through a folder beside it.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "osmirapdf/desktop/update/update_state.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kNotAnAppImageText = "the update is neither an AppImage nor a compressed AppImage";
inline constexpr std::string_view kOtherMountText = "temp directory is not on the same mount point as the app";

// The AppImage the bytes carry: the bytes themselves for an ELF file, else the one
// regular "*.AppImage" entry of a gzip'd tar.
std::expected<std::string, std::string> appimage_from_package(std::string_view bytes);

// Makes a new private folder beside `beside` (a file), giving its path.
using MakeTempDir =
    std::function<std::expected<std::filesystem::path, std::string>(const std::filesystem::path& beside)>;
std::expected<std::filesystem::path, std::string> make_temp_dir_beside(const std::filesystem::path& beside);

// Writes `image` into a temporary folder beside `target`, synced and with the old
// file's mode, renames it over `target` and removes the folder; on a failure
// `target` is left as it was.
std::expected<void, std::string> replace_appimage(const std::filesystem::path& target, std::string_view image,
                                                  const MakeTempDir& make_temp_dir = make_temp_dir_beside);

// Replaces the running AppImage, the file named by APPIMAGE at start.
class AppImageInstaller final : public UpdateInstaller {
 public:
  explicit AppImageInstaller(std::filesystem::path appimage, MakeTempDir make_temp_dir = make_temp_dir_beside)
      : appimage_(std::move(appimage)), make_temp_dir_(std::move(make_temp_dir)) {}
  [[nodiscard]] std::expected<void, std::string> install(const PendingUpdate& update) override;

 private:
  std::filesystem::path appimage_;
  MakeTempDir make_temp_dir_;
};

// The installer of this process: an AppImageInstaller over $APPIMAGE, or one that
// refuses when the program is not an AppImage.
std::shared_ptr<UpdateInstaller> program_update_installer();

// With the pending slot locked for the whole call: the bytes verified again against
// `public_key`, then installed. Nothing pending is success; the update stays pending
// on every path.
std::expected<void, std::string> install_pending_update(Updates& updates, std::string_view public_key,
                                                        UpdateInstaller& installer);

// The end of a normal exit: install_pending_update, a failure logged as a warning.
void install_on_exit(Updates& updates, std::string_view public_key, UpdateInstaller& installer);

}  // namespace osmirapdf::desktop
