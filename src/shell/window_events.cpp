#include "shell/window_events.h"

#include "app_context.h"
#include "archive/backup_menu.h"
#include "capture/quick_capture.h"
#include "updates/updates.h"

namespace mivora {

namespace {

struct MenuItem {
  int position;
  std::string_view id;
  std::string_view title;
  void (*action)(platform::Shell&);
};

// Without a page to hear the request, holding the close back would leave a
// window nobody can close; the page's saves were acknowledged as they ran.
bool page_can_answer(platform::Shell& shell) {
  return shell.has_listener(std::string(kCloseRequestedEvent));
}

void announce_close_request(platform::Shell& shell) {
  // A failed send leaves the close held back; the user can ask again.
  (void)shell.emit(std::string(kCloseRequestedEvent), json::Value(), platform::EventTarget::AllPages);
}

void request_backup(platform::Shell& shell) {
  (void)shell.emit(std::string(kBackupRequestedEvent), json::Value(), platform::EventTarget::Label,
                   std::string(kMainWindowLabel));
}

// The File menu's items, in their places. The others join as the parts of the
// program they open are built.
constexpr MenuItem kMenuItems[] = {
    {0, "mivora.quick-capture", "Quick Capture…", capture::show_reporting_failure},
    {1, "mivora.backup.now", "Back Up Workspace Now", request_backup},
    {2, "mivora.backup.status", "Backup Settings\u2026", backup_menu::show_settings},
    {3, "mivora.backup.restore", "Restore Workspace Backup\u2026", backup_menu::restore_backup},
    {4, "mivora.backup.open-copy", "Open Recovered Workspace\u2026", backup_menu::open_recovered_copy},
};

}  // namespace

void handle_window_event(platform::Shell& shell, const std::string& label,
                         platform::WindowEvent& event) {
  if (label != kMainWindowLabel || event.kind != platform::WindowEventKind::CloseRequested) return;
  if (!page_can_answer(shell)) return;
  event.prevent = true;
  announce_close_request(shell);
}

void handle_run_event(platform::Shell& shell, platform::RunEvent& event) {
  if (event.kind == platform::RunEventKind::Exit) {
    if (auto updates = shell.state().get<updates::Updates>()) updates->stop();
    return;
  }
  if (event.kind != platform::RunEventKind::ExitRequested) return;
  // The update's restart: the page saved and the new program is in place.
  if (auto updates = shell.state().get<updates::Updates>(); updates && updates->restarting()) return;
  if (!shell.has_window(std::string(kMainWindowLabel))) return;
  if (!page_can_answer(shell)) return;
  event.prevent = true;
  announce_close_request(shell);
}

void handle_menu_event(platform::Shell& shell, const std::string& item_id) {
  if (item_id == updates::kCheckMenuId) {
    if (auto updates = shell.state().get<updates::Updates>()) updates->check();
    return;
  }
  for (const MenuItem& item : kMenuItems) {
    if (item.id == item_id) item.action(shell);
  }
}

Result<void, std::string> install_menu_items(platform::Shell& shell) {
  for (const MenuItem& item : kMenuItems) {
    auto inserted = shell.insert_menu_item("File", item.position, std::string(item.id),
                                           std::string(item.title));
    if (!inserted) return inserted;
  }
  return ok();
}

}  // namespace mivora
