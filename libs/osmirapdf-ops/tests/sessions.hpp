#pragma once

// Documents opened with the operation library's services, for the tests that apply
// logs to them, and the written form of their objects.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/build/appearance/builder.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/model/model_services.hpp"
#include "osmirapdf/ops/change/record.hpp"
#include "osmirapdf/ops/dispatch/edit_context.hpp"
#include "osmirapdf/ops/op.hpp"
#include "osmirapdf/ops/records/args.hpp"
#include "osmirapdf/ops/services.hpp"
#include "osmirapdf/syntax/serialiser.hpp"
#include "osmirapdf/testing/pdf_fixture.hpp"
#include "osmirapdf/testing/session.hpp"
#include "osmirapdf/transaction.hpp"

namespace osmirapdf::ops::testing {

inline DocumentServices ops_services() {
  return DocumentServices{model::model_services(), edit_services(), change_record_services(), nullptr};
}

// The object's current value as written; "none" when it has none.
inline std::string object_text(const Document& document, std::uint32_t number) {
  auto value = document.store().get_object(syntax::ObjectId{number, 0});
  return value && *value ? syntax::object_to_bytes(***value) : "none";
}

// An indirect stream object's text, its /Length counted from the data.
inline std::string stream_object(const std::string& dict, std::string_view data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + std::string(data) +
         "\nendstream";
}

// The fixture's objects followed by the given ones in number order, its table sized
// past the highest number (at least `size`) and naming object 1 as the catalog,
// opened with the library's services.
inline Document open_with_objects(::osmirapdf::testing::PdfFixture pdf, std::uint32_t size,
                                  const std::map<std::uint32_t, std::string>& objects) {
  for (const auto& [number, body] : objects) {
    pdf.object(number, body);
    size = std::max(size, number + 1);
  }
  pdf.table("/Size " + std::to_string(size) + " /Root 1 0 R");
  auto document = ::osmirapdf::testing::open_session(pdf.bytes(), ops_services());
  EXPECT_TRUE(document.has_value()) << (document ? "" : document.error().message());
  return std::move(*document);
}

// The executor's record inside a transaction that is then committed, or the code
// and message of its refusal, after which the transaction is rolled back.
template <OpKind K>
std::expected<OpChangeRecord, std::string> run(Document& document, Args<K> args) {
  if (!begin(document, std::nullopt, TagMark::Ordinary)) return std::unexpected("no transaction");
  auto applied = make_op<K>(std::move(args))->apply(document);
  if (!applied) {
    (void)abort(document);
    return std::unexpected(std::string(applied.error().code()) + ": " + applied.error().message());
  }
  EXPECT_TRUE(commit(document));
  return *static_cast<const OpChangeRecord*>(applied->get());
}

// The executor of the record run directly in a committed transaction with the
// appearance builder in its context, for the executors that draw widgets; or the
// code and message of its refusal, after which the transaction is rolled back.
template <class Record>
std::expected<OpChangeRecord, std::string> run_drawing(Document& document, const Record& args) {
  static const auto builder = build::appearance_builder();
  if (!begin(document, std::nullopt, TagMark::Ordinary)) return std::unexpected("no transaction");
  auto context = edit_context_of(document);
  if (!context) return std::unexpected("no context");
  context->appearance = builder.get();
  auto done = execute(*context, args);
  if (!done) {
    (void)abort(document);
    return std::unexpected(std::string(done.error().code()) + ": " + done.error().message());
  }
  EXPECT_TRUE(commit(document));
  return std::move(*done);
}

// The same, telling also whether the executor wrote anything before it refused: the
// store is looked at before the rollback, which would hide it. Without the builder
// only what needs no drawing can succeed.
struct CheckedRun {
  std::expected<OpChangeRecord, std::string> result;
  bool wrote_before_refusal = false;
};
template <class Record>
CheckedRun run_drawing_checked(Document& document, const Record& args, bool with_builder = true) {
  static const auto builder = build::appearance_builder();
  if (!begin(document, std::nullopt, TagMark::Ordinary)) return {std::unexpected("no transaction")};
  auto context = edit_context_of(document);
  if (!context) return {std::unexpected("no context")};
  if (with_builder) context->appearance = builder.get();
  const auto before = document.store().state().slot_count();
  auto done = execute(*context, args);
  if (!done) {
    const bool wrote = document.store().state().slot_count() != before;
    (void)abort(document);
    return {std::unexpected(std::string(done.error().code()) + ": " + done.error().message()), wrote};
  }
  EXPECT_TRUE(commit(document));
  return {std::move(*done)};
}

}  // namespace osmirapdf::ops::testing
