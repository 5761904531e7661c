/*
 * Opens a document for the engine and, when the context has a renderer, for the renderer as well,
 * which loads the same source on another thread while the engine counts pages.
 * open_worker_document moves the running open into the OpenDocument as a future. Later either
 * open_renderer collects it and decides which copy is drawn, or forget_renderer_opening drops it;
 * renderer_pending makes sure this is settled once.
 */
#include "osmirapdf/engine/session/worker_document.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <string>
#include <utility>

#include "edits/refresh.hpp"
#include "osmirapdf/render/error.hpp"
#include "session/session_side.hpp"

namespace osmirapdf::engine {

cos::Limits reader_limits(const protocol::HelloLimits& hello) {
  return cos::limits_from_request(hello.document_limits());
}

render::RenderLimits render_limits(const protocol::HelloLimits& hello) {
  const render::RenderLimits defaults;
  // The limit is clamped before it is narrowed to 32 bits, so a request for 4294967296 becomes
  // 4294967295 and does not wrap to 0.
  constexpr std::uint64_t most_side = std::numeric_limits<std::uint32_t>::max();
  return render::RenderLimits{
      .max_render_pixels = hello.max_render_pixels.value_or(defaults.max_render_pixels),
      .max_input_bytes = hello.max_input_bytes.value_or(defaults.max_input_bytes),
      .max_render_side = static_cast<std::uint32_t>(
          std::min(hello.max_render_side.value_or(defaults.max_render_side), most_side)),
  };
}

OpenOutcome open_worker_document(const WorkerContext& context,
                                 std::shared_ptr<RemoteSource> source,
                                 const syntax::SecretBytes* password) {
  const cos::Limits limits = reader_limits(*context.limits);
  std::future<std::expected<std::unique_ptr<render::RenderDocument>, render::RendererError>> rendering;
  const auto start_renderer = [&] {
    if (!context.renderer) return;
    render::RenderOpenOptions options;
    if (password != nullptr) options.password.emplace(password->view());
    options.limits = render_limits(*context.limits);
    // The task captures its own backend, source and options by value, because it can still be
    // running when this function has returned.
    rendering = std::async(std::launch::async,
                           [backend = context.renderer, bytes = cos::share_source(source),
                            options = std::move(options)] { return backend->open(bytes, options); });
  };
  auto opened = session::open_file(source, limits, password, start_renderer);
  // If the file opened but its pages could not be counted, the renderer is already at work;
  // returning then destroys the local future, which waits for that open to end.
  if (auto* failed = std::get_if<session::FailedCode>(&opened)) {
    const ErrorCode code = failed->code;
    // A wrong password is a request for one only when none was given. A password that was given
    // and is wrong comes back as OpenFailed, so the caller can tell the two apart.
    if (code == ErrorCode::PasswordRequired ||
        (code == ErrorCode::WrongPassword && password == nullptr)) {
      return PasswordNeeded{};
    }
    return OpenFailed{code};
  }
  auto& file = std::get<session::OpenedFile>(opened);
  auto document = std::make_unique<OpenDocument>();
  document->document = std::move(file.document);
  document->page_count = file.page_count;
  document->attachment_limit = limits.max_decoded_stream_bytes;
  document->encrypted = file.encrypted;
  document->repaired = file.repaired;
  // An empty password is not added to the kept ones, but open_password below still records it, so
  // the renderer can be opened with what the engine used.
  if (password != nullptr && !password->empty()) {
    document->kept_passwords.emplace_back(password->view());
  }
  if (password != nullptr) document->open_password.emplace(password->view());
  document->renderer_pending = context.renderer != nullptr;
  document->renderer_opening = std::move(rendering);
  document->source = std::move(source);
  return document;
}

void open_renderer(const WorkerContext& context, OpenDocument& document) {
  if (!document.renderer_pending || !context.renderer) return;
  // Cleared before the attempt, so a second call returns at once even when this one fails.
  document.renderer_pending = false;
  auto rendering = [&] {
    // Blocks until the open on the other thread ends, and leaves the future without a result to
    // give again. With no such open, the renderer is opened here on the calling thread.
    if (document.renderer_opening.valid()) return document.renderer_opening.get();
    render::RenderOpenOptions options;
    if (document.open_password) options.password.emplace(document.open_password->view());
    options.limits = render_limits(*context.limits);
    return context.renderer->open(cos::share_source(document.source), options);
  }();
  // The renderer reads damaged bytes its own way, if at all: a repaired document it
  // refuses, or whose pages it counts otherwise, is drawn from the engine's own
  // repaired copy, so that every page the engine keeps is the page drawn.
  const bool agrees = rendering && (*rendering)->page_count() == document.page_count;
  // If the engine counts 10 pages and the renderer 9, a repaired document goes to the refresh; for
  // one that was not repaired the counts are not acted on.
  if (document.repaired && !agrees) {
    const auto copied = refresh_rendering(context, document);
    if (copied) return;
    context.events->diagnose("the renderer could not open a repaired copy: " +
                             std::string(code_name(copied.error())));
  }
  // Also reached when the repaired copy failed: a renderer that did open is then used after all,
  // even if it counts the pages otherwise.
  if (rendering) {
    document.renderer = std::move(*rendering);
  } else {
    // The document stays open; its render requests get the worker's own error.
    context.events->diagnose("the renderer could not open a document: " +
                             std::string(code_name(render::render_error_code(rendering.error()))));
  }
}

void forget_renderer_opening(OpenDocument& document) {
  document.renderer_pending = false;
  // The future of an asynchronous call waits for it as it goes.
  document.renderer_opening = {};
}

}  // namespace osmirapdf::engine
