// Reads the interactive form of arbitrary bytes opened as a PDF file, held in memory
// or served through ranged reads with a chunk withheld, as the reader target takes
// its input (its seeds serve here too). Besides the sanitizers, it traps when the
// model breaks its promises: one record per name, identifiers of the right kinds,
// every widget a field reaches read once, the irregularities naming fields only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/form_fields.hpp"

namespace form_model_fuzz {

namespace {

using namespace osmirapdf;
using osmirapdf::fuzz::check;

std::shared_ptr<cos::SharedSource> make_source(std::uint8_t mode, const std::string& bytes) {
  if (mode % 2 == 0) return cos::share_source(std::make_shared<cos::MemoryByteSource>(bytes));
  auto partial = std::make_shared<cos::PartialByteSource>(bytes.size());
  const std::uint64_t withheld = (mode >> 1) % 4;
  for (std::uint64_t at = 0; at < bytes.size(); at += cos::kSourceChunkSize) {
    if (mode >= 2 && at / cos::kSourceChunkSize == withheld) continue;
    partial->supply(at, std::string_view(bytes).substr(at, cos::kSourceChunkSize));
  }
  return cos::share_source(std::move(partial));
}

bool is_whole_object(const model::ElementId& id, model::IdKind kind) {
  return id.kind == kind && id.path.empty() && id.holder_object().has_value();
}

}  // namespace

OSMIRA_FUZZ_TARGET(form_model)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  cos::OpenOptions options = osmirapdf::fuzz::fuzz_open_options();
  options.limits.max_tree_depth = 16;
  auto opened = cos::open_reader(make_source(data[0], bytes), options);
  if (!opened) return 0;
  auto form = model::read_acroform(*opened);
  if (!form) return 0;
  std::set<std::string> names;
  std::set<std::uint32_t> widgets;
  for (const model::FieldRecord& field : form->fields) {
    check(names.insert(field.name).second);
    check(is_whole_object(field.id, model::IdKind::Field));
    for (const model::ElementId& merged : field.merged_ids) check(is_whole_object(merged, model::IdKind::Field));
    for (const model::WidgetRecord& widget : field.widgets) {
      check(is_whole_object(widget.id, model::IdKind::Annot));
      if (widget.rect) check(widget.rect->x1 <= widget.rect->x2 && widget.rect->y1 <= widget.rect->y2);
      widgets.insert(widget.id.holder_object()->number);
    }
    check(model::find_field(form->fields, field.id) != nullptr);
  }
  for (const model::OrphanWidget& orphan : form->orphan_widgets) {
    check(is_whole_object(orphan.widget, model::IdKind::Annot));
    check(!widgets.contains(orphan.widget.holder_object()->number));
  }
  for (const auto* list : {&form->unplaced_fields, &form->stray_kids, &form->untyped_fields}) {
    for (const model::ElementId& id : *list) check(is_whole_object(id, model::IdKind::Field));
  }
  return 0;
}

}  // namespace form_model_fuzz
