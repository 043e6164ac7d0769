/*
 * Carries a session's requests from any thread onto the session's queue, where a Transport sends
 * each one either over a shared HTTP/2 connection for its HTTPS origin or through libcurl, and
 * hands the outcome back to the request. A Session owns one Transport and posts each start,
 * invalidation and its own teardown to the queue, so the transport's maps and sets are only
 * changed there, while its atomic counters are also read from other threads. DataRequest keeps the
 * single result and the handlers waiting for it, and applies validation when it delivers. URLs are
 * parsed through curl into parts and one origin key per server, which the failure log also uses.
 * Test hooks for resolve overrides and a certificate bundle sit behind one lock.
 */
#include "http/Session.h"

#include "http/CurlTransfers.h"
#include "http/Http2Connection.h"
#include "http/Transfer.h"
#include "log/Log.h"
#include "net/HostNames.h"

#include <asio/ip/address.hpp>
#include <curl/curl.h>

#include <cerrno>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace http {

namespace {

// Locked: the hooks are set on the threads of host processes and tests, and read on the
// sessions' queues and the curl thread.
struct HookState {
    std::mutex mutex;
    detail::Hooks hooks;
};

HookState& hookState() {
    // Never destroyed: transfers may still read it while the process exits.
    static HookState* state = new HookState;
    return *state;
}

// Lengths must match, since std::equal with four iterators returns false on different sizes, so
// "Host" and "hostname" differ. Bytes are cast to unsigned char first because std::tolower on a
// negative char value is undefined.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Wraps the text in double quotes and puts a backslash before each quote or backslash inside, so
// a"b becomes "a\"b"; nothing else is escaped, line breaks included.
std::string quote(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

// ---- What the transports share ----

namespace detail {

// Each failure doubles the wait, from 50 ms up to 3200 ms: 50, 100, 200, 400, 800, 1600, 3200,
// 3200 ms. A zero wait counts as no failure yet. notBefore is measured from now, so the wait runs
// from this failure.
void Attempts::failed() {
    using namespace std::chrono_literals;
    constexpr auto first = 50ms;
    constexpr std::chrono::steady_clock::duration longest = 3200ms;
    wait = wait == std::chrono::steady_clock::duration::zero() ? std::chrono::steady_clock::duration(first)
                                                               : std::min(2 * wait, longest);
    notBefore = std::chrono::steady_clock::now() + wait;
}

Error makeError(Error::Code code, std::string detail) {
    // A switch, not a static table: sessions may still fail their requests while the
    // process's static objects are destroyed at exit.
    const char* text = "An unknown error occurred.";
    switch (code) {
    case Error::Code::timedOut: text = "The request timed out."; break;
    case Error::Code::cannotFindHost: text = "A server with the specified hostname could not be found."; break;
    case Error::Code::cannotConnectToHost: text = "Could not connect to the server."; break;
    case Error::Code::notConnectedToInternet: text = "The Internet connection appears to be offline."; break;
    case Error::Code::networkConnectionLost: text = "The network connection was lost."; break;
    case Error::Code::secureConnectionFailed:
        text = "An SSL error has occurred and a secure connection to the server cannot be made.";
        break;
    case Error::Code::badURL: text = "unsupported URL"; break;
    case Error::Code::cancelled: text = "cancelled"; break;
    case Error::Code::dataLengthExceedsMaximum: text = "resource exceeds maximum size"; break;
    // These three keep the unknown-error text; status and JSON failures are built with their own
    // text where they arise.
    case Error::Code::unacceptableStatusCode:
    case Error::Code::responseSerializationFailed:
    case Error::Code::unknown: break;
    }
    return Error{code, text, std::move(detail)};
}

// Maps errno codes from a failed host look-up onto session errors: ETIMEDOUT to timedOut,
// ECONNREFUSED to cannotConnectToHost, ENETUNREACH or ENODEV to notConnectedToInternet, and any
// other code to cannotFindHost. The resolver's reason becomes the detail.
Error lookupFailure(const net::Error& failure) {
    switch (failure.code) {
    case ETIMEDOUT: return makeError(Error::Code::timedOut, failure.reason);
    case ECONNREFUSED: return makeError(Error::Code::cannotConnectToHost, failure.reason);
    case ENETUNREACH:
    case ENODEV: return makeError(Error::Code::notConnectedToInternet, failure.reason);
    default: return makeError(Error::Code::cannotFindHost, failure.reason);
    }
}

// Returns a copy taken under the lock, so callers read the entries afterwards without holding it.
Hooks currentHooks() {
    auto& state = hookState();
    std::lock_guard lock(state.mutex);
    return state.hooks;
}

// The first entry whose text before ":port:" equals the host, ignoring case, wins: for host
// "Api.test" and port 443, the entry "api.test:443:[::1]" gives "::1". Entries for other ports
// never match; none when no entry fits.
std::optional<std::string> overriddenAddress(const Hooks& hooks, std::string_view host, std::uint16_t port) {
    const std::string wanted = ":" + std::to_string(port) + ":";
    for (const auto& entry : hooks.resolve) {
        // host:port:address; the address may be an IPv6 one in brackets.
        const auto at = entry.find(wanted);
        if (at == std::string::npos || !equalsIgnoringCase(std::string_view(entry).substr(0, at), host)) continue;
        std::string address = entry.substr(at + wanted.size());
        // Only a bracketed address loses its brackets; an IPv4 address is returned as written.
        if (address.size() > 1 && address.front() == '[' && address.back() == ']')
            address = address.substr(1, address.size() - 2);
        return address;
    }
    return std::nullopt;
}

// The port is left out when it is the scheme's default: "https" with 443 gives "a.test", "http"
// with 8080 gives "a.test:8080". A host with a colon is put back in brackets, since partsOf()
// stores IPv6 hosts bare.
std::string URL::authority() const {
    const bool defaultPort = (scheme == "https" && port == 443) || (scheme == "http" && port == 80);
    const std::string name = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return defaultPort ? name : name + ":" + std::to_string(port);
}

std::string URL::origin() const {
    // One key however the host is written: "[::0001]" and "[::1]", "Host" and "host".
    std::error_code notAddress;
    // A host that parses as an IP address is rewritten in asio's usual form; a name stays as
    // written and is only lower-cased.
    const auto address = asio::ip::make_address(host, notAddress);
    std::string name = notAddress ? host : address.to_string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme + "://" + name + ":" + std::to_string(port);
}

namespace {

// One part of a URL curl has read; none when the URL has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::nullopt;
    // curl allocates the text it returns; it is copied, then released with curl_free.
    std::string text(value);
    curl_free(value);
    return text;
}

// A URL ending in "?" keeps its empty query, as curl before 8.8 returned it unasked.
#ifdef CURLU_GET_EMPTY
constexpr unsigned keepEmptyQuery = CURLU_GET_EMPTY;
#else
constexpr unsigned keepEmptyQuery = 0;
#endif

// curl also reads one slash, or three, after the scheme as the start of the host name.
bool hasTwoSlashes(std::string_view text) {
    const auto colon = text.find(':');
    return colon != std::string_view::npos && text.substr(colon + 1).starts_with("//") &&
           !text.substr(colon + 1).starts_with("///");
}

// The parts of a URL that curl has read, or none when one is missing or out of range.
std::optional<URL> partsOf(CURLU* parsed) {
    auto scheme = urlPart(parsed, CURLUPART_SCHEME);  // in lower case
    auto host = urlPart(parsed, CURLUPART_HOST);
    // CURLU_DEFAULT_PORT makes curl give the scheme's port when the URL writes none, so an http or
    // https URL always has one.
    const auto port = urlPart(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT);
    auto path = urlPart(parsed, CURLUPART_PATH);  // "/" when the URL has none
    if (!scheme || !host || !port || !path) return std::nullopt;
    URL url{std::move(*scheme), std::move(*host), 0, std::move(*path)};
    // curl returns an IPv6 host in brackets; they come off so URL::host holds the bare address.
    if (url.host.size() > 2 && url.host.front() == '[') url.host = url.host.substr(1, url.host.size() - 2);
    // A port that does not fit in 16 bits, or zero, rejects the whole URL.
    const auto [end, failure] = std::from_chars(port->data(), port->data() + port->size(), url.port);
    if (failure != std::errc() || url.port == 0) return std::nullopt;
    // The query is joined back onto the path, so "/a?b=1" stays whole; with keepEmptyQuery, "/a?"
    // keeps its "?".
    if (auto query = urlPart(parsed, CURLUPART_QUERY, keepEmptyQuery)) url.path += "?" + *query;
    return url;
}

}  // namespace

// Accepts only http and https URLs with two slashes after the scheme, no NUL byte, no user name or
// password and a nonzero port. The NUL check comes first because curl gets the text as a C string,
// where a NUL would cut it short.
std::optional<URL> parseURL(std::string_view text) {
    if (!hasTwoSlashes(text) || text.find('\0') != std::string_view::npos) return std::nullopt;
    const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // The path as written, its "." and ".." segments kept.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    // No credentials in URLs here.
    if (urlPart(parsed.get(), CURLUPART_USER) || urlPart(parsed.get(), CURLUPART_PASSWORD)) return std::nullopt;
    auto url = partsOf(parsed.get());
    if (!url || (url->scheme != "https" && url->scheme != "http")) return std::nullopt;
    return url;
}

// Removes every CR and LF wherever it stands, so "a\r\nb" becomes "ab"; tabs and all other bytes
// stay.
std::string withoutLineBreaks(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') clean += c;
    return clean;
}

// A session's requests on its queue: HTTPS over one HTTP/2 connection per origin,
// the rest (and origins that turned out to lack HTTP/2) through libcurl.
class Transport : public TransferOwner, public std::enable_shared_from_this<Transport> {
public:
    // Keeps its own copy of the configuration but only a reference to the queue, which every
    // callback below posts to, so the queue must outlive it.
    Transport(const SessionConfiguration& configuration, dispatch::DispatchQueue& queue)
        : configuration_(configuration), queue_(queue) {}

    // Whatever is still open is cancelled, so connections and curl-carried requests still get a
    // result.
    ~Transport() override { cancelAll(); }

    void start(const std::shared_ptr<DataRequest>& request) {
        // Counted before anything else, so the finished() call on an invalidated transport, which
        // decrements, balances it.
        ++running_;
        if (invalidated_) {
            finished(request, failure(request->url_, makeError(Error::Code::cancelled)));
            return;
        }
        route(request);
    }

    // Invalidated: running requests complete (or, when cancelled, end at once), and
    // new ones fail. The transport lives until the last one has ended.
    void invalidate(bool cancelRunning) {
        invalidated_ = true;
        if (cancelRunning) cancelAll();
        // A shared pointer to itself keeps the transport alive after the session lets go;
        // finished() drops it when running_ reaches zero. With nothing running it is not kept.
        if (running_ > 0) keepAlive_ = shared_from_this();
    }

    bool invalidated() const { return invalidated_; }
    std::size_t running() const { return running_; }
    std::size_t connectionsOpened() const { return connectionsOpened_; }

    void finished(const std::shared_ptr<DataRequest>& request, DataResponse response) override {
        // Only a request's first completion counts: a second one, from a cancel or a late
        // transfer, gets false from complete() and leaves running_ alone, so the count drops once
        // per request.
        if (!request->complete(std::move(response))) return;
        --running_;
        if (invalidated_ && running_ == 0) {
            cancelAll();  // closes the idle connections
            auto last = std::move(keepAlive_);  // may end this transport on return
        }
    }

    // Handed-back requests start over through route() without touching running_, since they were
    // counted when first started. With toHttp1 the origin is remembered, so this and every later
    // request to it go through curl.
    void reroute(std::vector<std::shared_ptr<DataRequest>> requests, bool toHttp1) override {
        for (const auto& request : requests) {
            request->done_ = false;
            request->moved_ = true;
            if (toHttp1) {
                if (auto url = parseURL(request->url_)) http1Origins_.insert(url->origin());
            }
            route(request);
        }
    }

    // The origin's slot is emptied so its next request opens a new connection, which shares the
    // same Attempts record. Only weak pointers are kept, and expired ones are pruned on every
    // call.
    void retired(Http2Connection& connection) override {
        for (auto& [key, origin] : origins_) {
            if (origin.connection.get() != &connection) continue;
            // It finishes what it carries on its own; kept here only to be cancelled.
            retiring_.push_back(origin.connection);
            origin.connection.reset();
            break;
        }
        std::erase_if(retiring_, [](const auto& weak) { return weak.expired(); });
    }

    void connectionOpened() override { ++connectionsOpened_; }

private:
    void route(const std::shared_ptr<DataRequest>& request) {
        // Requests mostly go to the URL the last one went to: it is parsed once.
        if (request->url_ != lastURL_.text) {
            auto url = parseURL(request->url_);
            if (!url) {
                finished(request, failure(request->url_, makeError(Error::Code::badURL, request->url_)));
                return;
            }
            std::string origin = url->origin();
            lastURL_ = {request->url_, std::move(*url), std::move(origin)};
        }
        const URL& url = lastURL_.parsed;
        const std::string& origin = lastURL_.origin;
        if (url.scheme != "https" || http1Origins_.contains(origin)) {
            startOnCurl(request, url, origin);
            return;
        }
        request->path_ = url.path;
        // operator[] makes the Origin, with a fresh Attempts record, on first use; the record
        // outlives replaced connections, so backoff carries over.
        auto& current = origins_[origin];
        if (!current.connection) {
            // The resource time-out, a double count of seconds, becomes a steady_clock duration:
            // 60.0 gives 60 s.
            const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                configuration_.timeoutIntervalForResource);
            current.connection = std::make_shared<Http2Connection>(
                queue_.context(), url, *this,
                Http2Connection::Setup{current.attempts, timeout, configuration_.waitsForConnectivity});
        }
        auto connection = current.connection;  // it may retire, and leave the map, while it takes the request
        connection->submit(request);
    }

    void startOnCurl(const std::shared_ptr<DataRequest>& request, const URL& url, const std::string& origin) {
        // Kept so cancelAll() can answer it; the shared pointer also keeps the request alive
        // meanwhile.
        curlRunning_.insert(request);
        CurlTransfers::Options options{configuration_.connectionProxyDictionary.has_value(),
                                       configuration_.waitsForConnectivity, {}};
        // The outcome, on the session's queue.
        std::weak_ptr<Transport> weak = weak_from_this();
        // Only a weak pointer is held: when the transport is gone before the result arrives, the
        // request is still completed, just no longer counted.
        auto done = [weak, request, &queue = queue_](DataResponse response) {
            queue.async([weak, request, response = std::move(response)]() mutable {
                if (auto self = weak.lock()) {
                    self->curlRunning_.erase(request);
                    self->finished(request, std::move(response));
                } else {
                    request->complete(std::move(response));
                }
            });
        };
        std::error_code notAddress;
        asio::ip::make_address(url.host, notAddress);
        if (!notAddress || overriddenAddress(currentHooks(), url.host, url.port)) {
            CurlTransfers::shared().start(request, origin, std::move(options), std::move(done));
            return;
        }
        // Looked up here, not by curl, which would ask the machine's resolver: that may be
        // the very proxy this request serves (net/HostNames.h).
        net::lookUpHost(url.host, [&queue = queue_, request, origin, options = std::move(options),
                                   done = std::move(done), name = url.host + ":" + std::to_string(url.port)](
                                      net::Result<net::HostAddresses> found) mutable {
            // Taken on the session's queue: the look-ups' thread only hands outcomes over
            // (curl would set up OpenSSL's state there, which outlives OpenSSL at exit).
            queue.async([request, origin, options = std::move(options), done = std::move(done),
                         name = std::move(name), found = std::move(found)]() mutable {
                // A failed look-up is logged under the origin and fails the request without
                // reaching curl.
                if (!found) {
                    const Error error = lookupFailure(found.error());
                    logConnectionFailure(origin, error);
                    return done(failure(request->url_, error));
                }
                options.addresses = name;
                const char* separator = ":";
                for (const auto& address : *found) {
                    options.addresses += separator;
                    options.addresses += address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
                    separator = ",";
                }
                CurlTransfers::shared().start(request, origin, std::move(options), std::move(done));
            });
        });
    }

    void cancelAll() {
        const Error cancelled = makeError(Error::Code::cancelled);
        // The containers are moved out first, so calls back into this transport while connections
        // are cancelled find them empty instead of changing the ones being walked.
        auto origins = std::move(origins_);
        origins_.clear();
        for (auto& [key, origin] : origins)
            if (origin.connection) origin.connection->cancel(cancelled);
        for (auto& weak : retiring_)
            if (auto connection = weak.lock()) connection->cancel(cancelled);
        retiring_.clear();
        // Transfers on curl's thread end on their own, within their time-out; their
        // results are not told any more.
        auto onCurl = std::move(curlRunning_);
        curlRunning_.clear();
        for (const auto& request : onCurl) finished(request, failure(request->url_, cancelled));
    }

    // The last URL route() parsed: its text as the key, its parts, and its origin key.
    struct ParsedURL {
        std::string text;
        URL parsed;
        std::string origin;
    };

    // The connection that takes an origin's new requests, and the record of attempts
    // that its connections share.
    struct Origin {
        std::shared_ptr<Http2Connection> connection;
        std::shared_ptr<Attempts> attempts = std::make_shared<Attempts>();
    };

    SessionConfiguration configuration_;
    dispatch::DispatchQueue& queue_;
    ParsedURL lastURL_;
    std::map<std::string, Origin> origins_;  // by origin key
    std::vector<std::weak_ptr<Http2Connection>> retiring_;
    // Origins found to lack HTTP/2; never cleared, so they stay on curl for this transport's
    // lifetime.
    std::set<std::string> http1Origins_;
    std::set<std::shared_ptr<DataRequest>> curlRunning_;
    // Atomic because Session reads these from any thread through running() and
    // connectionsOpened().
    std::atomic<std::size_t> running_{0};
    std::atomic<std::size_t> connectionsOpened_{0};
    std::atomic<bool> invalidated_{false};
    std::shared_ptr<Transport> keepAlive_;
};

}  // namespace detail

