#pragma once

// The reader PDFium reads a document through: PDFium asks for blocks by position,
// and every block is read from the document's shared byte source, the same one the
// engine's own reader uses.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "osmirapdf/cos/byte_source.hpp"
#include "pdfium/api.hpp"
#include "reading/failure_record.hpp"

namespace osmirapdf::render {

struct IoError {
  std::string_view message;
  friend bool operator==(const IoError&, const IoError&) = default;
};

enum class SeekFrom : std::uint8_t { Start, End, Current };

class SourceReader {
 public:
  SourceReader(std::shared_ptr<const cos::SharedSource> source,
               std::shared_ptr<FailureRecord> failures, std::uint64_t position)
      : source_(std::move(source)), failures_(std::move(failures)), position_(position) {}

  // Reads up to the buffer's size from the position, as far as the source reaches.
  // A range not delivered yet or a failed read is recorded and fails the read
  // ("source refused a read"); the position advances by what was read either way.
  [[nodiscard]] std::expected<std::size_t, IoError> read(std::span<char> buffer);

  // The new position; an offset that overflows or lands below zero fails ("seek out
  // of range") and leaves the position as it was. From the start the offset must
  // not be negative.
  [[nodiscard]] std::expected<std::uint64_t, IoError> seek(SeekFrom from, std::int64_t offset);
  void rewind() { position_ = 0; }
  std::uint64_t position() const { return position_; }
  std::uint64_t length() const { return source_->source().length(); }

  FailureRecord& failures() const { return *failures_; }

 private:
  std::shared_ptr<const cos::SharedSource> source_;
  std::shared_ptr<FailureRecord> failures_;
  std::uint64_t position_;
};

// The file access PDFium is handed: its parameter points at the record itself,
// which owns the reader, so the record must stay where it is while PDFium holds it.
class FileAccess {
 public:
  explicit FileAccess(SourceReader reader);
  FileAccess(const FileAccess&) = delete;
  FileAccess& operator=(const FileAccess&) = delete;

  pdfium::FileAccess* access() { return &access_; }
  SourceReader& reader() { return reader_; }

 private:
  pdfium::FileAccess access_;
  SourceReader reader_;
};

// PDFium's block callback. It always answers a whole block: PDFium takes a failed
// read inside a stream for a broken invariant and stops the process, so what the
// source cannot give (not delivered yet, failed, or past a length it claimed and
// does not have) is recorded and handed over as zeros; the recorded failure then
// replaces whatever PDFium made of them. Nothing thrown escapes into PDFium.
int read_block(void* param, unsigned long position, unsigned char* buffer,
               unsigned long size) noexcept;

}  // namespace osmirapdf::render
