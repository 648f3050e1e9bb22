#include "platform/linux/net/http_linux.hpp"
#include "platform/http_text.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kIdleHandles = 4;
constexpr int kMaxRedirects = 10;
// A redirect's own body is read and dropped, so that its connection can carry the next request;
// one longer than this is not worth the wait, and the connection goes instead.
constexpr std::int64_t kRedirectBodyCap = std::int64_t{64} << 10;

struct SlistFree {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// The declared body length of a "Content-Length:" line; -1 when it is not a plain number.
std::int64_t contentLength(std::string_view line) {
  return http::parseLength(line.substr(line.find(':') + 1));
}

// scheme://host:port of an absolute URL, to tell servers apart; empty when it cannot be read.
std::string originOf(const std::string& url) {
  const Url u(curl_url());
  if (!u ||
      curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return {};
  }
  auto part = [&](CURLUPart what, unsigned flags) {
    char* text = nullptr;
    if (curl_url_get(u.get(), what, &text, flags) != CURLUE_OK) return std::string();
    std::string out(text);
    curl_free(text);
    for (char& c : out) c = http::asciiLower(c);
    return out;
  };
  return part(CURLUPART_SCHEME, 0) + "://" + part(CURLUPART_HOST, 0) + ":" +
         part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// What the callbacks of one request of an exchange share.
struct Transfer {
  CURL* curl = nullptr;
  const HttpBodySink* sink = nullptr;
  const HttpRequest* request = nullptr;
  std::int64_t length = -1;  // of the response whose head is being read
  bool sawLocation = false;
  bool redirect = false;     // the head that arrived is a redirect this client follows
  bool finalHead = false;    // the final response's head is complete
  std::int64_t dropped = 0;  // bytes of a redirect's body read and let go
  bool stopped = false;      // the sink has seen enough
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  if (http::startsIgnoringCase(line, "http/")) {
    t->sawLocation = false;  // a new response begins (after a 1xx)
    t->length = -1;
  } else if (http::startsIgnoringCase(line, "location:")) {
    t->sawLocation = line.substr(9).find_first_not_of(" \t\r\n") != std::string_view::npos;
  } else if (http::startsIgnoringCase(line, "content-length:")) {
    t->length = contentLength(line);
  } else if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    // Informational heads precede the real one.
    t->redirect = http::isRedirect(static_cast<int>(code)) && t->sawLocation;
    t->finalHead = code >= 200 && !t->redirect;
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
  if (t->redirect) {
    // The body of a redirect is nobody's business.
    t->dropped += static_cast<std::int64_t>(size * n);
    return t->dropped > kRedirectBodyCap ? CURL_WRITEFUNC_ERROR : size * n;
  }
  if (!t->finalHead) return size * n;
  if (!(*t->sink)(std::string_view(data, size * n))) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * n;
}

// The headers of one request of the exchange. Each named header goes out once, as given. Names
// that curl would otherwise fill in by itself are switched off when the request does not carry
// them ("Name:" with no value).
Slist headerList(const HttpRequest& request, bool bodyDropped, bool sameOrigin) {
  Slist headers;
  auto add = [&](const std::string& line) {
    curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
    if (grown) {
      (void)headers.release();
      headers.reset(grown);
    }
  };
  bool accept = false;
  bool contentType = false;
  for (const auto& h : request.headers) {
    // What described the body does not go with a request that has none.
    if (bodyDropped && http::equalsIgnoringCase(h.name, "content-type")) continue;
    // As curl does when it follows redirects itself, credentials are not handed to another
    // server than the first.
    if (!sameOrigin && (http::equalsIgnoringCase(h.name, "authorization") ||
                        http::equalsIgnoringCase(h.name, "cookie"))) {
      continue;
    }
    accept = accept || http::equalsIgnoringCase(h.name, "accept");
    contentType = contentType || http::equalsIgnoringCase(h.name, "content-type");
    add(h.name + ": " + h.value);
  }
  if (!accept) add("accept:");
  if (!contentType) add("content-type:");
  add("Expect:");  // no 100-continue round trip for larger bodies
  return headers;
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
    const Url url(curl_url());
    const CURLUcode rc =
        url ? curl_url_set(url.get(), CURLUPART_URL, request.url.c_str(), CURLU_NON_SUPPORT_SCHEME)
            : CURLUE_OUT_OF_MEMORY;
    if (rc != CURLUE_OK) {
      result.outcome = HttpResult::Outcome::Malformed;
      result.error = std::string("parse \"") + request.url + "\": " + curl_url_strerror(rc);
      return result;
    }
  }
  const auto deadline = Clock::now() + request.timeout;

  // The handle goes back for the next request, with the connections it holds, on every path.
  struct Lease {
    CurlHttp& owner;
    CURL* curl;
    ~Lease() {
      if (curl) owner.giveBack(curl);
    }
  } lease{*this, static_cast<CURL*>(takeHandle())};
  CURL* curl = lease.curl;
  if (!curl) return result;  // NoAnswer

  // Redirects are followed here rather than by curl, which would repeat every header of the
  // first request, the type of a body that is no longer sent included.
  std::string url = request.url;
  std::string method = request.method;
  const std::string* body = request.body ? &*request.body : nullptr;
  bool bodyDropped = false;
  // Once secure, always secure: a step down to plain http would carry the rest of the exchange
  // in the clear.
  bool secure = http::startsIgnoringCase(url, "https:");
  const std::string firstOrigin = originOf(url);
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.error = "timed out";
      return result;
    }
    const bool sameOrigin = !firstOrigin.empty() && originOf(url) == firstOrigin;
    const Slist headers = headerList(request, bodyDropped, sameOrigin);
    Transfer t;
    t.curl = curl;
    t.sink = &sink;
    t.request = &request;

    curl_easy_reset(curl);  // keeps the connections
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    if (!caFile_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(std::min<long long>(left, LONG_MAX)));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    if (method == "GET" && !body) {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
      // A POST with no body still announces Content-Length: 0.
      static const std::string kEmpty;
      const std::string& data = body ? *body : kEmpty;
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.c_str());
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
      if (method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    const CURLcode rc = curl_easy_perform(curl);
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);

    if (t.redirect) {
      // Its head arrived whole; whatever became of its body, the chain goes on.
      if (redirects == kMaxRedirects) {
        result.error = "too many redirects";
        return result;
      }
      char* next = nullptr;
      curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &next);
      if (!next) {
        result.error = "bad redirect";
        return result;
      }
      url = next;
      const bool nextSecure = http::startsIgnoringCase(url, "https:");
      if (secure && !nextSecure) {
        result.error = "redirect from https to http refused";
        return result;
      }
      secure = nextSecure;
      if (http::redirectMakesGet(static_cast<int>(code), method)) {
        method = "GET";
        body = nullptr;
        bodyDropped = true;
      }
      continue;
    }

    if (rc == CURLE_URL_MALFORMAT && redirects == 0) {
      result.outcome = HttpResult::Outcome::Malformed;
      result.error = curl_easy_strerror(rc);
    } else if (rc == CURLE_OK || t.stopped || t.finalHead) {
      // A body cut short by the time limit or the network still came with an answer.
      result.outcome = HttpResult::Outcome::Answered;
      result.status = static_cast<int>(code);
      result.bodyComplete = rc == CURLE_OK && !t.stopped;
    } else {
      result.error = curl_easy_strerror(rc);
    }
    return result;
  }
}

}  // namespace vesk
