/*
 * Writes a matrix as six numbers parted by single spaces, and reads one back from an array object,
 * where a wrong count or a single non-number gives none.
 */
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

std::optional<std::vector<double>> numbers_of_array(std::span<const syntax::Object> items) {
  std::vector<double> numbers;
  numbers.reserve(items.size());
  for (const syntax::Object& item : items) {
    const std::optional<double> number = item.number();
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  return numbers;
}

std::optional<model::Matrix> matrix_of_array(const syntax::Object& value) {
  const syntax::Array* array = value.as_array();
  // The count is checked before the numbers are read: numbers_of_array gives one number per item,
  // so the fixed indexes 0 to 5 below stay in range.
  if (array == nullptr || array->size() != 6) return std::nullopt;
  const auto v = numbers_of_array(*array);
  if (!v) return std::nullopt;
  return model::Matrix{(*v)[0], (*v)[1], (*v)[2], (*v)[3], (*v)[4], (*v)[5]};
}

}  // namespace osmirapdf::ops
