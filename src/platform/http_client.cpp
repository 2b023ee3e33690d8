/*
 * Runs one blocking libcurl transfer per call. send refuses any address that is neither https nor
 * an allowed loopback http origin. It then builds a fresh easy handle with headers, callbacks,
 * limits, method and security options, and performs it. on_body and on_progress share one Transfer
 * through libcurl's user pointers; it holds the caller's request by reference and collects the
 * body. After the transfer, an exceeded cap wins over libcurl's code, which kind_of otherwise
 * maps. get only rewrites the method of a copy.
 */
#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string_view>

namespace mivora::platform::http {

namespace {

constexpr std::string_view kHttpsScheme = "https://";
constexpr const char* kOnlyHttps = "https";
constexpr const char* kHttpOrHttps = "http,https";
// Each origin ends at the port colon or the path slash, so a host such as 127.0.0.1.example cannot
// pass as loopback.
constexpr std::string_view kLoopbackOrigins[] = {"http://127.0.0.1:", "http://127.0.0.1/", "http://[::1]:",
                                                 "http://[::1]/"};

struct Transfer {
  const Request& request;
  Response response;
  // Set when on_body refuses a chunk, so send can report TooLarge rather than the write error
  // libcurl then returns.
  bool too_large = false;
};

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void initialise_once() {
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return std::equal(prefix.begin(), prefix.end(), text.begin(),
                    [](char wanted, char seen) {
                      return wanted == (seen >= 'A' && seen <= 'Z' ? static_cast<char>(seen | 0x20) : seen);
                    });
}

bool is_https(std::string_view url) { return starts_with_ignoring_case(url, kHttpsScheme); }

bool is_loopback_http(std::string_view url) {
  return std::any_of(std::begin(kLoopbackOrigins), std::end(kLoopbackOrigins),
                     [url](std::string_view origin) { return starts_with_ignoring_case(url, origin); });
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t length = size * count;
  std::vector<unsigned char>& body = transfer->response.body;
  // Compared against what remains, which cannot underflow because the body never grows past the
  // cap. With a cap of 1000 and 990 bytes held, a 20-byte chunk is refused; with a cap of zero,
  // any byte is. Returning a count other than length stops the transfer.
  if (length > transfer->request.max_body_bytes - body.size()) {
    transfer->too_large = true;
    return 0;
  }
  body.insert(body.end(), data, data + length);
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const Transfer*>(user)->request.cancel;
  // A nonzero return aborts the transfer, which surfaces as CURLE_ABORTED_BY_CALLBACK and so as
  // Cancelled.
  return cancel && cancel->load(std::memory_order_acquire) ? 1 : 0;
}

ErrorKind kind_of(CURLcode code) {
  switch (code) {
    // send checks the first address's scheme beforehand, so an unsupported protocol here points to
    // a redirect outside the https-only redirect list.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return ErrorKind::InsecureRedirect;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return ErrorKind::Connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return ErrorKind::Tls;
    case CURLE_OPERATION_TIMEDOUT:
      return ErrorKind::TimedOut;
    case CURLE_FILESIZE_EXCEEDED:
      return ErrorKind::TooLarge;
    case CURLE_ABORTED_BY_CALLBACK:
      return ErrorKind::Cancelled;
    default:
      return ErrorKind::Transfer;
  }
}

Error failure(CURLcode code, const char* detail) {
  std::string text = curl_easy_strerror(code);
  // send zeroes detail, so it stays empty when libcurl wrote nothing, and the text is then
  // libcurl's message alone.
  if (detail[0] != '\0') text += std::string(": ") + detail;
  return Error{kind_of(code), std::move(text)};
}

// Rounds up to whole seconds for libcurl's low-speed time: 1,500 ms gives 2, and 0 ms is raised to
// 1.
long whole_seconds_at_least_one(std::chrono::milliseconds duration) {
  return std::max<long>(1, static_cast<long>((duration.count() + 999) / 1000));
}

void apply_limits(CURL* easy, const Request& request) {
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  // With the rate limit at 1 byte per second, this pair implements the stall timeout: a transfer
  // below that rate for stall_timeout is abandoned.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, whole_seconds_at_least_one(request.stall_timeout));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body_bytes));
}

void apply_method(CURL* easy, const Request& request) {
  switch (request.method) {
    case Method::Get: break;
    case Method::Head: curl_easy_setopt(easy, CURLOPT_NOBODY, 1L); break;
    case Method::Post:
    case Method::Put:
      // libcurl keeps this pointer without copying, so request.body must stay unchanged until the
      // transfer ends; the caller's request outlives send.
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      if (request.method == Method::Put) curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT");
      break;
  }
}

void apply_security(CURL* easy, const Request& request) {
  // Plain http only ever reaches the loopback address checked before the
  // transfer, because redirects are then never followed.
  bool loopback = request.allow_loopback_http && is_loopback_http(request.url);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, loopback ? kHttpOrHttps : kOnlyHttps);
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, kOnlyHttps);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.follow_redirects && !loopback ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!request.test_trust_pem.empty()) {
    // CURL_BLOB_COPY makes libcurl copy the PEM, so the local blob may go out of scope after
    // setopt.
    curl_blob trust{const_cast<char*>(request.test_trust_pem.data()), request.test_trust_pem.size(),
                    CURL_BLOB_COPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &trust);
  }
  if (request.proxy == ProxyMode::None) {
    // An empty proxy plus a no-proxy list covering every host overrides the proxy environment
    // variables.
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  }
}

}  // namespace

Result<Response, Error> get(const Request& request) {
  Request as_get = request;
  as_get.method = Method::Get;
  return send(as_get);
}

Result<Response, Error> send(const Request& request) {
  if (!is_https(request.url) && !(request.allow_loopback_http && is_loopback_http(request.url))) {
    return err(Error{ErrorKind::InvalidAddress, "only https addresses are accepted"});
  }
  initialise_once();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return err(Error{ErrorKind::Transfer, "could not start a transfer"});
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  std::vector<std::string> lines = request.headers;
  // A sent body goes at once, without waiting for a "100 Continue".
  if (request.method == Method::Post || request.method == Method::Put) lines.emplace_back("Expect:");
  for (const std::string& line : lines) {
    // curl_slist_append returns the list head, which for a non-empty list is the node already
    // held. release comes first so that reset does not free it. On failure the old list stays
    // intact and owned by headers.
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (!extended) return err(Error{ErrorKind::Transfer, "could not build the request headers"});
    headers.release();
    headers.reset(extended);
  }

  Transfer transfer{request, {}, false};
  char detail[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  apply_limits(handle, request);
  apply_method(handle, request);
  apply_security(handle, request);

  CURLcode code = curl_easy_perform(handle);
  if (transfer.too_large) {
    return err(Error{ErrorKind::TooLarge, "the answer is longer than " +
                                              std::to_string(request.max_body_bytes) + " bytes"});
  }
  if (code != CURLE_OK) return err(failure(code, detail));
  // Read only after a successful transfer; any HTTP status, 4xx and 5xx included, is returned as a
  // response.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &transfer.response.status);
  return ok(std::move(transfer.response));
}

}  // namespace mivora::platform::http
