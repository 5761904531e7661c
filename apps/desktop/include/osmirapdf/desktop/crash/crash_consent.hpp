#pragma once

// The process-wide holder of the user's consent to crash reports, with the path of
// crash.json where it is stored. Reporting a panic reads the consent without
// waiting, so it works while another thread, or the panicking one further up its
// stack, holds the lock.

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "osmirapdf/desktop/crash/crash_records.hpp"

namespace osmirapdf::desktop {

inline constexpr std::string_view kConsentLogTarget = "osmirapdf_desktop_lib::crash::consent";
inline constexpr std::string_view kCrashSettingsFile = "crash.json";

class CrashConsentHolder {
 public:
  CrashConsentHolder(std::filesystem::path file, ConsentState consent)
      : file_(std::move(file)), consent_(consent) {}
  CrashConsentHolder(const CrashConsentHolder&) = delete;
  CrashConsentHolder& operator=(const CrashConsentHolder&) = delete;

  const std::filesystem::path& file() const { return file_; }

  // The consent under the holder's lock. A guard released while an exception unwinds
  // through it marks the consent as not to be trusted: the standard locks keep no
  // such mark of their own.
  class Guard {
   public:
    explicit Guard(CrashConsentHolder& holder);
    ~Guard();
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

    ConsentState& consent() { return holder_.consent_; }

   private:
    friend std::optional<ConsentState> current_consent(CrashConsentHolder& holder);
    // Over a lock already taken with try_lock.
    Guard(CrashConsentHolder& holder, std::adopt_lock_t);

    CrashConsentHolder& holder_;
    std::unique_lock<std::mutex> lock_;
    int unwinding_at_entry_;
  };

  // Waits for the lock.
  Guard lock() { return Guard(*this); }

 private:
  friend std::optional<ConsentState> current_consent(CrashConsentHolder& holder);

  const std::filesystem::path file_;
  std::mutex mutex_;
  ConsentState consent_;
  std::atomic<bool> poisoned_ = false;
};

// Sets the consent (the lock held only for the assignment, a poisoned one included)
// and stores {"consent": …} in crash.json. A failed write is logged; the consent in
// memory stays changed.
void save_crash_settings(CrashConsentHolder& holder, const ConsentState& consent);

// The consent, or none when another thread holds the lock or a holder of it unwound.
// Never waits.
std::optional<ConsentState> current_consent(CrashConsentHolder& holder);

}  // namespace osmirapdf::desktop