// ---- Response types ----

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& [field, fieldValue] : headerFields)
        if (equalsIgnoringCase(field, name)) value = fieldValue;
    return value;
}

// Like valueForHTTPHeaderField() but with exact names, so "content-type" does not find
// "Content-Type".
std::optional<std::string> HTTPURLResponse::headerField(std::string_view name) const {
    std::optional<std::string> value;
    for (const auto& [field, fieldValue] : headerFields)
        if (field == name) value = fieldValue;
    return value;
}

// Keeps arrival order and repeats: fields ("A","1") and ("A","2") give ["A": "1", "A": "2"].
std::string HTTPURLResponse::headersDescription() const {
    std::string text = "[";
    for (size_t i = 0; i < headerFields.size(); ++i)
        text += (i ? ", " : "") + quote(headerFields[i].first) + ": " + quote(headerFields[i].second);
    return text + "]";
}

// One shared empty table for headers without fields, built on first use, so a default HTTPHeaders
// allocates nothing.
const HTTPHeaders::Fields& HTTPHeaders::none() {
    static const Fields empty;
    return empty;
}

const std::string* HTTPHeaders::find(std::string_view name) const {
    const auto found = table().find(name);
    return found == table().end() ? nullptr : &found->second;
}

// Copy on write: the current table is copied, changed and swapped in, so other copies of these
// headers keep the old fields.
void HTTPHeaders::set(const std::string& name, std::string value) {
    auto fields = std::make_shared<Fields>(table());
    (*fields)[name] = std::move(value);
    fields_ = std::move(fields);
}

