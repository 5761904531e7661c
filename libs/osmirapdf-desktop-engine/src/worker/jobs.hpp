#pragma once

// The job families the worker dispatches to, one function per job. Each family's
// file defines its own.

#include "osmirapdf/engine/worker/worker.hpp"

namespace osmirapdf::engine::jobs {

void open(WorkerContext& context, const protocol::request::Open& request);
void unlock(WorkerContext& context, protocol::request::Unlock& request);
void close(WorkerContext& context, const protocol::request::Close& request);
void describe_pages(WorkerContext& context, OpenDocument& document,
                    const protocol::request::DescribePages& request);
void describe_document(WorkerContext& context, OpenDocument& document,
                       const protocol::request::DescribeDocument& request);
void query(WorkerContext& context, OpenDocument& document, protocol::request::Query& request);
// Checks its source before its target, so it looks both up itself.
void add_source(WorkerContext& context, protocol::request::AddSource& request);
void add_blob(WorkerContext& context, OpenDocument& document, AddBlobJob& job);
// Both find their document through renderer_for.
void render_tile(WorkerContext& context, const protocol::request::RenderTile& request,
                 const CancelFlag& cancel);
void render_band(WorkerContext& context, const protocol::request::RenderBand& request,
                 const CancelFlag& cancel);
void edit(WorkerContext& context, OpenDocument& document, protocol::request::Edit& request);
void save(WorkerContext& context, OpenDocument& document, protocol::request::Save& request);
// Reads other documents' files before it looks its target up, as AddSource does.
void merge(WorkerContext& context, protocol::request::Save& request);

// Makes the output the document's pending one (none when null), replacing any. The
// document's own save (`own_save`) holds off every edit until it is adopted or dropped:
// the desktop program may have put its bytes in place of the file the document reads.
void hold_output(OpenDocument& document, std::shared_ptr<const save::WrittenSave> output,
                 bool own_save = false);

// The byte source of an open or a locked document: a source is read as bytes and
// opened anew, so its document need not be unlocked.
std::shared_ptr<RemoteSource> file_of(const DocumentSlot& slot);

}  // namespace osmirapdf::engine::jobs
