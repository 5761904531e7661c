#pragma once

// The one record the shell starts from: the built-in configuration, the program's
// information, the default window icon, what decides the front end's calls and the
// embedded front end. Built once, before any window exists; read-only afterwards,
// from any thread.

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "osmirapdf/desktop/app/asset_table.hpp"
#include "osmirapdf/desktop/commands/command_access.hpp"
#include "osmirapdf/desktop/system/app_config.hpp"
#include "osmirapdf/desktop/system/program_info.hpp"

namespace osmirapdf::desktop {

inline constexpr int kIconSize = 32;
using IconPixels = std::span<const std::uint8_t, kIconSize * kIconSize * 4>;

// RGBA, rows from the top: a page with a folded corner and three lines of text.
IconPixels default_window_icon();

struct AppContext {
  AppConfig config;
  ProgramInfo program_info;
  IconPixels default_icon = default_window_icon();
  AccessAuthority authority;
  std::unique_ptr<const AssetTable> assets;
};

// Fills `context` in the fixed order: configuration, embedded files, program
// information, permission manifests, access table, authority. Reports nothing:
// what fails ends the program.
void build_app_context(AssetTable&& assets, AppContext& context);

}  // namespace osmirapdf::desktop
