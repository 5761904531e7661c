#pragma once

// The program's one HTTP client, for its few requests to the maker's servers (crash
// reports, update checks and downloads). It speaks https only, follows no redirect,
// checks certificates against the system's store and gives up on a request after its
// timeout. It adds no header of its own beyond what HTTP needs (Host, and
// Content-Length for a body): no user agent, no Accept, no Expect.
//
// A client is used by one thread at a time; its connections are kept between
// requests.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmirapdf::desktop {

enum class HttpMethod : std::uint8_t { get, post };

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  HttpMethod method = HttpMethod::get;
  std::string url;
  std::vector<HttpHeader> headers;
  std::string body;  // sent with POST, with its Content-Length
  // Told each piece of the answer's body as it arrives; false stops the transfer.
  // Without one the body is not read: the transfer ends with the status.
  std::function<bool(std::string_view chunk)> on_chunk;
  // Told each header of the answer, its value without the surrounding white space.
  std::function<void(std::string_view name, std::string_view value)> on_header = {};
};

struct HttpAnswer {
  long status = 0;
  // The body was read to its end (false when it was not read or a chunk stopped it).
  bool complete = false;
};

enum class HttpErrorKind : std::uint8_t {
  client,       // no client could be made
  address,      // the address does not parse, or is not https
  certificate,  // the server's certificate is not trusted
  timeout,
  transport,    // anything else between here and the answer
};

struct HttpError {
  HttpErrorKind kind = HttpErrorKind::transport;
  std::string message;
  [[nodiscard]] std::string_view code() const;
};

struct HttpSettings {
  std::chrono::milliseconds timeout{20'000};
  // Trusted in place of the system's certificates. Only the tests' build sets it.
  std::optional<std::filesystem::path> ca_file;
};

class HttpClient {
 public:
  [[nodiscard]] static std::expected<HttpClient, HttpError> create(HttpSettings settings);

  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  // The answer's status, or why there was none.
  [[nodiscard]] std::expected<HttpAnswer, HttpError> send(const HttpRequest& request);

 private:
  struct Handle;
  HttpClient(HttpSettings settings, std::unique_ptr<Handle> handle);
  HttpSettings settings_;
  std::unique_ptr<Handle> handle_;
};

}  // namespace osmirapdf::desktop
