/*
 * Sends HTTPS requests through one reusable libcurl handle and reports either a status or a sorted
 * error. HttpClient::create starts the library and makes the handle; send then resets it, applies
 * the settings, runs the transfer and blocks until it is over. Headers and body are not collected
 * but passed to the request's callbacks while the transfer runs. The callbacks share a Transfer on
 * the stack of send, and a body stopped on purpose counts as an answer that is not complete. The
 * handle and its error buffer are reused by each call, so one client must not run two sends at
 * once.
 */
#include "osmirapdf/desktop/network/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <utility>


namespace osmirapdf::desktop {
namespace {

struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;

// What one transfer's callbacks share.
struct Transfer {
  const HttpRequest* request = nullptr;
  bool stopped = false;  // by us: the body was not wanted, or a chunk said stop
};

// The library calls this for each piece of the body. A request without on_chunk refuses the body
// at its first piece, which still leaves the status to be read.
size_t take_body(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  if (!transfer.request->on_chunk || !transfer.request->on_chunk(std::string_view(data, length))) {
    // Set before the short count is returned, so that send can tell this stop from a real write
    // error.
    transfer.stopped = true;
    return 0;  // any other count than the one given ends the transfer
  }
  return length;
}

// Gets one header line at a time, line ending included. Content-Length: 42 arrives as the name
// Content-Length and the value 42 without blanks around it. The status line and the blank last
// line have no colon and are passed over.
size_t take_header(char* data, size_t size, size_t count, void* context) {
  auto& transfer = *static_cast<Transfer*>(context);
  const size_t length = size * count;
  const std::string_view line(data, length);
  const size_t colon = line.find(':');
  if (transfer.request->on_header && colon != std::string_view::npos) {
    std::string_view value = line.substr(colon + 1);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    transfer.request->on_header(line.substr(0, colon), value);
  }
  return length;
}

// Header names ignore case. Only ASCII letters are folded, so the result does not depend on the
// locale.
bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Sorts library codes into the few kinds callers can tell apart. Codes not listed, such as a
// failed name lookup or a refused connection, count as transport.
HttpErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return HttpErrorKind::address;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return HttpErrorKind::certificate;
    case CURLE_OPERATION_TIMEDOUT:
      return HttpErrorKind::timeout;
    default:
      return HttpErrorKind::transport;
  }
}

bool curl_ready() {
  // Not safe to race with another thread's first call, so made once.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

}  // namespace

// Lives on the heap behind a unique_ptr, so the error buffer, whose address is given to the
// library, stays in place when the client is moved.
struct HttpClient::Handle {
  struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
  };
  std::unique_ptr<CURL, EasyFree> easy;
  char error[CURL_ERROR_SIZE] = {};
};

std::string_view HttpError::code() const {
  switch (kind) {
    case HttpErrorKind::client:
      return "client";
    case HttpErrorKind::address:
      return "address";
    case HttpErrorKind::certificate:
      return "certificate";
    case HttpErrorKind::timeout:
      return "timeout";
    case HttpErrorKind::transport:
      // There is no default case, so a compiler can warn about a new kind. The return after the
      // switch serves transport.
      break;
  }
  return "transport";
}

HttpClient::HttpClient(HttpSettings settings, std::unique_ptr<Handle> handle)
    : settings_(std::move(settings)), handle_(std::move(handle)) {}
// The moves and the destructor are defined here because Handle is complete only in this file, and
// the unique_ptr needs the whole type to delete it.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

std::expected<HttpClient, HttpError> HttpClient::create(HttpSettings settings) {
  if (!curl_ready()) return std::unexpected(HttpError{HttpErrorKind::client, "the HTTP library could not start"});
  auto handle = std::make_unique<Handle>();
  handle->easy.reset(curl_easy_init());
  if (!handle->easy) return std::unexpected(HttpError{HttpErrorKind::client, "the HTTP library gave no handle"});
  return HttpClient(std::move(settings), std::move(handle));
}

