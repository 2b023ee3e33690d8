// The registry of managed state: one object per type, registered in order
// during start-up on the main thread and then only read, from any thread,
// until the process ends. Commands borrow the objects through shared handles;
// nothing is ever replaced or removed.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace mivora::platform {

class ManagedState {
 public:
  // Returns false, changing nothing, when a state of this type is managed already.
  template <typename T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    auto [_, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
    if (inserted) order_.emplace_back(typeid(T).name());
    return inserted;
  }

  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto found = states_.find(std::type_index(typeid(T)));
    if (found == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(found->second);
  }

  template <typename T>
  bool has() const {
    return get<T>() != nullptr;
  }

  // Mangled type names in registration order, for start-up checks in tests.
  std::vector<std::string> registration_order() const {
    std::lock_guard lock(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::string> order_;
};

}  // namespace mivora::platform
