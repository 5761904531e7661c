#include "reading/source_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "osmirapdf/syntax/overloaded.hpp"

namespace osmirapdf::render {
namespace {

constexpr IoError kRefused{"source refused a read"};
constexpr IoError kSeekOutOfRange{"seek out of range"};

void record_failure(FailureRecord& failures, const char* message) noexcept {
  try {
    failures.add(cos::SourceFailure{message});
  } catch (...) {
    // Nothing more can be done: the read already answers 0.
  }
}

}  // namespace

std::expected<std::size_t, IoError> SourceReader::read(std::span<char> buffer) {
  const cos::ByteSource& source = source_->source();
  const std::uint64_t length = source.length();
  if (position_ >= length) return 0;
  std::size_t done = 0;
  while (done < buffer.size() && position_ + done < length) {
    const std::uint64_t at = position_ + done;
    const std::span<char> rest = buffer.subspan(done);
    const cos::ReadAnswer answer = source.read_at(at, rest);
    const bool refused = std::visit(
        syntax::Overloaded{
            [&](std::size_t count) {
              done += std::min(count, rest.size());
              return false;
            },
            [&](const cos::NotAvailableYet&) {
              // The source names no range: the rest of this read is what is missing.
              failures_->add(cos::ByteRange{at, rest.size()});
              return true;
            },
            [&](const cos::SourceFailure& failure) {
              failures_->add(failure);
              return true;
            },
        },
        answer);
    if (refused) {
      position_ += done;
      return std::unexpected(kRefused);
    }
    if (std::holds_alternative<std::size_t>(answer) && std::get<std::size_t>(answer) == 0) break;
  }
  position_ += done;
  return done;
}

std::expected<std::uint64_t, IoError> SourceReader::seek(SeekFrom from, std::int64_t offset) {
  std::uint64_t base = 0;
  switch (from) {
    case SeekFrom::Start: base = 0; break;
    case SeekFrom::End: base = length(); break;
    case SeekFrom::Current: base = position_; break;
  }
  std::uint64_t target = 0;
  if (offset >= 0) {
    const auto forward = static_cast<std::uint64_t>(offset);
    if (forward > std::numeric_limits<std::uint64_t>::max() - base) {
      return std::unexpected(kSeekOutOfRange);
    }
    target = base + forward;
  } else {
    // The magnitude of the most negative offset still fits unsigned 64 bits.
    const std::uint64_t back = std::uint64_t{0} - static_cast<std::uint64_t>(offset);
    if (back > base) return std::unexpected(kSeekOutOfRange);
    target = base - back;
  }
  position_ = target;
  return target;
}

FileAccess::FileAccess(SourceReader reader) : access_{}, reader_(std::move(reader)) {
  access_.m_FileLen = reader_.length();
  access_.m_GetBlock = &read_block;
  access_.m_Param = this;
}

int read_block(void* param, unsigned long position, unsigned char* buffer,
               unsigned long size) noexcept {
  auto* file = static_cast<FileAccess*>(param);
  SourceReader& reader = file->reader();
  std::size_t filled = 0;
  try {
    if (position <= static_cast<unsigned long>(std::numeric_limits<std::int64_t>::max()) &&
        reader.seek(SeekFrom::Start, static_cast<std::int64_t>(position))) {
      const auto read = reader.read(std::span<char>(reinterpret_cast<char*>(buffer), size));
      if (read && *read == size) return 1;
      // A refused read is recorded already; a short one is the source ending before its
      // stated length.
      if (read) record_failure(reader.failures(), "the source ended before its length");
      filled = read ? *read : reader.position() - position;
    } else {
      record_failure(reader.failures(), "a block outside the source was asked for");
    }
  } catch (...) {
    record_failure(reader.failures(), "the byte source failed while PDFium read from it");
  }
  // PDFium takes a failed block read inside a stream for a broken invariant and stops
  // the process; it gets zeros instead of bytes nobody wrote, and the recorded failure
  // replaces whatever the operation makes of them.
  std::memset(buffer + std::min<std::size_t>(filled, size), 0, size - std::min<std::size_t>(filled, size));
  return 1;
}

}  // namespace osmirapdf::render
