#pragma once

// The page tree and the named destinations as the navigation queries last read them.
// The front end asks for the links of every page it shows, and a long document's name
// tree, read again for each page, cost far more than the links of one page: on a
// manual of 1,221 pages they were most of the engine's work while its first page was
// waiting to be drawn. Dropped with the document's other derived caches, and read
// again after any change of the document.

#include <cstdint>

#include "osmirapdf/document.hpp"
#include "osmirapdf/model/outline.hpp"

namespace osmirapdf::engine::queries {

struct NavigationModel {
  model::DocModel model;
  std::uint64_t tag = 0;
  bool made = false;
};

// The document's navigation model, outline unread; only the worker asks for it.
inline model::DocModel& navigation_model(const Document& document) {
  auto& cached = document.derived<NavigationModel>();
  if (!cached.made || cached.tag != document.change_counter()) {
    cached.model = model::DocModel{};
    cached.model.reader = &document.reader();
    cached.tag = document.change_counter();
    cached.made = true;
  }
  return cached.model;
}

}  // namespace osmirapdf::engine::queries
