// Compiled, not run: a tagged enum of 300 kinds with exactly one name for each
// compiles (OSMIRA_NAMES_EXACT); with one name short (OSMIRA_NAMES_SHORT) or one
// name too many (OSMIRA_NAMES_LONG) it must not.

#include <cstddef>

#include "osmirapdf/json/enums.hpp"

namespace names_check {

template <std::size_t I>
struct Kind : osmirapdf::json::UnitVariant {};

struct Out {
  std::size_t kind = 0;
};

}  // namespace names_check

namespace osmirapdf::json {

template <>
struct Alternatives<names_check::Out> {
  static constexpr std::size_t size = 300;
  template <std::size_t I>
  using type = names_check::Kind<I>;
  template <std::size_t I>
  static void set(names_check::Out& out, type<I>&&) {
    out.kind = I;
  }
};

}  // namespace osmirapdf::json

#define NAME(h, t, u) "kind" #h #t #u,
#define NINE(h, t) NAME(h, t, 0) NAME(h, t, 1) NAME(h, t, 2) NAME(h, t, 3) NAME(h, t, 4) NAME(h, t, 5) NAME(h, t, 6) NAME(h, t, 7) NAME(h, t, 8)
#define TEN(h, t) NINE(h, t) NAME(h, t, 9)
#define HUNDRED(h) TEN(h, 0) TEN(h, 1) TEN(h, 2) TEN(h, 3) TEN(h, 4) TEN(h, 5) TEN(h, 6) TEN(h, 7) TEN(h, 8) TEN(h, 9)
#define FIRST_290 HUNDRED(0) HUNDRED(1) TEN(2, 0) TEN(2, 1) TEN(2, 2) TEN(2, 3) TEN(2, 4) TEN(2, 5) TEN(2, 6) TEN(2, 7) TEN(2, 8)

#if defined(OSMIRA_NAMES_EXACT)
#define NAMES FIRST_290 TEN(2, 9)
#elif defined(OSMIRA_NAMES_SHORT)
#define NAMES FIRST_290 NINE(2, 9)
#elif defined(OSMIRA_NAMES_LONG)
#define NAMES FIRST_290 TEN(2, 9) "kind300",
#endif

namespace names_check {

constexpr auto json_enum(osmirapdf::json::Tag<Out>) {
  return osmirapdf::json::internally_tagged<Out>("Out", "kind", {NAMES});
}
constexpr auto kTable = json_enum(osmirapdf::json::Tag<Out>{});
static_assert(kTable.names[299] == "kind299");

}  // namespace names_check
