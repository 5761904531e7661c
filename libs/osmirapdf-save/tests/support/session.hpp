#pragma once

// Documents with the real saving services, and edit services that answer only what
// saving asks of them: the record of changes since the base.

#include <memory>
#include <string>

#include "osmirapdf/apply.hpp"
#include "osmirapdf/document.hpp"
#include "osmirapdf/records/change_state.hpp"
#include "osmirapdf/save/session_save.hpp"
#include "osmirapdf/testing/session.hpp"

namespace osmirapdf::save::testing {

struct SavingEdit final : osmirapdf::testing::TestEdits {
  std::shared_ptr<const ChangeState> changes;

  std::shared_ptr<const ChangeState> save_change_state(const Document&) const override {
    return changes;
  }
};

struct SavingSession {
  std::shared_ptr<SavingEdit> edit = std::make_shared<SavingEdit>();
  std::shared_ptr<SessionSaveServices> save = std::make_shared<SessionSaveServices>();

  std::expected<Document, DocumentError> open(std::string bytes, std::string password = "") const {
    return osmirapdf::testing::open_session(std::move(bytes),
                                            DocumentServices{nullptr, edit, edit, save},
                                            std::move(password));
  }
};

// The output of handle_save as the saving services wrote it.
inline const WrittenSave& written_of(const std::shared_ptr<const osmirapdf::WrittenOutput>& output) {
  return dynamic_cast<const WrittenSave&>(*output);
}

}  // namespace osmirapdf::save::testing
