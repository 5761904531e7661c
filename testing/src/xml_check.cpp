/*
 * Runs text through a namespace-aware expat parser and reports only whether it is well-formed.
 */
#include "osmirapdf/testing/xml_check.hpp"

#include <expat.h>

#include <memory>

namespace osmirapdf::testing {

bool expat_accepts(std::string_view text) {
  const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreateNS(nullptr, ' '),
                                                                           &XML_ParserFree);
  if (!parser) return false;
  // XML_TRUE marks this as the last piece, so empty or cut-off text is refused.
  return XML_Parse(parser.get(), text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_OK;
}

}  // namespace osmirapdf::testing