std::string describe(const HTTPHeaders& headers) {
    std::string text = "[";
    bool first = true;
    // The std::map iterates in byte order of the names, so "B" comes before "a".
    for (const auto& [name, value] : headers) {
        text += (first ? "" : ", ") + quote(name) + ": " + quote(value);
        first = false;
    }
    return text + "]";
}

// ---- DataRequest ----

DataRequest::DataRequest(std::string url, std::string method, HTTPHeaders headers, Bytes body)
    : url_(std::move(url)), method_(std::move(method)), headers_(std::move(headers)), body_(std::move(body)) {
    // The response being built starts out carrying the request's URL.
    receiving_.url = url_;
}

DataRequest& DataRequest::validate() {
    // Set on the request's queue, in order with responseData() calls; deliver() reads the flag at
    // delivery, so it also covers earlier-registered handlers not yet called.
    queue_->run([self = shared_from_this()] { self->validated_ = true; });
    return *this;
}

void DataRequest::deliver(const std::function<void(const DataResponse&)>& handler) {
    // The result is set once, before any delivery, and never changes after.
    const DataResponse& result = *result_;
    // Applied per delivery on a copy: a 404 without a transport error reaches the handler with
    // unacceptableStatusCode and "...: 404.", while result_ keeps no error. A transport error or a
    // missing response passes through untouched.
    const bool unacceptable = validated_ && !result.error && result.response &&
                              (result.response->statusCode < 200 || result.response->statusCode > 299);
    if (!unacceptable) {
        handler(result);
        return;
    }
    DataResponse response = result;
    response.error = Error{Error::Code::unacceptableStatusCode,
                           "Response status code was unacceptable: " +
                               std::to_string(response.response->statusCode) + ".",
                           {}};
    handler(response);
}

