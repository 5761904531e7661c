#pragma once

// The appearance drawing the session holds for its edits, and the state it may keep
// with a document between them. The session only holds both; the build layer
// implements the drawing, and the edits reach it through their context.

namespace osmirapdf {

class AppearanceService {
 public:
  virtual ~AppearanceService() = default;
};

class AppearanceServiceState {
 public:
  virtual ~AppearanceServiceState() = default;
};

}  // namespace osmirapdf
