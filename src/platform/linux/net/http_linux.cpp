#include "platform/linux/net/http_linux.hpp"
#include "platform/http_text.hpp"

#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {
namespace {

constexpr std::size_t kIdleHandles = 4;

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The declared body length of a "Content-Length:" line; -1 when it is not a plain number.
std::int64_t contentLength(std::string_view line) {
  return http::parseLength(line.substr(line.find(':') + 1));
}

// What the callbacks of one transfer share.
struct Transfer {
  CURL* curl = nullptr;
  const HttpBodySink* sink = nullptr;
  const HttpRequest* request = nullptr;
  std::int64_t length = -1;  // of the response whose head is being read
  bool followed = false;     // the head being read is a redirect that curl will follow
  bool finalHead = false;    // the final response's head is complete
  bool sawLocation = false;
  bool stopped = false;  // the sink has seen enough
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (http::startsIgnoringCase(line, "http/")) {
    t->sawLocation = false;  // a new response begins (after a redirect or a 1xx)
    t->length = -1;
  } else if (http::startsIgnoringCase(line, "location:")) {
    t->sawLocation = true;
  } else if (http::startsIgnoringCase(line, "content-length:")) {
    t->length = contentLength(line);
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // curl follows every 3xx that names a Location; informational heads precede the real one.
    t->followed = code >= 300 && code < 400 && t->sawLocation;
    t->finalHead = code >= 200 && !t->followed;
    if (t->finalHead && t->request->onHead &&
        !t->request->onHead(HttpHead{static_cast<int>(code), t->length})) {
      t->stopped = true;
      return 0;  // the body is not wanted: curl ends the transfer here
    }
  }
  return size * n;
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  if (!t->finalHead) return size * n;  // the body of a redirect is nobody's business
  if (!(*t->sink)(std::string_view(data, size * n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * n;
}

}  // namespace

CurlHttp::CurlHttp(std::string caFile) : caFile_(std::move(caFile)) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlHttp::~CurlHttp() {
  for (void* h : idle_) curl_easy_cleanup(static_cast<CURL*>(h));
}

void* CurlHttp::takeHandle() {
  {
    std::lock_guard lock(m_);
    if (!idle_.empty()) {
      void* h = idle_.back();
      idle_.pop_back();
      return h;
    }
  }
  return curl_easy_init();
}

void CurlHttp::giveBack(void* handle) {
  curl_easy_reset(static_cast<CURL*>(handle));
  {
    std::lock_guard lock(m_);
    if (idle_.size() < kIdleHandles) {
      idle_.push_back(handle);
      return;
    }
  }
  curl_easy_cleanup(static_cast<CURL*>(handle));
}

HttpResult CurlHttp::send(const HttpRequest& request, const HttpBodySink& sink) {
  HttpResult result;
  if (!http::isToken(request.method)) {
    result.outcome = HttpResult::Outcome::Malformed;
    result.error = "invalid method \"" + request.method + "\"";
    return result;
  }
  {
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    const CURLUcode rc =
        url ? curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME)
            : CURLUE_OUT_OF_MEMORY;
    if (rc != CURLUE_OK) {
      result.outcome = HttpResult::Outcome::Malformed;
      result.error = std::string("parse \"") + request.url + "\": " + curl_url_strerror(rc);
      return result;
    }
  }

  // Each named header goes out once, as given. Names that curl would otherwise fill in by
  // itself are switched off when the request does not carry them ("Name:" with no value).
  Slist headers;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  auto has = [&](std::string_view name) {
    for (const auto& h : request.headers) {
      if (http::equalsIgnoringCase(h.name, name)) return true;
    }
    return false;
  };
  for (const auto& h : request.headers) add(h.name + ": " + h.value);
  for (const char* name : {"accept", "content-type"}) {
    if (!has(name)) add(std::string(name) + ":");
  }
  add("Expect:");  // no 100-continue round trip for larger bodies

  CURL* curl = static_cast<CURL*>(takeHandle());
  if (!curl) return result;  // NoAnswer
  Transfer t;
  t.curl = curl;
  t.sink = &sink;
  t.request = &request;

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Once secure, always secure: from an https address only https redirects are followed, as
  // a step down to plain http would carry the rest of the exchange in the clear.
  const bool secure = http::startsIgnoringCase(request.url, "https:");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  static const std::string kEmpty;
  const std::string& body = request.body ? *request.body : kEmpty;
  if (request.method == "GET" && !request.body) {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // A POST with no body still announces Content-Length: 0.
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (request.method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
  }

  const CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  giveBack(curl);

  if (rc == CURLE_URL_MALFORMAT) {
    result.outcome = HttpResult::Outcome::Malformed;
    result.error = curl_easy_strerror(rc);
  } else if (rc == CURLE_OK || t.stopped || t.finalHead) {
    // A body cut short by the time limit or the network still came with an answer.
    result.outcome = HttpResult::Outcome::Answered;
    result.status = static_cast<int>(code);
    result.bodyComplete = rc == CURLE_OK && !t.stopped;
  }
  return result;
}

}  // namespace vesk