DataRequest& DataRequest::responseData(std::function<void(const DataResponse&)> handler) {
    // Run on the queue so registration is ordered with completion: before a result the handler
    // waits in handlers_; after one, delivery comes from a later async call, never inside this
    // call.
    queue_->run([self = shared_from_this(), handler = std::move(handler)]() mutable {
        if (!self->result_) {
            self->handlers_.push_back(std::move(handler));
            return;
        }
        self->queue_->async([self, handler = std::move(handler)] { self->deliver(handler); });
    });
    return *this;
}

DataRequest& DataRequest::responseJSON(std::function<void(const JSONResponse&)> handler) {
    return responseData([handler = std::move(handler)](const DataResponse& data) {
        JSONResponse response;
        static_cast<DataResponse&>(response) = data;
        // Parsing throws nothing; a failure yields a discarded value, which is dropped. An empty
        // or missing body also has no value, so an otherwise successful response fails with
        // responseSerializationFailed, while an existing error is kept.
        if (data.data && !data.data->empty()) {
            response.value = nlohmann::json::parse(data.data->begin(), data.data->end(), nullptr, false);
            if (response.value->is_discarded()) response.value.reset();
        }
        if (!response.error && !response.value) {
            response.error = Error{Error::Code::responseSerializationFailed,
                                   "JSON could not be serialized because of error:\nThe data couldn't be "
                                   "read because it isn't in the correct format.",
                                   {}};
        }
        handler(response);
    });
}

