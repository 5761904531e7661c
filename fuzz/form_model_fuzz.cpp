// Reads the interactive form of arbitrary bytes opened as a PDF file, held in memory
// or served through ranged reads with a chunk withheld, as the reader target takes
// its input (its seeds serve here too). Besides the sanitizers, it traps when the
// model breaks its promises: one record per name, identifiers of the right kinds,
// every widget a field reaches read once, the irregularities naming fields only. The
// appearances of every field are then planned, for a new value and for a refresh, and
// written: a plan holds only quarter turns, drawable borders and selections of options
// the field has, and neither step may fail without an error of its own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "fuzz_support.hpp"
#include "fuzz_target.hpp"
#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/cos/object_store.hpp"
#include "osmirapdf/cos/open.hpp"
#include "osmirapdf/model/form_fields.hpp"
#include "osmirapdf/ops/forms/appearance.hpp"
#include "osmirapdf/ops/forms/form_fonts.hpp"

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

void check_plan(const ops::FieldAppearancePlan& plan) {
  check(!plan.widgets.empty());
  for (std::size_t i = 0; i < plan.selected.size(); ++i) {
    check(plan.selected[i] < plan.options.size());
    check(i == 0 || plan.selected[i - 1] < plan.selected[i]);
  }
  check(plan.style.font_class != ops::FontClass::Other);
  for (const ops::WidgetAppearancePlan& widget : plan.widgets) {
    check(widget.rotation % 90 == 0 && widget.rotation >= 0 && widget.rotation < 360);
    check(widget.border.width >= 0 && widget.border.width <= 144);
    check(!widget.style || widget.style->font_class != ops::FontClass::Other);
  }
}

// Each field's widgets planned for its own value (or a text when it has none) and
// for a refresh, then written.
void draw_fields(cos::ObjectStore& store, const model::FormModel& form) {
  static const auto builder = build::appearance_builder();
  const ops::AppearanceTools tools{builder.get(), {}};
  std::size_t drawn = 0;
  for (const model::FieldRecord& field : form.fields) {
    if (++drawn > 32) break;
    const ops::DefaultAppearance parsed = ops::parse_default_appearance(field.da.value_or(""));
    check(!parsed.size_usable || parsed.size > 0);
    const model::FieldValue value = field.value.value_or(model::TextValue{"-1234.5"});
    for (const auto purpose : {ops::AppearancePurpose::ValueChange, ops::AppearancePurpose::Refresh}) {
      auto plan = ops::plan_field_appearances(store.reader(), field, std::nullopt, value, purpose, std::nullopt, tools);
      if (!plan) {
        check(!plan.error().code().empty());
        continue;
      }
      if (!*plan) continue;
      check_plan(**plan);
      const auto written = ops::write_field_appearances(store, **plan, tools);
      check(written || !written.error().code().empty());
    }
  }
}

}  // namespace

OSMIRA_FUZZ_TARGET(form_model)(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  cos::OpenOptions options = osmirapdf::fuzz::fuzz_open_options();
  options.limits.max_tree_depth = 16;
  auto opened = cos::open_reader(make_source(data[0], bytes), options);
  if (!opened) return 0;
  cos::ObjectStore store(std::move(*opened));
  auto form = model::read_acroform(store.reader());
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
  draw_fields(store, *form);
  return 0;
}

}  // namespace form_model_fuzz
