#pragma once

// Two helpers of the worker for jobs other than queries: finding an open document's
// renderer, answering the request itself when there is none, and reading a whole
// byte source into memory.

#include <expected>
#include <string>

#include "osmirapdf/cos/byte_source.hpp"
#include "osmirapdf/engine/worker/worker.hpp"
#include "osmirapdf/error_code.hpp"
#include "osmirapdf/syntax/bytes.hpp"

namespace osmirapdf::engine {

inline constexpr std::size_t kWholeReadStep = 1'048'576;

// Null once it has answered: "no such document", NeedsPassword, or "no renderer for
// this document" (RenderUnavailable without a backend, RenderFailed with one).
[[nodiscard]] render::RenderDocument* renderer_for(WorkerContext& context,
                                                   protocol::ReqId request, protocol::DocId doc);

struct WholeReadFailure {
  ErrorCode code = ErrorCode::Source;  // or LimitExceeded
  friend bool operator==(const WholeReadFailure&, const WholeReadFailure&) = default;
};

// Exactly the length the source gives first, read in steps of at most 1 MiB.
[[nodiscard]] std::expected<syntax::Bytes, WholeReadFailure> read_all(
    const cos::ByteSource& source);

}  // namespace osmirapdf::engine