bool DataRequest::complete(DataResponse response) {
    if (result_) return false;
    result_ = std::move(response);
    std::vector<std::function<void(const DataResponse&)>> handlers;
    // Swapped out before the walk, so a handler that registers another cannot change this vector;
    // with result_ already set, that registration takes the async path.
    handlers.swap(handlers_);
    for (const auto& handler : handlers) deliver(handler);
    return true;
}

// ---- Session ----

Session::Session(SessionConfiguration configuration, dispatch::DispatchQueue& queue)
    : configuration_(std::move(configuration)), queue_(queue),
      transport_(std::make_shared<detail::Transport>(configuration_, queue)) {}

Session::~Session() {
    // The transport lives on the queue: running requests keep it alive until they end
    // when the session was invalidated, else they are cancelled.
    queue_.async([transport = std::move(transport_)] {
        if (!transport->invalidated()) transport->invalidate(true);
    });
}

Session& Session::defaultSession() {
    // Made on first use and never destroyed, on the default queue.
    static Session* session = new Session(SessionConfiguration::defaultConfiguration());
    return *session;
}

std::shared_ptr<DataRequest> Session::start(std::shared_ptr<DataRequest> request) {
    // Queue and deadline are set on the caller's thread before posting, so the deadline counts
    // from this call, not from when the queue runs the start.
    request->queue_ = &queue_;
    request->deadline_ = std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             configuration_.timeoutIntervalForResource);
    // The lambda holds its own pointer to the transport, so it survives until the start runs even
    // if the session is destroyed first.
    queue_.run([transport = transport_, request] { transport->start(request); });
    return request;
}

