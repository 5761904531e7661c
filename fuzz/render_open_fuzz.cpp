// Opens arbitrary bytes in PDFium behind a byte source that withholds or fails
// ranges the input chooses, then counts the pages and measures each one. Besides the
// sanitizers, it traps when a failure has the wrong form: a read failure must win
// over whatever PDFium made of the missing bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_target.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/render/pdfium.hpp"

namespace render_open_fuzz {

namespace {

using namespace osmirapdf;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Script {
  std::vector<cos::ByteRange> withheld;
  std::vector<cos::ByteRange> failing;
};

// Serves the bytes, except that reads starting in a withheld range are not delivered
// yet and reads starting in a failing range fail; other reads stop short of them.
class FuzzSource final : public cos::ByteSource {
 public:
  FuzzSource(std::string bytes, Script script) : bytes_(std::move(bytes)), script_(std::move(script)) {}
  std::uint64_t length() const override { return bytes_.size(); }
  cos::ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override {
    std::uint64_t end = std::min<std::uint64_t>(bytes_.size(), offset + buffer.size());
    for (const auto* ranges : {&script_.withheld, &script_.failing}) {
      for (const cos::ByteRange& range : *ranges) {
        if (offset >= range.offset && offset - range.offset < range.length) {
          if (ranges == &script_.withheld) return cos::NotAvailableYet{};
          return cos::SourceFailure{"fuzz failure"};
        }
        if (range.offset > offset) end = std::min(end, range.offset);
      }
    }
    if (offset >= end) return std::size_t{0};
    std::memcpy(buffer.data(), bytes_.data() + offset, end - offset);
    return static_cast<std::size_t>(end - offset);
  }

 private:
  std::string bytes_;
  Script script_;
};

const render::RenderBackend* backend() {
  static const auto bound = render::bind_pdfium_library(render::pdfium_folder(std::nullopt));
  check(bound.has_value());  // OSMIRA_PDF_PDFIUM_DIR names the folder of libpdfium.so
  return bound->get();
}

}  // namespace

OSMIRA_FUZZ_TARGET(render_open)(const std::uint8_t* data, std::size_t size) {
  // The first byte: how many ranges the script has (low nibble: withheld, high
  // nibble: failing, at most 3 each), each then given by two bytes of offset / 16 and
  // one of length / 4.
  if (size == 0) return 0;
  const std::size_t withheld = (data[0] & 0x0F) % 4;
  const std::size_t failing = (data[0] >> 4) % 4;
  std::size_t at = 1;
  Script script;
  for (std::size_t i = 0; i < withheld + failing && at + 3 <= size; ++i, at += 3) {
    const cos::ByteRange range{(std::uint64_t{data[at]} << 8 | data[at + 1]) * 16,
                               std::uint64_t{data[at + 2]} * 4 + 1};
    (i < withheld ? script.withheld : script.failing).push_back(range);
  }
  const std::string bytes(reinterpret_cast<const char*>(data) + std::min(at, size),
                          size - std::min(at, size));
  auto source = cos::share_source(std::make_shared<FuzzSource>(bytes, script));
  auto document = backend()->open(source, {});
  if (!document) {
    check(document.error().kind() != render::RendererError::Kind::PageOutOfRange);
    return 0;
  }
  const std::uint32_t count = std::min<std::uint32_t>((*document)->page_count(), 64);
  for (std::uint32_t page = 0; page < count; ++page) {
    auto measured = (*document)->page_size(page);
    if (!measured) {
      const auto kind = measured.error().kind();
      check(kind == render::RendererError::Kind::Backend ||
            kind == render::RendererError::Kind::DataPending ||
            kind == render::RendererError::Kind::Source);
      continue;
    }
    check(measured->rotation <= 3);
  }
  return 0;
}

}  // namespace render_open_fuzz
