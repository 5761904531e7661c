/*
 * Pins the exact text that debug_text gives for engine events and the records nested in them, and
 * the shorter line that sandbox_report gives for a list of sandbox layers. Each check builds a
 * value by hand and compares the whole string, so renaming, reordering or adding a printed field
 * breaks it. The tests share no state and start no engine.
 */
#include "osmirapdf/desktop/process/engine_debug.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace osmirapdf::desktop {
namespace {

namespace event = protocol::event;
namespace layer = protocol::layer;

TEST(EngineDebugTest, RepliesShowTheirKindAndNamedFields) {
  EXPECT_EQ(debug_text(event::Opened{3, 1, 12, true, false, true}),
            "Opened { req: ReqId(3), doc: DocId(1), page_count: 12, encrypted: true, needs_password: false, "
            "repaired: true }");
  // The message is printed quoted, with inner quotes and the newline escaped, so the text stays on
  // one line. An optional request number prints as Some(...) when set and None when not.
  EXPECT_EQ(debug_text(event::Error{7, protocol::ErrorKind::WrongPassword, "say \"no\"\n"}),
            R"(Error { req: Some(ReqId(7)), kind: WrongPassword, message: "say \"no\"\n" })");
  EXPECT_EQ(debug_text(event::Error{std::nullopt, protocol::ErrorKind::Protocol, "odd"}),
            R"(Error { req: None, kind: Protocol, message: "odd" })");
  // Whole floats print without a decimal point (612), others keep their fraction; 792.5 is exact
  // in binary, so the expected text needs no rounding.
  EXPECT_EQ(debug_text(event::PageInfo{2, 5, {{612, 792.5f, 90}}, {"p1", "p2"}}),
            R"(PageInfo { req: ReqId(2), doc: DocId(5), sizes: [PageDimensions { width: 612, height: 792.5, )"
            R"(rotate: 90 }], ids: ["p1", "p2"] })");
  EXPECT_EQ(debug_text(event::Heartbeat{}), "Heartbeat");
  EXPECT_EQ(debug_text(event::Tile{4, 256, 128, protocol::PixelFormat::Bgra8}),
            "Tile { req: ReqId(4), w: 256, h: 128, format: Bgra8 }");
  // A layer without fields prints as its bare name, while Landlock prints its fields in braces.
  EXPECT_EQ(debug_text(event::Ready{18, 4242, {{layer::Seccomp{}, layer::Landlock{3, false}}}}),
            "Ready { version: 18, pid: 4242, sandboxed: [Seccomp, Landlock { abi: 3, full: false }] }");
}

TEST(EngineDebugTest, NestedRecordsAndOneFieldKinds) {
  protocol::PanicSummary summary{"boom", protocol::SourceLocation{"a.cpp", 3, 9}, {{"engine", 16, "run"}}};
  // Panic wraps one unnamed record, hence round brackets around PanicSummary where the named
  // fields inside it use braces.
  EXPECT_EQ(debug_text(event::Panic{summary}),
            R"(Panic(PanicSummary { message: "boom", location: Some(SourceLocation { file: "a.cpp", line: 3, )"
            R"(column: 9 }), frames: [NativeFrame { module: "engine", offset: 16, function: "run" }] }))");

  // Only three fields are set; the others show how defaults print: empty lists as [] and unset
  // optionals as None.
  records::EditReport report;
  report.changed = true;
  report.reversal = records::Reversal::Partial;
  report.security = R"({"a":1})";
  EXPECT_EQ(debug_text(event::Edited{1, 2, report}),
            R"(Edited { req: ReqId(1), doc: DocId(2), report: EditReport { changed: true, reversal: Some(Partial), )"
            R"(touched: [], pageOrder: None, pages: [], createdOutlineItems: [], createdAnnotations: [], )"
            R"(outlineRepaired: false, sanitised: None, security: Some("{\"a\":1}") } })");

  // The chunk of output travels in the body, which the text never shows.
  EXPECT_EQ(debug_text(event::Saved{9, 1, records::answer::Bytes{}}),
            "Saved { req: ReqId(9), doc: DocId(1), answer: Bytes }");
  records::PlanReport plan;
  plan.mode = records::SaveMode::FullRewrite;
  plan.signatures = {{records::SignatureKind::Certification, "Sig1"}};
  EXPECT_EQ(debug_text(records::SaveAnswer{records::answer::Planned{plan}}),
            R"(Planned(PlanReport { mode: Some(FullRewrite), refusal: None, constraint: Free, signatures: )"
            R"([PlanSignature { kind: Certification, field: Some("Sig1") }], would_invalidate: [], )"
            R"(conformance_warnings: [], unchanged: false }))");
}

TEST(EngineDebugTest, SandboxReportJoinsTheLayersInTheirOrder) {
  EXPECT_EQ(sandbox_report({}), "none");
  const std::vector<protocol::SandboxLayer> layers = {layer::NoNewPrivs{}, layer::Seccomp{},
                                                      layer::Landlock{4, true}, layer::MemoryLimit{}};
  EXPECT_EQ(sandbox_report(layers), "no-new-privs seccomp landlock-v4 memory-limit");
  // A Landlock layer that is not full gains "(partial)" after its version.
  const std::vector<protocol::SandboxLayer> partial = {layer::Landlock{3, false}, layer::Off{}};
  EXPECT_EQ(sandbox_report(partial), "landlock-v3 (partial) off");
}

}  // namespace
}  // namespace osmirapdf::desktop
