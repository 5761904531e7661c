/*
 * Reopens the renderer on the document's current bytes, and steps the document's history back or
 * forward when a change has to be withdrawn. The refresh works on local values until the new copy
 * is open, so an early return leaves the old renderer in place.
 */
#include "edits/refresh.hpp"

#include <string>
#include <utility>

#include "osmirapdf/engine/edits/protection.hpp"
#include "osmirapdf/engine/session/worker_document.hpp"
#include "osmirapdf/render/error.hpp"
#include "session/save_side.hpp"

namespace osmirapdf::engine {

std::expected<void, ErrorCode> refresh_rendering(const WorkerContext& context, OpenDocument& document) {
  if (!context.renderer) return {};
  auto source = session::rendering_source(*document.document);
  if (!source) return std::unexpected(source.error());
  render::RenderOpenOptions options;
  if (document.open_password) options.password.emplace(document.open_password->view());
  options.limits = render_limits(*context.limits);
  // The password the document was opened with goes first, in the options; the kept ones cover an
  // edit that has since changed the encryption.
  auto reopened = open_renderer_with_kept_passwords(*context.renderer, std::move(*source), options,
                                                    document.kept_passwords);
  if (!reopened) return std::unexpected(render::render_error_code(reopened.error()));
  // The copy just opened shows the edit; the first draw must not open the base again.
  forget_renderer_opening(document);
  document.renderer = std::move(*reopened);
  return {};
}

std::expected<void, EngineFailure> reverse_history_step(OpenDocument& document, ReverseBy direction) {
  auto step = direction == ReverseBy::Undo ? session::undo_step(*document.document)
                                               : session::redo_step(*document.document);
  // Three outcomes count as failure: an error, no step to reverse, and a step whose reversal is
  // anything but Applied.
  if (!step || !*step || (*step)->reversal != records::Reversal::Applied) {
    document.diverged = true;
    return std::unexpected(OwnFailure::Diverged);
  }
  return {};
}

}  // namespace osmirapdf::engine