namespace {
// A request and its count of owners in one allocation.
struct MadeRequest : DataRequest {
    // make_shared needs a constructor it can reach, which DataRequest's protected one is not; this
    // subclass forwards to it.
    MadeRequest(std::string url, std::string method, HTTPHeaders headers, Bytes body)
        : DataRequest(std::move(url), std::move(method), std::move(headers), std::move(body)) {}
};
}  // namespace

std::shared_ptr<DataRequest> Session::request(std::string url, std::string method, HTTPHeaders headers) {
    return start(std::make_shared<MadeRequest>(std::move(url), std::move(method), std::move(headers), Bytes{}));
}

std::shared_ptr<DataRequest> Session::upload(Bytes body, std::string url, std::string method, HTTPHeaders headers) {
    return start(std::make_shared<MadeRequest>(std::move(url), std::move(method), std::move(headers), std::move(body)));
}

void Session::finishTasksAndInvalidate() {
    // Goes through the queue like start(), which keeps it in order with requests started before it
    // from the same thread.
    queue_.run([transport = transport_] { transport->invalidate(false); });
}

std::string Session::description() const {
    // The counters are read off the queue, so the numbers are a snapshot that may already be
    // stale.
    std::ostringstream text;
    text << "<Session " << static_cast<const void*>(this) << ": " << transport_->running() << " running"
         << (transport_->invalidated() ? ", invalidated" : "") << ">";
    return text.str();
}

