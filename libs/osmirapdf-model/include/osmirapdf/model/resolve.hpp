#pragma once

// Transitional: reaching a document's objects through an interface of its own, for
// callers not yet moved to the reader. The value readers below behave exactly like
// those of values.hpp that take the reader; new code uses those.

#include <expected>
#include <optional>
#include <vector>

#include "osmirapdf/cos/read_error.hpp"
#include "osmirapdf/model/values.hpp"
#include "osmirapdf/syntax/bytes.hpp"
#include "osmirapdf/syntax/object.hpp"

namespace osmirapdf::model {

class ObjectResolver {
 public:
  virtual ~ObjectResolver() = default;

  // The object at the end of the chain of references that starts at the id, never
  // itself a reference; reference cycles, over-long chains and load failures are
  // returned with their own kinds.
  virtual std::expected<syntax::SharedObject, cos::ReadError> resolve_reference(
      syntax::ObjectId id) = 0;
};

ReadResult<double> read_number(ObjectResolver& doc, const syntax::Object& value);
ReadResult<Rect> read_rect(ObjectResolver& doc, const syntax::Object& value);
ReadResult<std::vector<double>> read_numbers(ObjectResolver& doc, const syntax::Object* value);
ReadResult<std::vector<Point>> read_points(ObjectResolver& doc, const syntax::Object* value);
ReadResult<syntax::Bytes> resolve_name(ObjectResolver& doc, const syntax::Object* value);
ReadResult<syntax::Dictionary> load_object_dict(ObjectResolver& doc, syntax::ObjectId id);

}  // namespace osmirapdf::model
