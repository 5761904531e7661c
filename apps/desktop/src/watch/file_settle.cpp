/*
 * Reports a file's change only after two looks in a row agree on the new state, and forgets the
 * pending look once the known state is back.
 */
#include "osmirapdf/desktop/watch/file_settle.hpp"

namespace osmirapdf::desktop {

LookStep settle_file_look(PendingLook& pending, const FileStamp& known, const std::optional<FileStamp>& fresh) {
  if (fresh && same_file_state(*fresh, known)) {
    pending.reset();
    return look_step::Unchanged{};
  }
  FileObservation observation{fresh};
  // Readability is compared first, so stamps are dereferenced only when both looks have one.
  const bool agrees = pending && pending->unreadable() == observation.unreadable() &&
                      (observation.unreadable() || same_file_state(*pending->stamp, *observation.stamp));
  if (agrees) {
    pending.reset();
    return look_step::Report{std::move(observation)};
  }
  pending = std::move(observation);
  return look_step::Wait{};
}

}  // namespace osmirapdf::desktop
