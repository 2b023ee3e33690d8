/*
 * Decides which links leave the web view and hands them to the desktop's default handler:
 * opens_in_browser checks scheme, host and characters, and open_in_browser launches without
 * waiting, only logging a failure.
 */
#include "platform/external_links.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

namespace mivora::platform {

namespace {

// Only the URI's characters are lowered, so the expected prefix must be written in lower case.
bool starts_with_scheme(std::string_view uri, std::string_view scheme_and_slashes) {
  if (uri.size() < scheme_and_slashes.size()) return false;
  return std::equal(scheme_and_slashes.begin(), scheme_and_slashes.end(), uri.begin(), [](char expected, char actual) {
    return expected == std::tolower(static_cast<unsigned char>(actual));
  });
}

}  // namespace

bool opens_in_browser(std::string_view uri) {
  std::string_view rest;
  if (starts_with_scheme(uri, "https://")) {
    rest = uri.substr(8);
  } else if (starts_with_scheme(uri, "http://")) {
    rest = uri.substr(7);
  } else {
    return false;
  }
  if (rest.empty() || rest.front() == '/') return false;
  // Checks the whole URI: any space, control character or DEL refuses it.
  return std::none_of(uri.begin(), uri.end(), [](char character) {
    return static_cast<unsigned char>(character) <= 0x20 || character == 0x7f;
  });
}

void open_in_browser(std::string_view uri) {
  const std::string address(uri);
  g_app_info_launch_default_for_uri_async(
      address.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
          std::fprintf(stderr, "could not open a link in the browser: %s\n", error->message);
          g_error_free(error);
        }
      },
      nullptr);
}

}  // namespace mivora::platform
