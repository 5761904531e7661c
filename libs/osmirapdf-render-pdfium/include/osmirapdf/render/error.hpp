#pragma once

// Every failure of the renderer. The engine passes on only its ErrorCode; the text
// form is for logs.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/error_code.hpp"

namespace osmirapdf::render {

class RendererError {
 public:
  enum class Kind : std::uint8_t {
    TooLarge,
    Invalid,
    BufferSize,
    PageOutOfRange,
    PasswordRequired,
    WrongPassword,
    DataPending,
    Source,
    Backend,
    Unavailable,
    Cancelled,
  };

  // A bitmap past a limit; `what` is "pixels per side" or "pixels".
  struct TooLarge {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t limit = 0;
    std::string what;
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
  };
  struct Invalid {
    std::string message;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // Buffer lengths in bytes.
  struct BufferSize {
    std::uint64_t expected = 0;
    std::uint64_t given = 0;
    friend bool operator==(const BufferSize&, const BufferSize&) = default;
  };
  struct PageOutOfRange {
    std::uint32_t page = 0;
    std::uint32_t page_count = 0;
    friend bool operator==(const PageOutOfRange&, const PageOutOfRange&) = default;
  };
  struct PasswordRequired {
    friend bool operator==(const PasswordRequired&, const PasswordRequired&) = default;
  };
  struct WrongPassword {
    friend bool operator==(const WrongPassword&, const WrongPassword&) = default;
  };
  // The ranges not delivered yet, sorted and merged.
  struct DataPending {
    std::vector<cos::ByteRange> ranges;
    friend bool operator==(const DataPending&, const DataPending&) = default;
  };
  // The byte source's own failure.
  struct Source {
    cos::SourceFailure failure;
    friend bool operator==(const Source&, const Source&) = default;
  };
  // What PDFium refused: its error code when opening failed, else the page index;
  // `operation` is "open", "render" or "show annotation".
  struct Backend {
    std::uint32_t number = 0;
    std::string backend;
    std::string operation;
    friend bool operator==(const Backend&, const Backend&) = default;
  };
  struct Unavailable {
    std::string backend;
    friend bool operator==(const Unavailable&, const Unavailable&) = default;
  };
  struct Cancelled {
    friend bool operator==(const Cancelled&, const Cancelled&) = default;
  };

  using Payload = std::variant<TooLarge, Invalid, BufferSize, PageOutOfRange, PasswordRequired,
                               WrongPassword, DataPending, Source, Backend, Unavailable, Cancelled>;

  template <class T>
    requires std::is_constructible_v<Payload, T&&> &&
             (!std::is_same_v<std::remove_cvref_t<T>, RendererError>)
  RendererError(T&& payload) : payload_(std::forward<T>(payload)) {}  // NOLINT: implicit by design

  static RendererError invalid(std::string message) { return Invalid{std::move(message)}; }
  static RendererError backend(std::uint32_t number, std::string operation) {
    return Backend{number, "pdfium", std::move(operation)};
  }
  static RendererError unavailable() { return Unavailable{"pdfium"}; }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // A lower-case English description without a final full stop.
  std::string message() const;

  friend bool operator==(const RendererError&, const RendererError&) = default;

 private:
  Payload payload_;
};

// The engine error code of a renderer failure.
ErrorCode render_error_code(const RendererError& error);

}  // namespace osmirapdf::render
