/*
 * Reads PDF/A and PDF/UA identification from packet properties and writes a PDF/A claim as short
 * text. Both part readers share one parser and differ only in the namespace they pass. A claim
 * exists only if its part can be read, while the conformance is optional.
 */
#include "osmirapdf/model/pdfa_claim.hpp"

#include <algorithm>
#include <string_view>

#include "osmirapdf/model/xmp_namespaces.hpp"
#include "osmirapdf/syntax/ascii.hpp"
#include "osmirapdf/syntax/number_text.hpp"
#include "osmirapdf/syntax/utf8.hpp"

namespace osmirapdf::model {

namespace {

// White space goes first, so that " +2 " loses its sign and gives 2. The result must fit in eight
// bits: "255" is read, "256" gives nullopt.
std::optional<std::uint8_t> read_identification_part(std::span<const PacketProperty> properties,
                                      std::string_view xmp_namespace) {
  const auto text = property_text(properties, xmp_namespace, "part");
  if (!text) return std::nullopt;
  std::string_view digits = syntax::trim_unicode_white_space(*text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // read_digits refuses a second sign, an empty text and anything but digits.
  const auto value = syntax::read_digits(digits);
  if (!value || *value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(*value);
}

}  // namespace

// Part 2 with conformance "B" gives "2B"; without conformance it is just "2".
std::string pdfa_claim_text(const PdfaClaim& claim) {
  std::string text = syntax::write_uint64(claim.part);
  if (claim.conformance) text += *claim.conformance;
  return text;
}

std::optional<std::uint8_t> read_pdfa_part(std::span<const PacketProperty> properties) {
  return read_identification_part(properties, xmp_ns::kPdfaId);
}

std::optional<std::uint8_t> read_pdfua_part(std::span<const PacketProperty> properties) {
  return read_identification_part(properties, xmp_ns::kPdfuaId);
}

std::optional<PdfaClaim> read_pdfa_claim(std::span<const PacketProperty> properties) {
  const auto part = read_pdfa_part(properties);
  if (!part) return std::nullopt;
  PdfaClaim claim{*part, std::nullopt};
  if (const auto text = property_text(properties, xmp_ns::kPdfaId, "conformance")) {
    std::string conformance(syntax::trim_unicode_white_space(*text));
    std::ranges::transform(conformance, conformance.begin(), syntax::to_ascii_upper);
    // A blank conformance is treated like a missing one.
    if (!conformance.empty()) claim.conformance = std::move(conformance);
  }
  return claim;
}

}  // namespace osmirapdf::model
