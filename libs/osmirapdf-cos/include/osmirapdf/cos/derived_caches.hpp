#pragma once

// Values that libraries above keep with a document, one per type, so that none of them
// has to be known where they are kept: the caches of the content, text and render
// libraries, which every change drops, the edit operations' state, which lives as long
// as the document, and the readings a reader keeps current against the store's
// revision. Single-threaded like the document that holds them.

#include <cstddef>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <type_traits>
#include <utility>
#include <vector>

namespace osmirapdf::cos {

class DerivedCaches {
 public:
  DerivedCaches() = default;
  // A cache is never shared: a copy of its owner would see edits the copy never made.
  DerivedCaches(const DerivedCaches&) = delete;
  DerivedCaches& operator=(const DerivedCaches&) = delete;
  DerivedCaches(DerivedCaches&&) noexcept = default;
  DerivedCaches& operator=(DerivedCaches&&) noexcept = default;
  ~DerivedCaches() = default;

  // The cache of type T, value-initialised on first use. The reference stays valid
  // until clear(); making T must not ask for another cache of this set.
  template <class T>
  T& get() {
    static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "a cache is keyed by its plain type");
    if (T* held = find<T>()) return *held;
    Value value(new T(), [](void* held) { delete static_cast<T*>(held); });
    T& made = *static_cast<T*>(value.get());
    slots_.push_back(Slot{typeid(T), std::move(value)});
    return made;
  }

  // The cache of type T if one was made since the last clear().
  template <class T>
  T* find() const {
    for (const Slot& slot : slots_)
      if (slot.type == std::type_index(typeid(T))) return static_cast<T*>(slot.value.get());
    return nullptr;
  }

  std::size_t size() const { return slots_.size(); }
  void clear() { slots_.clear(); }

 private:
  using Value = std::unique_ptr<void, void (*)(void*)>;
  struct Slot {
    std::type_index type;
    Value value;
  };
  // A handful of types at most: a list searched in order beats a hash map here.
  std::vector<Slot> slots_;
};

}  // namespace osmirapdf::cos
