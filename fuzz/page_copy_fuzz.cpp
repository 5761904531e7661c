// Opens arbitrary bytes leniently as a source and copies every page into a new
// document with its fields, form, annotations and named destinations (twice, so that
// names clash and fields link as the first byte says), then writes the document whole.
// The structure is carried too, as Plain (the second copy then goes into the tagged
// document the first made) or as Skip.
// The first page is also built as added content, a form of its own drawn from the
// page's content, resources and optional content.
// Besides the sanitizers, it traps when the copy fails with anything but a reader
// error (a fault of the source's page tree among them), when the written file does not
// reopen without repair, and when a page form is built but not stored.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "osmirapdf/build/builder/added_content.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/testing/page_assembly.hpp"

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"

namespace page_copy_fuzz {

namespace {

using namespace osmirapdf;
using fuzz::check;

// Small bounds, so that a hostile file meets them quickly.
cos::Limits fuzz_limits() {
  cos::Limits limits;
  limits.max_nesting_depth = 64;
  limits.decode_budget = 16u << 20;
  return limits;
}

// Builds the source's first page into the target; every failure is a reader error
// by its type, so only the sanitizers and the stored form are checked.
void build_first_page(cos::ObjectStore& target, const std::string& bytes, const cos::OpenOptions& options) {
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return;
  const cos::ObjectStore source(std::move(*reader));
  const build::ContentObjectSpec spec = build::object::Form{.blob = {}, .page = 0};
  auto form = build::build_added_content(target, {.spec = spec, .blobs = nullptr, .source = &source});
  if (!form) return;
  auto stored = target.get_object(*form);
  check(stored.has_value() && *stored != nullptr && (**stored)->as_stream() != nullptr);
}

}  // namespace

OSMIRA_FUZZ_TARGET(page_copy)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  cos::OpenOptions options;
  options.limits = fuzz_limits();
  auto reader = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes)), options);
  if (!reader) return 0;
  auto target = ops::new_document_store("1.7", fuzz_limits());
  check(target.has_value());
  build_first_page(*target, bytes, options);
  std::set<std::string> names;
  const testing::AssemblyOptions assembly{.fields = (mode & 1) ? ops::FieldMode::Link : ops::FieldMode::Rename,
                                          .signatures = (mode & 2) != 0,
                                          .annotations = (mode & 4) == 0,
                                          .structure = (mode & 8) ? ops::StructCarry{ops::StructCarry::Skip{}}
                                                                  : ops::StructCarry{ops::StructCarry::Plain{}}};
  for (int copy = 0; copy < 2; ++copy) {
    auto copied = testing::copy_pages_into(*target, *reader, names, assembly);
    if (!copied) {
      check(copied.error().kind() == OpError::Kind::Read);
      return 0;
    }
  }
  const std::string out = testing::written_file(*target);
  check(!out.empty());
  auto reopened = cos::open_reader(cos::share_source(std::make_shared<cos::MemoryByteSource>(out)), cos::OpenOptions{});
  check(reopened.has_value());
  check(!reopened->repaired());
  return 0;
}

}  // namespace page_copy_fuzz
