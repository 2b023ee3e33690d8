// What the window shell is built from: everything fixed when the program is
// built. The product fills it in (app_context.cpp); the shell only reads it.
// Plain values, passed by value, safe to move between threads.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <mivora/json.h>

#include "platform/asset_table.h"

namespace mivora::platform {

struct WindowConfig {
  std::string label;
  std::string url;  // a page of the asset table, relative to the app origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool create_at_start = true;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool focus = true;
  // Files dragged onto the window stay DOM drag-and-drop events of the page.
  bool drag_drop_enabled = false;
  bool background_throttling = false;
  // A private, non-persistent web-view data store.
  bool incognito = false;
};

struct PackageInfo {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_name;
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ShellConfig {
  PackageInfo package;
  std::vector<WindowConfig> windows;
  // Content security policy directives in the order they are sent. The shell
  // adds the script hashes of the asset table to "script-src".
  std::vector<std::string> csp_directives;
  // Plug-in section: entry name -> its settings.
  std::map<std::string, json::Value> plugins;
  // Shell commands ("plugin:event|listen") -> window labels that may call them.
  std::map<std::string, std::set<std::string>> shell_command_windows;
  WindowIcon default_window_icon;
  std::shared_ptr<const AssetTable> assets;
};

}  // namespace mivora::platform
