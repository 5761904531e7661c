#pragma once

// How GoogleTest shows the project's values in a failed check: objects as PDF syntax,
// errors and warnings by code and text, rather than as raw bytes. Every test target
// includes this header (through its precompiled headers), so that each value prints
// the same way everywhere. The functions are found by argument-dependent lookup, so
// they sit in the namespaces of the types they print; those types are only declared
// here, and suites that never print one need not link its library.

#include <cstdint>
#include <iosfwd>
#include <memory>

namespace osmirapdf::syntax {
class Object;
void PrintTo(const Object& object, std::ostream* out);
void PrintTo(const std::shared_ptr<const Object>& object, std::ostream* out);
}  // namespace osmirapdf::syntax

namespace osmirapdf::cos {
class ReadError;
class Warning;
void PrintTo(const ReadError& error, std::ostream* out);
void PrintTo(const Warning& warning, std::ostream* out);
}  // namespace osmirapdf::cos

namespace osmirapdf {
class DocumentError;
class OpError;
void PrintTo(const DocumentError& error, std::ostream* out);
void PrintTo(const OpError& error, std::ostream* out);
}  // namespace osmirapdf

// The protocol's events by name and fields, an Error with its kind by name.
namespace osmirapdf::protocol {
enum class ErrorKind : std::uint8_t;
void PrintTo(ErrorKind kind, std::ostream* out);
}  // namespace osmirapdf::protocol

namespace osmirapdf::protocol::event {
struct Ready;
struct ReadRange;
struct Opened;
struct NeedsPassword;
struct Unlocked;
struct PageInfo;
struct Properties;
struct Answer;
struct SourceAdded;
struct BlobAdded;
struct Edited;
struct Saved;
struct Tile;
struct Error;
struct Heartbeat;
struct Panic;
struct FontRequest;
struct PrintBand;
void PrintTo(const Ready& event, std::ostream* out);
void PrintTo(const ReadRange& event, std::ostream* out);
void PrintTo(const Opened& event, std::ostream* out);
void PrintTo(const NeedsPassword& event, std::ostream* out);
void PrintTo(const Unlocked& event, std::ostream* out);
void PrintTo(const PageInfo& event, std::ostream* out);
void PrintTo(const Properties& event, std::ostream* out);
void PrintTo(const Answer& event, std::ostream* out);
void PrintTo(const SourceAdded& event, std::ostream* out);
void PrintTo(const BlobAdded& event, std::ostream* out);
void PrintTo(const Edited& event, std::ostream* out);
void PrintTo(const Saved& event, std::ostream* out);
void PrintTo(const Tile& event, std::ostream* out);
void PrintTo(const Error& event, std::ostream* out);
void PrintTo(const Heartbeat& event, std::ostream* out);
void PrintTo(const Panic& event, std::ostream* out);
void PrintTo(const FontRequest& event, std::ostream* out);
void PrintTo(const PrintBand& event, std::ostream* out);
}  // namespace osmirapdf::protocol::event
