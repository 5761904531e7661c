#pragma once

// Adopting a saved file: the document goes on from the bytes the save wrote, which
// the desktop program has made the document's file.

#include <expected>
#include <memory>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/cos/security.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/document_error.hpp"
#include "osmirapdf/records/save.hpp"

namespace osmirapdf {

// What the adoption of one save needs to know of it.
struct SavedFile {
  // The whole saved file: the written bytes, or the old base followed by them.
  std::shared_ptr<cos::SharedSource> source;
  // The security state the save wrote the file with; null for a file in the clear.
  const cos::SecurityHandler* security = nullptr;
  records::SaveMode mode = records::SaveMode::Incremental;
  bool history_cleared = false;
  // The file completes the signing the document held, which it then no longer holds.
  bool completes_signing = false;
};

// Rebuilds the document's reader over the saved file (read with the security the save
// wrote, since the save may have encrypted, re-keyed or decrypted it), carrying the
// warnings of the reading over, and marks the present state as the saved one. The
// pending protection change, carried out by the save, is released (its passwords are
// wiped), and so is a rewrite request a full rewrite carried out; undo and redo are
// emptied when the save cleared the history. Refused while a transaction is open or an
// earlier adoption failed; a failed rebuild leaves the not-rebased mark, which refuses
// every later edit and save.
[[nodiscard]] std::expected<void, DocumentError> rebase_after_save(Document& document,
                                                                   const SavedFile& saved);

}  // namespace osmirapdf
