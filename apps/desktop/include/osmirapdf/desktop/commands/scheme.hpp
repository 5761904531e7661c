#pragma once

// One request on the app's tile scheme and its answer, as the shell hands them over
// and takes them back. Plain values: the shell does the web view's side.

#include <string>
#include <utility>
#include <vector>

namespace osmirapdf::desktop {

struct SchemeRequest {
  std::string window;  // the label of the web view's window
  std::string method;
  std::string uri;
};

// An empty content type sends no content-type header.
struct SchemeAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;
  std::string body;
};

}  // namespace osmirapdf::desktop