std::size_t Session::connectionsOpened() const { return transport_->connectionsOpened(); }

std::optional<std::string> originOf(std::string_view url) {
    const auto parsed = detail::parseURL(url);
    // None when parseURL rejects the text, e.g. an ftp URL or one with a user name.
    return parsed ? std::optional(parsed->origin()) : std::nullopt;
}

// ---- Test hooks ----

void setResolveOverrides(std::vector<std::string> entries) {
    auto& state = hookState();
    std::lock_guard lock(state.mutex);
    // Replaces all entries; as currentHooks() hands out copies, this reaches only requests that
    // read the hooks afterwards.
    state.hooks.resolve = std::move(entries);
}

void addResolveOverride(std::string entry) {
    auto& state = hookState();
    std::lock_guard lock(state.mutex);
    state.hooks.resolve.push_back(std::move(entry));
}

void setCertificateAuthorityBundle(std::string path) {
    auto& state = hookState();
    std::lock_guard lock(state.mutex);
    state.hooks.caBundle = std::move(path);
}

void applyHookEnvironment() {
    if (const char* resolve = std::getenv("BRIMVALE_RESOLVE"); resolve && *resolve) {
        // Entries are split on commas and empty pieces skipped, so "a:1:x,,b:2:y" adds two; each
        // is appended, so earlier overrides stay.
        std::stringstream entries(resolve);
        for (std::string entry; std::getline(entries, entry, ',');)
            if (!entry.empty()) addResolveOverride(entry);
    }
    // An empty variable is ignored, like an unset one.
    if (const char* bundle = std::getenv("BRIMVALE_CA_BUNDLE"); bundle && *bundle)
        setCertificateAuthorityBundle(bundle);
}

}  // namespace http
