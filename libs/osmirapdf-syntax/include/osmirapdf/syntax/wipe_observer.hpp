#pragma once

// For tests that check where secrets go: an observer sees the bytes of every block
// secure_wipe is about to overwrite (every block the wiping allocator releases among
// them). None is set outside such tests.

#include <cstddef>

namespace osmirapdf::syntax {

using WipeObserver = void (*)(const void* data, std::size_t size) noexcept;

// Replaces the observer; null watches nothing. Not for use while other threads wipe.
void set_wipe_observer(WipeObserver observer) noexcept;

}  // namespace osmirapdf::syntax