std::expected<HttpAnswer, HttpError> HttpClient::send(const HttpRequest& request) {
  CURL* easy = handle_->easy.get();
  // Each request starts from the library's defaults; the connections stay.
  curl_easy_reset(easy);
  // Cleared so that a message left by an earlier request is not reported for this one.
  handle_->error[0] = '\0';

  HeaderList headers;
  const auto add_header = [&headers](const std::string& line) {
    // On failure the append returns null and leaves the old list untouched, still owned by
    // headers.
    curl_slist* longer = curl_slist_append(headers.get(), line.c_str());
    if (longer == nullptr) return false;
    (void)headers.release();
    // For a list that is not empty the append returns the same head. Without the release before
    // it, this reset would free the list it is meant to keep.
    headers.reset(longer);
    return true;
  };
  bool typed = false;
  for (const HttpHeader& header : request.headers) {
    // A line break in a name or value would start another header line, and a colon in the name
    // would move the point where the value begins, so the whole request is refused.
    if (header.name.empty() || has_line_break(header.name) || has_line_break(header.value) ||
        header.name.find(':') != std::string::npos) {
      return std::unexpected(HttpError{HttpErrorKind::client, "a request header is malformed"});
    }
    typed = typed || same_name(header.name, "Content-Type");
    if (!add_header(header.name + ": " + header.value)) {
      return std::unexpected(HttpError{HttpErrorKind::client, "out of memory for the headers"});
    }
  }
  // A header with nothing after its colon is one the library leaves out.
  for (const char* own : {"Accept:", "Expect:"}) {
    if (!add_header(own)) return std::unexpected(HttpError{HttpErrorKind::client, "out of memory for the headers"});
  }
  // For a POST the library would otherwise add a form content type of its own. This leaves it out
  // unless the caller named a type.
  if (request.method == HttpMethod::post && !typed && !add_header("Content-Type:")) {
    return std::unexpected(HttpError{HttpErrorKind::client, "out of memory for the headers"});
  }

  Transfer transfer{.request = &request};
  const long timeout_ms = static_cast<long>(settings_.timeout.count());
  // The settings are chained: after the first refusal the rest are skipped, and one check before
  // the transfer covers them all.
  bool set = curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str()) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, handle_->error) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
  // Redirects are not followed. A 3xx answer comes back to the caller with its own status.
  set = set && curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  // The library's own alarms would fight the program's signal handling.
  set = set && curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, timeout_ms) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &take_body) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &take_header) == CURLE_OK;
  set = set && curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer) == CURLE_OK;
  if (settings_.ca_file) {
    set = set && curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.ca_file->c_str()) == CURLE_OK;
    // Clearing the folder of certificates leaves the given file as the source of trusted
    // authorities, instead of adding it to the default folder.
    set = set && curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  if (request.method == HttpMethod::post) {
    set = set && curl_easy_setopt(easy, CURLOPT_POST, 1L) == CURLE_OK;
    // The size is given explicitly because the library would otherwise measure the body up to its
    // first NUL byte. The body itself is not copied, so the request must live until the transfer
    // ends.
    set = set && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(request.body.size())) == CURLE_OK;
    set = set && curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data()) == CURLE_OK;
  } else {
    set = set && curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  }
  if (!set) return std::unexpected(HttpError{HttpErrorKind::client, "the HTTP library refused a setting"});

  const CURLcode done = curl_easy_perform(easy);
  // Nothing may point into this call's values once it is over.
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  // A write error counts as an answer only if take_body asked for the stop. Any other failure
  // becomes an HttpError, with the library's detailed message when it left one and its general
  // text otherwise.
  if (done != CURLE_OK && !(done == CURLE_WRITE_ERROR && transfer.stopped)) {
    std::string message = handle_->error[0] != '\0' ? std::string(handle_->error) : curl_easy_strerror(done);
    return std::unexpected(HttpError{kind_of(done), std::move(message)});
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  // A stopped body gives the real status with complete set to false.
  return HttpAnswer{.status = status, .complete = done == CURLE_OK};
}

}  // namespace osmirapdf::desktop
