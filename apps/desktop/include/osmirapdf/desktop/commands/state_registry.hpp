#pragma once

// The process-wide state objects of the desktop program, looked up by type. Each
// object guards itself; the registry's lock only covers registering and finding.
// Nothing is ever removed: an object lives until the process ends.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace osmirapdf::desktop {

// The readable name of a type, for the message of a missing state object.
std::string type_display_name(const std::type_info& type);

// Stops the program: a state object was asked for before it was registered, which is
// a defect of the start-up order, never a condition to handle.
[[noreturn]] void state_missing(std::string_view type_name);

class StateRegistry {
 public:
  // Registers the object under its type; false (and the object dropped) when that
  // type already has one, which keeps the first.
  template <class T>
  bool manage(std::shared_ptr<T> object) {
    std::scoped_lock lock(mutex_);
    return objects_.try_emplace(std::type_index(typeid(T)), std::move(object)).second;
  }

  // The object of type T; a missing one stops the program with
  // "state() called before manage() for " and the type's name.
  template <class T>
  T& state() const {
    if (T* found = try_state<T>()) return *found;
    state_missing(type_display_name(typeid(T)));
  }

  // The object of type T shared, for threads and closures that outlive the caller.
  template <class T>
  std::shared_ptr<T> shared_state() const {
    std::scoped_lock lock(mutex_);
    const auto found = objects_.find(std::type_index(typeid(T)));
    if (found == objects_.end()) state_missing(type_display_name(typeid(T)));
    return std::static_pointer_cast<T>(found->second);
  }

  template <class T>
  T* try_state() const {
    std::scoped_lock lock(mutex_);
    const auto found = objects_.find(std::type_index(typeid(T)));
    return found == objects_.end() ? nullptr : static_cast<T*>(found->second.get());
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> objects_;
};

}  // namespace osmirapdf::desktop
