#pragma once

// The PDF/A and PDF/UA identification of an XMP packet, read from its properties.
// Nothing is checked against the standards' lists: a part is any number up to 255
// and a conformance any text, so that a claim the editor does not know is still
// reported (and kept) as the packet states it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "osmirapdf/model/xmp_packet.hpp"

namespace osmirapdf::model {

struct PdfaClaim {
  std::uint8_t part = 0;
  // ASCII letters upper-cased, other bytes as written; never empty.
  std::optional<std::string> conformance;
  friend bool operator==(const PdfaClaim&, const PdfaClaim&) = default;
};

// The part in decimal followed by the conformance: "2B", or "3" without one.
std::string pdfa_claim_text(const PdfaClaim& claim);

// pdfaid:part and pdfuaid:part: an optional "+" and decimal digits up to 255, once
// trimmed of white space; none for anything else.
std::optional<std::uint8_t> read_pdfa_part(std::span<const PacketProperty> properties);
std::optional<std::uint8_t> read_pdfua_part(std::span<const PacketProperty> properties);

// The part with pdfaid:conformance; no claim without a part, whatever the
// conformance says.
std::optional<PdfaClaim> read_pdfa_claim(std::span<const PacketProperty> properties);

}  // namespace osmirapdf::model
