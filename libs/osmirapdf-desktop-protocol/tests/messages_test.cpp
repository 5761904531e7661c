/*
 * Checks the binary headers of EngineRequest and EngineEvent in both directions: values that are
 * encoded and decoded must come back equal, and chosen values must give exact bytes. every_request
 * and every_event build the samples for the round trips, while the byte tests and the two
 * parameterised refusal suites use strings written by hand with wire(), so a mistake made alike in
 * encoder and decoder still shows. Those strings start with the index of the message's alternative
 * in its variant, followed by its fields, with integers as varints of seven bits a byte, lowest
 * first. Each test builds its own values, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "osmirapdf/protocol/events.hpp"
#include "osmirapdf/protocol/requests.hpp"
#include "support/wire_bytes.hpp"

namespace osmirapdf::protocol {
namespace {

using testing::plain;
using testing::secret;
using testing::wire;

// Returns the encoded header as a plain string for comparison with wire(). The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value; a failed encoding is
// recorded and gives an empty string instead of dereferencing a missing header.
std::string request_bytes(const EngineRequest& request) {
  auto header = encode_request(request);
  EXPECT_TRUE(header.has_value());
  return header ? plain(*header) : std::string();
}

// The event counterpart of request_bytes, with the same empty string after a recorded failure.
std::string event_bytes(const EngineEvent& event) {
  auto header = encode_event(event);
  EXPECT_TRUE(header.has_value());
  return header ? plain(*header) : std::string();
}

// Sets both flags and both optional fields, so Plan, Write, WriteWithLog and WriteSigned each
// carry a save request with its optional parts present. The sixteen identifier bytes all differ,
// which exposes a reordering, and the last one, 255, has its high bit set.
records::SaveRequest full_save_request() {
  records::SaveRequest request;
  request.rewrite = true;
  request.invalidate_signatures = true;
  request.metadata_date = "2026-12-15T22:00:00Z";
  request.instance_id = std::array<std::uint8_t, 16>{1, 2, 3, 4, 5, 6, 7, 8,
                                                     9, 10, 11, 12, 13, 14, 15, 255};
  return request;
}

// Fills all nineteen limits with distinct values, so two fields swapped between encoder and
// decoder do not compare equal.
HelloLimits every_limit() {
  HelloLimits limits;
  std::uint64_t value = 1;
  // Multiplies a running counter: the first field gets 1,000,003, the second 2,000,006. The odd
  // factor keeps the values distinct and makes each one several varint bytes long.
  auto set = [&](std::optional<std::uint64_t>& field) { field = value++ * 1'000'003; };
  set(limits.max_nesting_depth);
  set(limits.max_decoded_stream_bytes);
  set(limits.decode_budget);
  set(limits.max_filters);
  set(limits.max_reference_depth);
  set(limits.max_page_tree_depth);
  set(limits.max_tree_depth);
  set(limits.max_token_bytes);
  set(limits.max_xref_sections);
  // Set by hand to the largest 64-bit value, which takes the full ten varint bytes. The counter
  // does not advance here, so max_warnings gets 10,000,030, the tenth multiple.
  limits.max_object_number = 0xFFFF'FFFF'FFFF'FFFFull;
  set(limits.max_warnings);
  set(limits.field_11);
  set(limits.field_12);
  set(limits.field_13);
  set(limits.max_read_window);
  set(limits.field_15);
  set(limits.max_render_pixels);
  set(limits.max_render_side);
  set(limits.max_input_bytes);
  return limits;
}

// A value of every request kind and of every nested variant, each field away from
// its default so that a field the encoding forgets shows up as a difference.
std::vector<EngineRequest> every_request() {
  // EveryRequestRoundTrips counts the outer request kinds it meets, so a new kind without a sample
  // here fails there. The nested lists below (queries, appearances, edits, jobs) are not counted:
  // a new nested variant has to be added to its list by hand to be covered.
  std::vector<EngineRequest> requests;
  requests.push_back(request::Hello{kProtocolVersion, every_limit()});
  // A version other than the current one with no limit set: decode_request must hand back the 17
  // unchanged.
  requests.push_back(request::Hello{17, {}});
  requests.push_back(request::Open{1, 2, 0xFFFF'FFFF'FFFF'FFFFull});
  // The two accented letters take two UTF-8 bytes each, so a length counted in characters instead
  // of bytes would cut the password short.
  requests.push_back(request::Unlock{3, 4, secret("pässwörd")});
  requests.push_back(request::RangeData{5, 262'144});
  requests.push_back(request::RangeFailed{6, ErrorKind::Protocol, "gone"});
  requests.push_back(request::DescribePages{7, 8});
  requests.push_back(request::DescribeDocument{9, 10});
  const std::vector<Query> queries = {
      query::WouldViolate{secret("[{\"op\":\"setEncryption\"}]")},
      query::PageBoxes{11},
      query::LabelRanges{},
      query::Outline{},
      query::NamedDestination{"chapter.1"},
      query::NamedDestinations{},
      query::InitialView{},
      query::Attachments{},
      query::XmpPacket{},
      query::PageText{12},
      query::AttachmentLimit{},
      query::AttachmentChecksum{"att-1"},
      query::PageLinks{3},
  };
  // Wraps each query in the same outer request, so between these samples only the nested variant
  // changes.
  for (const Query& q : queries) requests.push_back(request::Query{13, 14, q});
  requests.push_back(request::AddSource{15, 16, 17, secret("source password")});
  // The same record without its password; together with the line above, both states of the
  // optional are covered.
  requests.push_back(request::AddSource{18, 19, 20, std::nullopt});
  requests.push_back(request::AddBlob{21, 22});
  const std::vector<PageAppearance> appearances = {
      appearance::Original{},
      appearance::Sepia{},
      appearance::Dark{},
      appearance::HighContrast{{1, 2, 3, 4}, {250, 251, 252, 253}},
  };
  std::uint32_t page = 0;
  // One tile for each appearance, on pages 0 to 3. The scale 1.5 has an exact binary form, and the
  // round trip compares it for equality.
  for (const PageAppearance& a : appearances) {
    requests.push_back(request::RenderTile{23, 24, page++, 1.5f, Rotation::ThreeQuarters, a, 100,
                                           200, 256, 128, PixelFormat::Bgra8,
                                           TilePriority::Prefetch});
  }
  const std::vector<EditRequest> edits = {
      edit::Apply{secret("[{\"op\":\"rotate\"}]")},
      edit::Undo{},
      edit::Redo{},
      edit::PreviewSanitise{"{\"scripts\":true}"},
      edit::CancelRewrite{},
      edit::CancelEncryption{},
      edit::RedoProtection{},
      edit::AuthenticateOwner{secret("owner")},
      edit::Security{},
  };
  for (const EditRequest& e : edits) requests.push_back(request::Edit{25, 26, e});
  // Fetch starts at 2^40, which a 32-bit offset would lose. Merge has one file with a password and
  // one without. The binary string in WriteSigned is given its length, 5, because construction
  // from the bare literal would stop at the zero byte and keep only three bytes.
  const std::vector<SaveJob> jobs = {
      save_job::Plan{full_save_request()},
      save_job::Write{full_save_request()},
      save_job::Merge{"Merged",
                      {MergeFile{27, secret("first"), "a.pdf"}, MergeFile{28, std::nullopt, "b.pdf"}},
                      MergeOutline::None,
                      MergeFields::Link},
      save_job::WriteWithLog{secret("[]"), full_save_request()},
      save_job::Part{{"p1", "p2"}},
      save_job::ExportAttachment{"att-2"},
      save_job::Fetch{1ull << 40, 67'104'768},
      save_job::Adopt{},
      save_job::Drop{},
      // A PKCS#12 file is binary: a zero byte and bytes that are no UTF-8 cross as they are.
      save_job::WriteSigned{full_save_request(), secret(std::string("\x30\x82\xff\x00\xc3", 5)), secret("pw")},
  };
  for (const SaveJob& j : jobs) requests.push_back(request::Save{29, 30, j});
  // A default SaveRequest next to the full one, so the record is also sent without its optional
  // fields.
  requests.push_back(request::Save{31, 32, save_job::Write{records::SaveRequest{}}});
  requests.push_back(request::Cancel{33});
  requests.push_back(request::Close{300});
  requests.push_back(request::Shutdown{});
  // The second face has an empty style and a last field of 255, the edge cases beside the ordinary
  // first face.
  requests.push_back(request::Fonts{{FontFace{34, "DejaVu Sans", "Bold", 700, true, 3},
                                     FontFace{35, "Noto", "", 400, false, 255}}});
  requests.push_back(request::FontData{36});
  requests.push_back(request::FontFailed{37, "no such font"});
  requests.push_back(request::RenderBand{38, 39, 40, 300, 41, PixelFormat::Bgra8});
  return requests;
}

std::vector<EngineEvent> every_event() {
  std::vector<EngineEvent> events;
  // The version has to be kProtocolVersion, since decode_event refuses a Ready of another one. All
  // fourteen layer kinds are listed, with Landlock twice so that its flag is sent both true and
  // false.
  events.push_back(event::Ready{
      kProtocolVersion, 4242,
      SandboxLevel{{layer::Off{}, layer::NoNewPrivs{}, layer::Seccomp{}, layer::Landlock{4, true},
                    layer::Landlock{2, false}, layer::MemoryLimit{}, layer::Seatbelt{},
                    layer::Job{}, layer::LowIntegrity{}, layer::RestrictedToken{},
                    layer::NoChildProcesses{}, layer::SignedImagesOnly{}, layer::NoDynamicCode{},
                    layer::AppSandbox{}, layer::NoNewDescriptors{}}}});
  events.push_back(event::ReadRange{1, 2, 262'144 * 3, 1234});
  events.push_back(event::Opened{3, 4, 5, true, true, true});
  events.push_back(event::NeedsPassword{6, 7});
  events.push_back(event::Unlocked{8, 9, 10, true});
  // Two pages with a fraction, a negative height and a rotation of 270, which does not fit in
  // eight bits.
  events.push_back(event::PageInfo{11, 12,
                                   {records::PageDimensions{612.0f, 792.0f, 90}, records::PageDimensions{0.5f, -1.0f, 270}},
                                   {"p1", "p2"}});
  events.push_back(event::Properties{13, 14, "{\"pageCount\":2}"});
  events.push_back(event::Answer{15, 16, "[]"});
  events.push_back(event::SourceAdded{17, 18, std::string(64, 'a'), {"s1", "s2"}});
  events.push_back(event::BlobAdded{19, 20, std::string(64, 'f')});
  // Every field of this report is filled, so one that the encoder or decoder skips makes the
  // comparison fail. EventsEncodeAsGiven covers the opposite case, an empty report.
  records::EditReport report;
  report.changed = true;
  report.reversal = records::Reversal::Skipped;
  report.touched = {"t1"};
  report.page_order = std::vector<std::string>{"p2", "p1"};
  report.pages = {records::EditedPage{"p1", records::PageDimensions{100.0f, 200.0f, 180}}};
  report.created_outline_items = {"o1"};
  report.created_annotations = {"a1", "a2"};
  report.outline_repaired = true;
  report.sanitised = "{\"scripts\":1}";
  report.security = "{\"encrypted\":true}";
  report.warnings = {"{\"code\":\"attachment-still-held\"}"};
  report.outline_items_left_out = 300;
  events.push_back(event::Edited{21, 22, report});
  // Signatures appear with and without a name, covering both states of that optional inside a
  // list.
  records::PlanReport plan;
  plan.mode = records::SaveMode::FullRewrite;
  plan.refusal = "would-invalidate-signatures";
  plan.constraint = records::SaveConstraint::Conflict;
  plan.signatures = {records::PlanSignature{records::SignatureKind::Certification, "Sig1"},
                     records::PlanSignature{records::SignatureKind::UsageRights, std::nullopt}};
  plan.would_invalidate = {records::PlanSignature{records::SignatureKind::DocTimeStamp, std::nullopt}};
  plan.conformance_warnings = {"{\"code\":\"pdfa\",\"kind\":\"usage\",\"message\":\"m\"}"};
  plan.unchanged = true;
  // One value for each alternative of SaveAnswer. As with the nested request lists, the round-trip
  // test does not count these, so a new answer needs its own entry. The size 2^33 in Written needs
  // more than 32 bits.
  const std::vector<records::SaveAnswer> answers = {
      records::answer::Planned{plan},
      records::answer::Written{records::SaveWritten{records::SaveMode::FullRewrite, 1ull << 33, true, true}},
      records::answer::Bytes{},
      records::answer::Adopted{},
      records::answer::Dropped{},
  };
  for (const records::SaveAnswer& a : answers) events.push_back(event::Saved{23, 24, a});
  events.push_back(event::Tile{25, 256, 128, PixelFormat::Bgra8});
  events.push_back(event::Error{26, ErrorKind::RenderFailed, "render-failed"});
  // An error tied to no request: the id is absent, which differs on the wire from an id of 0.
  events.push_back(event::Error{std::nullopt, ErrorKind::Protocol, "Hello sent twice"});
  events.push_back(event::Heartbeat{});
  events.push_back(event::Panic{PanicSummary{"index out of range",
                                             SourceLocation{"worker.cpp", 12, 34},
                                             {NativeFrame{"libpdfium.so", 0xDEADBEEF, "FPDF_X"}}}});
  // A panic with no location and no frames, against the full one above.
  events.push_back(event::Panic{PanicSummary{"bare", std::nullopt, {}}});
  events.push_back(event::FontRequest{27, 28});
  events.push_back(event::PrintBand{29, 600, 5100, 6600, 1024, 512, 13, PixelFormat::Bgra8});
  return events;
}

// Encodes each sample, decodes the result and compares it with the original. The ASSERTs stop at
// the first failure because the lines after them dereference the result.
TEST(MessagesTest, EveryRequestRoundTrips) {
  std::set<std::size_t> kinds;
  for (const EngineRequest& request : every_request()) {
    kinds.insert(request.index());
    auto header = encode_request(request);
    ASSERT_TRUE(header.has_value()) << request.index();
    auto decoded = decode_request(header->view());
    ASSERT_TRUE(decoded.has_value()) << request.index() << ": " << decoded.error().description();
    EXPECT_EQ(*decoded, request) << "request " << request.index();
  }
  // The set holds each variant index once however many samples share it, so its size equals the
  // variant's only when every kind has been sampled.
  EXPECT_EQ(kinds.size(), std::variant_size_v<EngineRequest>);
}

// Does for events what the test above does for requests, including the check that every kind has a
// sample.
TEST(MessagesTest, EveryEventRoundTrips) {
  std::set<std::size_t> kinds;
  for (const EngineEvent& event : every_event()) {
    kinds.insert(event.index());
    auto header = encode_event(event);
    ASSERT_TRUE(header.has_value()) << event.index();
    auto decoded = decode_event(header->view());
    ASSERT_TRUE(decoded.has_value()) << event.index() << ": " << decoded.error().description();
    EXPECT_EQ(*decoded, event) << "event " << event.index();
  }
  EXPECT_EQ(kinds.size(), std::variant_size_v<EngineEvent>);
}

// Pins the byte layout, which a round trip alone cannot do: renumbering a variant or moving a
// field in both encoder and decoder would still round-trip. In Close, 300 is 2 * 128 + 44, so the
// low byte is 44 with the continuation bit (0xAC), followed by 2.
TEST(MessagesTest, RequestsEncodeAsGiven) {
  EXPECT_EQ(request_bytes(request::Shutdown{}), wire({15}));
  EXPECT_EQ(request_bytes(request::Close{300}), wire({14, 0xAC, 0x02}));

  // Index 0, version 18, then one zero byte for each of the nineteen absent limits: 1 + 1 + 19
  // gives the 21 bytes checked below.
  std::string hello = wire({0, 18});
  hello.append(19, '\0');
  EXPECT_EQ(request_bytes(request::Hello{}), hello);
  EXPECT_EQ(hello.size(), 21u);

  HelloLimits limits;
  limits.max_decoded_stream_bytes = 1;
  limits.max_input_bytes = 300;
  // The first limit is absent (0) and the second is present (1) with value 1. Sixteen absent
  // limits follow, and the nineteenth, max_input_bytes, is a 1 and the two bytes of 300.
  std::string with_limits = wire({0, 18, 0, 1, 1});
  with_limits.append(16, '\0');
  with_limits += wire({1, 0xAC, 0x02});
  EXPECT_EQ(request_bytes(request::Hello{18, limits}), with_limits);

  // HighContrast carries its two colours after the index; the others nothing.
  request::RenderTile tile{1, 2, 3, 1.0f, Rotation::Quarter, appearance::Sepia{}, 4, 5, 6, 7,
                           PixelFormat::Rgba8, TilePriority::Visible};
  // The bytes before the appearance: index 10, three integers, 1.0f as four little-endian bytes
  // (0x3F800000), and 1 for Quarter. The tests put the appearance between this and tile_end, so
  // only its bytes vary.
  const std::string tile_start = wire({10, 1, 2, 3, 0x00, 0x00, 0x80, 0x3F, 1});
  const std::string tile_end = wire({4, 5, 6, 7, 0, 1});
  EXPECT_EQ(request_bytes(tile), tile_start + wire({1}) + tile_end);
  tile.appearance = appearance::HighContrast{{1, 2, 3, 4}, {5, 6, 7, 8}};
  EXPECT_EQ(request_bytes(tile), tile_start + wire({3, 1, 2, 3, 4, 5, 6, 7, 8}) + tile_end);

  EXPECT_EQ(request_bytes(request::Open{1, 2, 0}), wire({1, 1, 2, 0}));
  // Text goes as its length in bytes and then the bytes themselves.
  EXPECT_EQ(request_bytes(request::Unlock{1, 2, secret("pw")}), wire({2, 1, 2, 2, 'p', 'w'}));
  EXPECT_EQ(request_bytes(request::AddSource{1, 2, 3, std::nullopt}), wire({8, 1, 2, 3, 0}));
  // 128 is the smallest value that needs a second varint byte: seven zero bits with the
  // continuation bit, then 1. The 6 before it is Fetch's index among the save jobs.
  EXPECT_EQ(request_bytes(request::Save{1, 2, save_job::Fetch{128, 1}}),
            wire({12, 1, 2, 6, 0x80, 0x01, 1}));
}

TEST(MessagesTest, EventsEncodeAsGiven) {
  EXPECT_EQ(event_bytes(event::Heartbeat{}), wire({14}));
  // The 0 after the index marks the absent request id, 14 is the error kind, and the text follows
  // as its length and byte. In the next check a 1 precedes the id 5, and the empty text is just a
  // length of 0.
  EXPECT_EQ(event_bytes(event::Error{std::nullopt, ErrorKind::Protocol, "x"}),
            wire({13, 0, 14, 1, 'x'}));
  EXPECT_EQ(event_bytes(event::Error{5, ErrorKind::Io, ""}), wire({13, 1, 5, 0, 0}));
  EXPECT_EQ(event_bytes(event::Ready{18, 7, {}}), wire({0, 18, 7, 0}));
  // A list starts with its count: one layer, index 3 for Landlock, then its version 4 and its
  // flag.
  EXPECT_EQ(event_bytes(event::Ready{18, 7, SandboxLevel{{layer::Landlock{4, true}}}}),
            wire({0, 18, 7, 1, 3, 4, 1}));
  EXPECT_EQ(event_bytes(event::Tile{9, 0, 0, PixelFormat::Rgba8}), wire({12, 9, 0, 0, 0}));

  // Edited: changed, then the reversal tag, then the rest of the report empty.
  const std::string report_rest = wire({0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  // After the two ids, the zeros are `changed` and an absent reversal; the remaining ten fields
  // take one zero byte each. For Partial below, the absent tag becomes a 1 followed by the index
  // 1.
  EXPECT_EQ(event_bytes(event::Edited{1, 2, records::EditReport{}}), wire({10, 1, 2, 0, 0}) + report_rest);
  records::EditReport partial;
  partial.reversal = records::Reversal::Partial;
  EXPECT_EQ(event_bytes(event::Edited{1, 2, partial}), wire({10, 1, 2, 0, 1, 1}) + report_rest);

  EXPECT_EQ(event_bytes(event::Saved{1, 2, records::answer::Bytes{}}), wire({11, 1, 2, 2}));
  EXPECT_EQ(event_bytes(event::Saved{1, 2, records::answer::Written{{records::SaveMode::FullRewrite, 300, true, false}}}),
            wire({11, 1, 2, 1, 1, 0xAC, 0x02, 1, 0}));
  // One page: the count 1, then 1.0f and -2.0f in little-endian order, with the sign in the last
  // byte (0xC0), and the rotation 90. The closing 0 is the count of the empty id list.
  EXPECT_EQ(event_bytes(event::PageInfo{1, 2, {records::PageDimensions{1.0f, -2.0f, 90}}, {}}),
            wire({5, 1, 2, 1, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 90, 0}));
}

// Landlock is checked apart from the table because its name depends on its fields: the version is
// always written, and " (partial)" is added when the flag is false. The layers in the table carry
// no fields.
TEST(MessagesTest, SandboxLayersDisplayByName) {
  EXPECT_EQ(sandbox_layer_name(layer::Landlock{4, true}), "landlock-v4");
  EXPECT_EQ(sandbox_layer_name(layer::Landlock{3, false}), "landlock-v3 (partial)");
  const std::vector<std::pair<SandboxLayer, std::string_view>> names = {
      {layer::Off{}, "off"},
      {layer::NoNewPrivs{}, "no-new-privs"},
      {layer::Seccomp{}, "seccomp"},
      {layer::MemoryLimit{}, "memory-limit"},
      {layer::Seatbelt{}, "seatbelt"},
      {layer::Job{}, "job"},
      {layer::LowIntegrity{}, "low-integrity"},
      {layer::RestrictedToken{}, "restricted-token"},
      {layer::NoChildProcesses{}, "no-child-processes"},
      {layer::SignedImagesOnly{}, "signed-images-only"},
      {layer::NoDynamicCode{}, "no-dynamic-code"},
      {layer::AppSandbox{}, "app-sandbox"},
      {layer::NoNewDescriptors{}, "no-new-descriptors"},
  };
  for (const auto& [layer, name] : names) EXPECT_EQ(sandbox_layer_name(layer), name);
}

// These are the bytes of Ready{18, 7, {}} except for the version, so the version alone causes the
// refusal. The message is compared in full, so changing its wording means changing this test.
TEST(MessagesTest, ReadyOfAnotherVersionIsRefused) {
  auto decoded = decode_event(wire({0, 17, 7, 0}));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().description(), "the engine speaks protocol 17");
  // The request side leaves the version to the engine's handshake.
  auto hello = decode_request(request_bytes(request::Hello{17, {}}));
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(std::get<request::Hello>(*hello).version, 17);
}

TEST(MessagesTest, OnlyHeadersThatCanCarryASecretAreKeptInWipedStorage) {
  // Every request whose record can hold a password or an operation log (a Query can,
  // whatever it asks), and nothing else: a tile's or an answer's header is never wiped.
  const std::vector<std::pair<EngineRequest, bool>> requests = {
      {request::Unlock{1, 2, secret("pw")}, true},
      {request::AddSource{1, 2, 3, std::nullopt}, true},
      {request::Query{1, 2, query::WouldViolate{secret("[]")}}, true},
      {request::Query{1, 2, query::Outline{}}, true},
      {request::Open{1, 2, 0}, false},
      {request::RenderTile{}, false},
      {request::Close{1}, false},
  };
  // The storage follows the type of request, not its content: AddSource without a password and a
  // Query for the outline are expected to be wiped too.
  for (const auto& [request, wiped] : requests) {
    auto header = encode_request(request);
    ASSERT_TRUE(header.has_value()) << request.index();
    EXPECT_EQ(header->wiped(), wiped) << "request " << request.index();
  }
  for (const EngineEvent& event : every_event()) {
    auto header = encode_event(event);
    ASSERT_TRUE(header.has_value()) << event.index();
    EXPECT_FALSE(header->wiped()) << "event " << event.index();
  }
}

// 0xC3 opens a two-byte sequence that '(' cannot complete, and 0xFF occurs nowhere in UTF-8. The
// password spells the surrogate U+D800 in three bytes, which UTF-8 forbids, so a check of the byte
// pattern alone would let it through.
TEST(MessagesTest, TextThatIsNotUtf8IsNotEncoded) {
  auto request = encode_request(request::FontFailed{1, "\xC3("});
  ASSERT_FALSE(request.has_value());
  EXPECT_EQ(request.error().kind(), EncodingError::Kind::BadUtf8);
  auto event = encode_event(event::Answer{1, 2, "\xFF"});
  ASSERT_FALSE(event.has_value());
  EXPECT_EQ(event.error().kind(), EncodingError::Kind::BadUtf8);
  EXPECT_FALSE(encode_request(request::Unlock{1, 2, secret("\xED\xA0\x80")}).has_value());
}

// A varint may be padded with zero groups as long as it ends within the longest form of its type:
// three bytes for 16 bits, five for 32, ten for 64. The decoder must not insist on the shortest
// form, though the encoder writes it.
TEST(MessagesTest, LongerVarintFormsThatEndInTimeAreRead) {
  // 300 as a three-byte 32-bit value, 0 as a five-byte one, 2^64 - 1 in ten bytes.
  auto close = decode_request(wire({14, 0xAC, 0x82, 0x00}));
  ASSERT_TRUE(close.has_value());
  EXPECT_EQ(std::get<request::Close>(*close).doc, 300u);
  // The variant index is padded as well: 0x8E and four more bytes still mean 14, so the index is
  // read by the same rules as other 32-bit values.
  auto closed_zero = decode_request(wire({0x8E, 0x80, 0x80, 0x80, 0x00, 0x80, 0x80, 0x80, 0x80, 0x00}));
  ASSERT_TRUE(closed_zero.has_value());
  EXPECT_EQ(std::get<request::Close>(*closed_zero).doc, 0u);
  // Nine bytes give 63 bits, so the tenth can add only one more; 1 is its largest valid value.
  auto cancel = decode_request(
      wire({13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  ASSERT_TRUE(cancel.has_value());
  EXPECT_EQ(std::get<request::Cancel>(*cancel).target, 0xFFFF'FFFF'FFFF'FFFFull);
  // 16 bits: a third byte of 3 is the top of the range.
  auto band = decode_request(wire({19, 1, 2, 3, 0xFF, 0xFF, 0x03, 4, 0}));
  ASSERT_TRUE(band.has_value());
  EXPECT_EQ(std::get<request::RenderBand>(*band).dpi, 0xFFFF);
}

// Shutdown has no fields, so its record ends after the index 15 and the bytes 1, 2, 3 stay unread.
// Decoding succeeds instead of demanding that the input be used up.
TEST(MessagesTest, BytesAfterTheRecordAreIgnored) {
  auto shutdown = decode_request(wire({15, 1, 2, 3}));
  ASSERT_TRUE(shutdown.has_value());
  EXPECT_TRUE(std::holds_alternative<request::Shutdown>(*shutdown));
}

// Array positions must match the order of the limits on the wire. Since every_limit gives distinct
// values, a position off by one fails here; 9 is the largest 64-bit value, and 14 and 15 are
// neighbours.
TEST(MessagesTest, HelloLimitsGiveTheDocumentLimitsInWireOrder) {
  const HelloLimits limits = every_limit();
  const auto document = limits.document_limits();
  EXPECT_EQ(document[0], limits.max_nesting_depth);
  EXPECT_EQ(document[9], limits.max_object_number);
  EXPECT_EQ(document[14], limits.max_read_window);
  EXPECT_EQ(document[15], limits.field_15);
}

// One malformed header and the error kind it must give, used by both refusal suites.
struct BadHeader {
  // Becomes the suffix of the test's name, so it must be unique within its suite and hold only
  // letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string bytes;
  EncodingError::Kind kind;
};

class BadRequestTest : public ::testing::TestWithParam<BadHeader> {};

// Runs once for each header in the list below. Only the error kind is compared; the description is
// printed when the kinds differ, so its wording is free to change.
TEST_P(BadRequestTest, IsRefused) {
  auto decoded = decode_request(GetParam().bytes);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind(), GetParam().kind) << decoded.error().description();
}

using Kind = EncodingError::Kind;

// Index cases use the first number past the valid ones: Query13 is request 7, two ids, then 13
// where the indexes run from 0 to 12. Varint cases overflow by one bit: a fifth byte of 0x10 sets
// bit 32, a third byte of 4 sets bit 16, a tenth byte of 2 sets bit 64. Input that stops before a
// varint is complete gives InputEnded instead. ListCountBeyondHeader announces 4,294,967,295 fonts
// and sends none, so the count must not be believed before the elements are read.
INSTANTIATE_TEST_SUITE_P(
    MessagesTest, BadRequestTest,
    ::testing::Values(
        BadHeader{"Empty", "", Kind::InputEnded},
        BadHeader{"RequestIndex20", wire({20}), Kind::UnknownVariant},
        BadHeader{"RequestIndexOver32Bits", wire({0x80, 0x80, 0x80, 0x80, 0x10}), Kind::BadVarint},
        BadHeader{"VarintContinuesOnItsLastByte", wire({14, 0x80, 0x80, 0x80, 0x80, 0x80}),
                  Kind::BadVarint},
        BadHeader{"VarintEndsInsideValue", wire({14, 0x80}), Kind::InputEnded},
        BadHeader{"Varint16ThirdByte4", wire({0, 0xFF, 0xFF, 0x04}), Kind::BadVarint},
        BadHeader{"Varint64TenthByte2",
                  wire({13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}),
                  Kind::BadVarint},
        BadHeader{"Query13", wire({7, 1, 2, 13}), Kind::UnknownVariant},
        BadHeader{"EditRequest9", wire({11, 1, 2, 9}), Kind::UnknownVariant},
        BadHeader{"SaveJob10", wire({12, 1, 2, 10}), Kind::UnknownVariant},
        BadHeader{"ErrorKind15", wire({4, 1, 15, 0}), Kind::UnknownVariant},
        BadHeader{"Rotation4", wire({10, 1, 2, 3, 0, 0, 0x80, 0x3F, 4}), Kind::UnknownVariant},
        BadHeader{"Appearance4", wire({10, 1, 2, 3, 0, 0, 0x80, 0x3F, 0, 4}), Kind::UnknownVariant},
        BadHeader{"PixelFormat2", wire({19, 1, 2, 3, 4, 5, 2}), Kind::UnknownVariant},
        BadHeader{"TilePriority2",
                  wire({10, 1, 2, 3, 0, 0, 0x80, 0x3F, 0, 0, 1, 2, 3, 4, 0, 2}), Kind::UnknownVariant},
        BadHeader{"MergeOutline3", wire({12, 1, 2, 2, 0, 0, 3, 0}), Kind::UnknownVariant},
        BadHeader{"MergeFields2", wire({12, 1, 2, 2, 0, 0, 0, 2}), Kind::UnknownVariant},
        BadHeader{"Bool2", wire({12, 1, 2, 0, 2, 0, 0, 0}), Kind::BadBool},
        BadHeader{"OptionTag2", wire({8, 1, 2, 3, 2}), Kind::BadOptionTag},
        BadHeader{"PasswordNotUtf8", wire({2, 1, 2, 2, 0xC3, 0x28}), Kind::BadUtf8},
        BadHeader{"TextLongerThanHeader", wire({18, 1, 5, 'a'}), Kind::InputEnded},
        BadHeader{"ListCountBeyondHeader", wire({16, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),
                  Kind::InputEnded},
        BadHeader{"FloatCutShort", wire({10, 1, 2, 3, 0, 0}), Kind::InputEnded},
        BadHeader{"InstanceIdCutShort", wire({12, 1, 2, 0, 0, 0, 0, 1, 1, 2, 3}),
                  Kind::InputEnded}),
    [](const auto& info) { return std::string(info.param.name); });

// A fixture of its own keeps the lists apart: a TEST_P runs with every instantiation of its
// fixture, so sharing BadRequestTest would send request headers through decode_event.
class BadEventTest : public ::testing::TestWithParam<BadHeader> {};

TEST_P(BadEventTest, IsRefused) {
  auto decoded = decode_event(GetParam().bytes);
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind(), GetParam().kind) << decoded.error().description();
}

// The bytes before the bad one must be valid, or decoding would stop earlier with another error;
// this is why the Ready headers here carry version 18. SignatureKind4 reads as Saved, two ids, a
// plan (0), its mode, no refusal, a constraint, one signature, then the kind 4, one past the last.
// In JsonNotUtf8 the single text byte 0x80 is a continuation byte with nothing before it.
INSTANTIATE_TEST_SUITE_P(
    MessagesTest, BadEventTest,
    ::testing::Values(
        BadHeader{"EventIndex18", wire({18}), Kind::UnknownVariant},
        BadHeader{"SandboxLayer14", wire({0, 18, 7, 1, 14}), Kind::UnknownVariant},
        BadHeader{"LandlockFullIs2", wire({0, 18, 7, 1, 3, 4, 2}), Kind::BadBool},
        BadHeader{"ErrorKind15", wire({13, 0, 15, 0}), Kind::UnknownVariant},
        BadHeader{"ErrorTag2", wire({13, 2, 0, 0}), Kind::BadOptionTag},
        BadHeader{"ReversalIndex3", wire({10, 1, 2, 0, 1, 3}), Kind::UnknownVariant},
        BadHeader{"SaveAnswer5", wire({11, 1, 2, 5}), Kind::UnknownVariant},
        BadHeader{"SaveMode2", wire({11, 1, 2, 1, 2}), Kind::UnknownVariant},
        BadHeader{"SaveConstraint4", wire({11, 1, 2, 0, 0, 0, 4}), Kind::UnknownVariant},
        BadHeader{"SignatureKind4", wire({11, 1, 2, 0, 0, 0, 0, 1, 4, 0}), Kind::UnknownVariant},
        BadHeader{"TileFormat2", wire({12, 1, 0, 0, 2}), Kind::UnknownVariant},
        BadHeader{"JsonNotUtf8", wire({7, 1, 2, 1, 0x80}), Kind::BadUtf8}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmirapdf::protocol
