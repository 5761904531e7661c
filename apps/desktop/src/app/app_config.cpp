/*
 * Builds the desktop app's configuration record from compile-time constants, and stops the build
 * when the identifier or the policy changes length unnoticed.
 */
#include "osmirapdf/desktop/app_config.hpp"

namespace osmirapdf::desktop {

static_assert(kAppIdentifier.size() == 21 && kAppIdentifier.ends_with("desktop"));
static_assert(kContentSecurityPolicy.size() == 325);

AppConfig build_context() {
  return AppConfig{.product_name = kProductName,
                   .version = kAppVersion,
                   .identifier = kAppIdentifier,
                   .content_security_policy = kContentSecurityPolicy};
}

}  // namespace osmirapdf::desktop
