#pragma once

// The app's services are optional std::function seams: tests and builds without a
// part leave them empty, and then the step is skipped.

#include <utility>

namespace osmirapdf::desktop {

template <class F, class... A>
void call_if_set(const F& service, A&&... arguments) {
  if (service) service(std::forward<A>(arguments)...);
}

}  // namespace osmirapdf::desktop
