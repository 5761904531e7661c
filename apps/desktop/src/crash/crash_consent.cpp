/*
 * Guards the user's crash report consent and saves it to disk. The guard marks the holder as
 * poisoned when an exception ends its scope, and current_consent then gives no answer.
 */
#include "osmirapdf/desktop/crash/crash_consent.hpp"

#include <exception>

#include "error/log.hpp"
#include "osmirapdf/desktop/store/stored_json.hpp"

namespace osmirapdf::desktop {

CrashConsentHolder::Guard::Guard(CrashConsentHolder& holder)
    : holder_(holder), lock_(holder.mutex_), unwinding_at_entry_(std::uncaught_exceptions()) {}

CrashConsentHolder::Guard::Guard(CrashConsentHolder& holder, std::adopt_lock_t)
    : holder_(holder), lock_(holder.mutex_, std::adopt_lock), unwinding_at_entry_(std::uncaught_exceptions()) {}

CrashConsentHolder::Guard::~Guard() {
  // Compares counts so that a guard created while another exception is already unwinding does not
  // poison the holder by itself. The flag is set while the mutex is still held, since lock_ is
  // destroyed after this body.
  if (std::uncaught_exceptions() > unwinding_at_entry_) holder_.poisoned_ = true;
}

void save_crash_settings(CrashConsentHolder& holder, const ConsentState& consent) {
  // The lock lasts for this statement only, so the file is written without it.
  holder.lock().consent() = consent;
  if (auto saved = write_json_file(holder.file(), CrashSettings{consent}); !saved) {
    logger(kConsentLogTarget)->warn("could not save the crash report settings: {}", store_error_text(saved.error()));
  }
}

std::optional<ConsentState> current_consent(CrashConsentHolder& holder) {
  // Does not wait: a lock held elsewhere gives nullopt, the same as a poisoned holder.
  if (!holder.mutex_.try_lock()) return std::nullopt;
  CrashConsentHolder::Guard guard(holder, std::adopt_lock);
  if (holder.poisoned_) return std::nullopt;
  return guard.consent();
}

}  // namespace osmirapdf::desktop
