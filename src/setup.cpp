#include "setup.h"

#include <system_error>

#include "window_events.h"

namespace mivora {

Result<void, std::string> create_app_data_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return err(error.message());
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, error);
  if (error) return err(error.message());
  return ok();
}

Result<void, std::string> setup_application(platform::Shell& shell) {
  auto app_data = shell.app_data_dir();
  if (!app_data) return err(app_data.error());
  if (auto created = create_app_data_folder(app_data.value()); !created) return created;
  return install_menu_items(shell);
}

}  // namespace mivora
