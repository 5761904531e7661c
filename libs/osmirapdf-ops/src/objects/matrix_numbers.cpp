#include "osmirapdf/ops/matrix_numbers.hpp"

#include <array>

#include "osmirapdf/syntax/serialiser.hpp"

namespace osmirapdf::ops {

std::string matrix_array(const model::Matrix& m) {
  const std::array entries{m.a, m.b, m.c, m.d, m.e, m.f};
  std::string text;
  for (const double entry : entries) {
    if (!text.empty()) text += ' ';
    text += syntax::format_real(entry);
  }
  return text;
}

std::optional<model::Matrix> numbers_of_array(const syntax::Object& value) {
  const syntax::Array* array = value.as_array();
  if (array == nullptr || array->size() != 6) return std::nullopt;
  std::array<double, 6> v{};
  for (std::size_t i = 0; i < 6; ++i) {
    const auto number = (*array)[i].number();
    if (!number) return std::nullopt;
    v[i] = *number;
  }
  return model::Matrix{v[0], v[1], v[2], v[3], v[4], v[5]};
}

}  // namespace osmirapdf::ops
