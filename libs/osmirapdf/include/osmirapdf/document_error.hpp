#pragma once

// The error of the document session: another family's error, held one level deep,
// or one of the session's own kinds.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "osmirapdf/build_error.hpp"
#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/font_error.hpp"
#include "osmirapdf/interchange_error.hpp"
#include "osmirapdf/model_error.hpp"
#include "osmirapdf/op_error.hpp"
#include "osmirapdf/save_error.hpp"

namespace osmirapdf {

class DocumentError {
 public:
  // Copied, moved and destroyed out of line: the payload variant's members cost
  // seconds to compile in every unit that passes the error along.
  DocumentError(const DocumentError&);
  DocumentError(DocumentError&&) noexcept;
  DocumentError& operator=(const DocumentError&);
  DocumentError& operator=(DocumentError&&) noexcept;
  ~DocumentError();

  // In declared order; the payload alternative of each kind has the same index.
  enum class Kind : std::uint8_t {
    Read,
    Op,
    Save,
    Font,
    Build,
    Model,
    Interchange,
    PageIndexOutOfRange,
    Cancelled,
    JobFinished,
    DocumentChanged,
    RevisionIndexOutOfRange,
    NoBookmarks,
    SoundUnavailable,
  };

  struct PageIndexOutOfRange {};
  struct Cancelled {};
  struct JobFinished {};
  struct DocumentChanged {};
  struct RevisionIndexOutOfRange {};
  struct NoBookmarks {};
  struct SoundUnavailable {};

  using Payload = std::variant<cos::ReadError, OpError, SaveError, FontError, BuildError,
                               ModelError, InterchangeError, PageIndexOutOfRange, Cancelled,
                               JobFinished, DocumentChanged, RevisionIndexOutOfRange, NoBookmarks,
                               SoundUnavailable>;

  // Each family's error is held one level deep: a ReadError always by the Read
  // kind, a FontError by the Font kind, an OpError by the Op kind, however deeply
  // it was wrapped when it arrived. So an OpError holding a ReadError becomes Read,
  // one holding a FontError becomes Font (or Read when that font error holds a
  // ReadError), a SaveError holding either is unwrapped the same way, and so on.
  DocumentError(cos::ReadError error);     // NOLINT: implicit conversions by design
  DocumentError(OpError error);            // NOLINT
  DocumentError(SaveError error);          // NOLINT
  DocumentError(FontError error);          // NOLINT
  DocumentError(BuildError error);         // NOLINT
  DocumentError(ModelError error);         // NOLINT
  DocumentError(InterchangeError error);   // NOLINT

  static DocumentError page_index_out_of_range() { return DocumentError(PageIndexOutOfRange{}); }
  static DocumentError cancelled() { return DocumentError(Cancelled{}); }
  static DocumentError job_finished() { return DocumentError(JobFinished{}); }
  static DocumentError document_changed() { return DocumentError(DocumentChanged{}); }
  static DocumentError revision_index_out_of_range() {
    return DocumentError(RevisionIndexOutOfRange{});
  }
  static DocumentError no_bookmarks() { return DocumentError(NoBookmarks{}); }
  static DocumentError sound_unavailable() { return DocumentError(SoundUnavailable{}); }

  Kind kind() const { return static_cast<Kind>(payload_.index()); }
  const Payload& payload() const { return payload_; }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&payload_);
  }

  // The kebab-case code name: the held error's own, or the session kind's.
  std::string_view code() const;
  std::string message() const;

 private:
  explicit DocumentError(PageIndexOutOfRange p) : payload_(p) {}
  explicit DocumentError(Cancelled p) : payload_(p) {}
  explicit DocumentError(JobFinished p) : payload_(p) {}
  explicit DocumentError(DocumentChanged p) : payload_(p) {}
  explicit DocumentError(RevisionIndexOutOfRange p) : payload_(p) {}
  explicit DocumentError(NoBookmarks p) : payload_(p) {}
  explicit DocumentError(SoundUnavailable p) : payload_(p) {}

  Payload payload_;
};

inline std::string_view document_error_name(const DocumentError& error) { return error.code(); }

// The engine-wide code of a session error. Never fails: a name missing from the
// list (which no family gives) reads as unset-object.
ErrorCode error_code(const DocumentError& error);

}  // namespace osmirapdf
