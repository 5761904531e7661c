#pragma once

// The document model as the document session sees it: the pages summarised for the
// session's page cache, and the lookups the session makes on the catalog.

#include <memory>
#include <vector>

#include "osmirapdf/model/document_queries.hpp"
#include "osmirapdf/session_services.hpp"

namespace osmirapdf::model {

// What the session's page listing shares: one summary per page, in page order. The
// base is named in full: model::PageList, the page tree's list, would hide it.
struct PageSummaryList final : osmirapdf::PageList {
  std::vector<query::PageSummary> pages;
};

// The summaries of a listing the model's services made; null for any other list.
inline const PageSummaryList* page_summaries(const PageListing& listing) {
  return dynamic_cast<const PageSummaryList*>(listing.list.get());
}

// The model's services; stateless, so one value serves every document.
std::shared_ptr<const ModelServices> model_services();

}  // namespace osmirapdf::model
