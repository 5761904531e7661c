#pragma once

// The files a save produced, read without copying them: a whole file in a shared
// buffer, and a file saved incrementally, the bytes it had before followed directly
// by the update that a save appended.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::cos {

// A whole file in a buffer that others hold too (a save's output, which stays
// readable while the desktop program fetches it).
class SharedBytes final : public ByteSource {
 public:
  explicit SharedBytes(std::shared_ptr<const syntax::Bytes> bytes) : bytes_(std::move(bytes)) {}
  std::uint64_t length() const override { return bytes_ ? bytes_->size() : 0; }
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;
  std::optional<syntax::BytesView> whole_contents() const override {
    if (!bytes_) return syntax::BytesView{};
    return syntax::BytesView(*bytes_);
  }

 private:
  std::shared_ptr<const syntax::Bytes> bytes_;
};

class AppendedSource final : public ByteSource {
 public:
  AppendedSource(std::shared_ptr<const ByteSource> base,
                 std::shared_ptr<const syntax::Bytes> appended)
      : base_(std::move(base)), appended_(std::move(appended)) {}

  // Saturates at the largest 64-bit count.
  std::uint64_t length() const override;
  // A read that starts in the base goes on into the appended bytes, so that only the
  // end of the file gives a short count.
  ReadAnswer read_at(std::uint64_t offset, std::span<char> buffer) const override;

 private:
  std::uint64_t appended_length() const { return appended_ ? appended_->size() : 0; }

  std::shared_ptr<const ByteSource> base_;
  std::shared_ptr<const syntax::Bytes> appended_;
};

}  // namespace osmirapdf::cos
