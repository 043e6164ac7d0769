#include "http/ScriptedH2Server.h"
#include "http/ScriptedH2Tls.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

namespace h2script {

namespace {

// The number in a request's path "/q/<number>", or -1.
int requestNumber(const std::string& path) {
    if (!path.starts_with("/q/")) return -1;
    try {
        // std::stoi reads leading digits and stops, so "/q/7abc" gives 7. With no digits, or a
        // number beyond int, it throws and the path counts as -1.
        return std::stoi(path.substr(3));
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

// Declared ahead so State can hold connections. State::accept, which builds them, is defined after
// Connection.
class Connection;

// All the server thread works on. The thread's lambda holds its own shared_ptr, so the state lives
// until the thread has ended.
struct ScriptedH2Server::State {
    // acceptor is built on context, which is declared before it and so is constructed first.
    explicit State(Script& script) : script(script), acceptor(context) {}

    Script& script;
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor;
    std::thread thread;
    bool quiet = false;  // on the server's thread
    // Atomic because pingsAcknowledged() reads it from the test's thread while connections change
    // it on the server's.
    std::atomic<int> pingsUnanswered{0};
    // Keeps each accepted connection alive until the destructor closes and clears them. Async
    // handlers hold only shared or weak references of their own.
    std::vector<std::shared_ptr<Connection>> connections;
    // Counted across all connections, so a request number that comes again, on any connection,
    // gets the next attempt number.
    std::map<int, int> arrivals;  // by request number, on the server's thread

    mutable std::mutex mutex;  // over seen
    Seen seen;

    // Every write to seen goes through here, under the same mutex that seen() takes.
    template <class F>
    void record(F&& change) {
        std::lock_guard lock(mutex);
        change(seen);
    }
    void accept();
    // Notes every few milliseconds how late the thread runs a timer.
    void tick(Time due) {
        // Set to an absolute time. Each next due is the last due plus 5 ms, not now plus 5 ms, so
        // lateness does not drift into the schedule. Example: due at 100 ms and run at 103 ms
        // notes 3 ms, and the next is due at 105 ms.
        ticker.expires_at(due);
        ticker.async_wait([this, due](const std::error_code& error) {
            // The destructor cancels the ticker, which ends the chain here.
            if (error) return;
            const auto now = Clock::now();
            record([&](Seen& seen) { seen.late.emplace_back(due, now - due); });
            tick(due + Ms(5));
        });
    }
    asio::steady_timer ticker{context};
    // Runs `action` after `delay` on the server's thread unless the server was quiesced.
    void after(Ms delay, std::function<void()> action) {
        // The handler's copy of this shared_ptr is what keeps the timer alive until it fires.
        auto timer = std::make_shared<asio::steady_timer>(context, delay);
        timer->async_wait([this, timer, action = std::move(action)](const std::error_code& error) {
            // quiet is read when the timer fires, not when the action was scheduled, so quiesce()
            // also drops actions already waiting.
            if (!error && !quiet) action();
        });
    }
};

// One accepted connection: TLS over its socket, then an nghttp2 server session.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The connection's plan is fixed at construction, by its index in accept order.
    Connection(ScriptedH2Server::State& server, asio::ip::tcp::socket socket, int index)
        : server_(server), socket_(std::move(socket)), index_(index), plan_(server.script.connection(index)) {}
    // Frees the session and SSL object if close() never ran.
    ~Connection() { release(); }

    void start() {
        // Non-blocking, so SSL calls return WANT_READ or WANT_WRITE instead of stalling the single
        // server thread.
        socket_.non_blocking(true);
        // What the socket takes goes out at once, as the times noted for it say.
        socket_.set_option(asio::ip::tcp::no_delay(true));
        ssl_ = SSL_new(serverContext());
        // Lets a retried SSL_write pass its data from another address than the call that failed.
        SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // OpenSSL reads and writes the descriptor itself. asio is used only to wait until the
        // socket is ready.
        SSL_set_fd(ssl_, socket_.native_handle());
        handshake();
    }
    void ping() {
        // session_ stays null until the handshake has finished.
        if (closed_ || !session_) return;
        nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
        // Counted both server-wide and per connection, so release() can take back this
        // connection's share.
        ++server_.pingsUnanswered;
        ++pingsSent_;
        flush();
    }
    // Closes at once, as a server that goes away does.
    void close(bool byServer) {
        // A second close, from the server or from an error, does nothing.
        if (closed_) return;
        closed_ = true;
        const auto now = Clock::now();
        server_.record([&](Seen& seen) {
            // The entry exists: accept() adds it before the Connection is made.
            auto& connection = seen.connections[index_];
            (byServer ? connection.closedByServer : connection.closedByClient) = now;
        });
        release();
        std::error_code ignored;
        // Closing the socket cancels pending waits. Their handlers see an error or closed_ and do
        // nothing.
        socket_.close(ignored);
    }

private:
    // A response body fed to nghttp2 bit by bit. sent is how much has been handed over, piece is
    // the most per DATA frame, and between is the pause after each piece. ready is false during
    // that pause.
    struct Body {
        Bytes data;
        std::size_t sent = 0;
        std::size_t piece = 0;
        Ms between{0};
        bool ready = true;
        std::optional<std::uint32_t> cutWith;  // the reset that follows its last piece, in place of END_STREAM
    };
    // A request gathered from the header and data callbacks until END_STREAM.
    struct Incoming {
        std::string path;
        Bytes body;
    };

    void release() {
        server_.pingsUnanswered -= std::exchange(pingsSent_, 0);  // none will be answered now
        // std::exchange nulls the pointers, so a later release() does nothing.
        if (session_) nghttp2_session_del(std::exchange(session_, nullptr));
        if (ssl_) SSL_free(std::exchange(ssl_, nullptr));
    }

    // Calls the member again once the socket is ready. The handler's shared_ptr keeps the
    // connection alive until then, and it does nothing once the connection is closed.
    void waitFor(asio::ip::tcp::socket::wait_type type, void (Connection::*then)()) {
        socket_.async_wait(type, [self = shared_from_this(), then](const std::error_code& error) {
            if (!error && !self->closed_) (self.get()->*then)();
        });
    }

    // Repeated after each wait until SSL_accept returns 1. Any failure other than a want is noted
    // as closed by the client.
    void handshake() {
        const int result = SSL_accept(ssl_);
        if (result == 1) {
            startSession();
            return;
        }
        switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ: waitFor(asio::ip::tcp::socket::wait_read, &Connection::handshake); return;
        case SSL_ERROR_WANT_WRITE: waitFor(asio::ip::tcp::socket::wait_write, &Connection::handshake); return;
        default: ERR_clear_error(); close(false);
        }
    }

    void startSession() {
        nghttp2_session_callbacks* callbacks = nullptr;
        nghttp2_session_callbacks_new(&callbacks);
        // The session's user data is this connection, which the static callbacks recover through
        // of().
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Connection::onBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Connection::onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Connection::onData);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Connection::onFrame);
        nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Connection::onFrameSent);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Connection::onStreamClose);
        nghttp2_option* option = nullptr;
        nghttp2_option_new(&option);
        // With 1, nghttp2 sends no PING ACK itself, and nothing here sends one, so the client's
        // pings go unanswered.
        nghttp2_option_set_no_auto_ping_ack(option, plan_.acksPings ? 0 : 1);
        nghttp2_session_server_new2(&session_, callbacks, this, option);
        // nghttp2 copies the callbacks and options into the session, so both are freed at once.
        nghttp2_option_del(option);
        nghttp2_session_callbacks_del(callbacks);
        const auto now = Clock::now();
        server_.record([&](Seen& seen) { seen.connections[index_].handshaken = now; });
        // The first SETTINGS the server sends carries the plan's stream limit. Each later change
        // follows at its delay, counted from the handshake.
        setLimit(plan_.streamLimit);
        for (const auto& [delay, limit] : plan_.limitChanges) {
            // Only a weak reference is held, so a scheduled change keeps no closed connection
            // alive.
            server_.after(delay, [weak = weak_from_this(), limit = limit] {
                if (auto self = weak.lock(); self && !self->closed_) self->setLimit(limit);
            });
        }
        read();
    }

    void setLimit(std::uint32_t limit) {
        if (closed_) return;
        const nghttp2_settings_entry entry{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, limit};
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, &entry, 1);
        pendingLimits_.push_back(limit);
        flush();
    }

    void read() {
        if (closed_) return;  // a write failed meanwhile
        std::uint8_t buffer[16384];
        for (;;) {
            // Reads until OpenSSL needs more from the socket. Data already decrypted inside SSL
            // would not wake a wait on the socket.
            const int count = SSL_read(ssl_, buffer, sizeof buffer);
            if (count > 0) {
                // A negative result is a protocol or fatal error. The connection is then closed as
                // by the server.
                if (nghttp2_session_mem_recv(session_, buffer, static_cast<std::size_t>(count)) < 0) {
                    close(true);
                    return;
                }
                continue;
            }
            const int error = SSL_get_error(ssl_, count);
            ERR_clear_error();
            // Everything available has been read, which is the normal way out of the loop.
            if (error == SSL_ERROR_WANT_READ) break;
            // TLS may need to write in the middle of a read, so it waits for the socket to take
            // data, then reads again.
            if (error == SSL_ERROR_WANT_WRITE) {
                waitFor(asio::ip::tcp::socket::wait_write, &Connection::read);
                return;
            }
            // Any other result, a clean TLS shutdown included, is taken as the client having
            // closed.
            close(false);
            return;
        }
        // Sends what processing the input queued: ACKs, window updates and any answers.
        flush();
        if (!closed_) waitFor(asio::ip::tcp::socket::wait_read, &Connection::read);
    }

    // Frames all nghttp2 has to send and writes them; what they did is noted once the
    // socket has taken them.
    void flush() {
        // While a write waits, a second flush must not write, or the pending SSL_write retry would
        // be disturbed.
        if (closed_ || writeWaiting_) return;
        for (;;) {
            // nghttp2 is asked for new frames only once the last batch is fully written, so
            // output_ stays the same while a partial write is retried.
            if (written_ == output_.size()) {
                output_.clear();
                written_ = 0;
                const std::uint8_t* data = nullptr;
                ssize_t count;
                while ((count = nghttp2_session_mem_send(session_, &data)) > 0) output_.insert(output_.end(), data, data + count);
                if (count < 0) {
                    close(true);
                    return;
                }
            }
            if (output_.empty()) break;
            const int count = SSL_write(ssl_, output_.data() + written_, static_cast<int>(output_.size() - written_));
            if (count <= 0) {
                const int error = SSL_get_error(ssl_, count);
                ERR_clear_error();
                // Either want ends in a wait for the socket to take data, after which flush starts
                // over where written_ left it.
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
                    writeWaiting_ = true;
                    socket_.async_wait(asio::ip::tcp::socket::wait_write, [self = shared_from_this()](const std::error_code& e) {
                        self->writeWaiting_ = false;
                        if (!e) self->flush();
                    });
                    return;
                }
                close(false);
                return;
            }
            written_ += static_cast<std::size_t>(count);
        }
        // Each note gets the time the last write returned. This covers frames from every batch
        // written in this call.
        const auto now = Clock::now();
        server_.record([&](Seen& seen) {
            for (const auto& note : notes_) note(seen, now);
        });
        notes_.clear();
    }

    // What was sent, noted when the socket has taken it.
    void note(std::function<void(Seen&, Time)> what) { notes_.push_back(std::move(what)); }

    // -1 for streams with no recorded attempt. That includes stream 0, which carries connection
    // frames.
    int attemptOf(std::int32_t stream) const {
        const auto found = attempts_.find(stream);
        return found == attempts_.end() ? -1 : found->second;
    }

    // Each change is noted with its time, so a test can follow how many streams were open.
    void streamCountChanged(int by) {
        openStreams_ += by;
        const auto now = Clock::now();
        server_.record([&](Seen& seen) { seen.connections[index_].openStreams.emplace_back(now, openStreams_); });
    }

    // A whole request arrived: it does what the script says.
    void arrived(std::int32_t stream) {
        // extract removes the request, so a second END_STREAM on the same stream does nothing.
        auto request = incoming_.extract(stream);
        if (request.empty()) return;
        const int number = requestNumber(request.mapped().path);
        if (number < 0) {
            // A path without a number is reset with PROTOCOL_ERROR, and no attempt is recorded.
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream, NGHTTP2_PROTOCOL_ERROR);
            return;
        }
        // Attempts count from 0. The first /q/4 is attempt 0, and the next /q/4, on any
        // connection, is attempt 1.
        const int attempt = server_.arrivals[number]++;
        StreamPlan plan = server_.script.stream(number, attempt);
        // The connection's plan wins over the request's: every stream becomes a cut with no
        // padding.
        if (plan_.cutsEveryStreamWith) {
            plan.kind = StreamPlan::Kind::cut;
            plan.resetCode = *plan_.cutsEveryStreamWith;
            plan.extra = 0;
        }
        const auto now = Clock::now();
        server_.record([&](Seen& seen) {
            // The attempt's index is the size before push_back. It is taken under the lock, as
            // seen.attempts only grows there.
            attempts_[stream] = static_cast<int>(seen.attempts.size());
            seen.attempts.push_back({.request = number, .attempt = attempt, .connection = index_, .stream = stream,
                                     .arrived = now, .plan = plan, .body = request.mapped().body});
        });
        ++arrivedStreams_;
        // GOAWAY names this stream as the last one the server handles. Example: with
        // goawayAfterStreams 2, it goes out when the second request arrives.
        if (plan_.goawayAfterStreams == arrivedStreams_)
            nghttp2_submit_goaway(session_, NGHTTP2_FLAG_NONE, stream, NGHTTP2_NO_ERROR, nullptr, 0);
        if (plan_.closeAfterStreams == arrivedStreams_) {
            server_.after(plan_.closeDelay, [weak = weak_from_this()] {
                if (auto self = weak.lock()) self->close(true);
            });
        }
        // Nothing is ever sent. The stream stays open until the client resets it or the connection
        // closes.
        if (plan.kind == StreamPlan::Kind::silent) return;
        // The request's body is moved along and becomes the response body, so an answer echoes
        // what was asked.
        server_.after(plan.delay, [weak = weak_from_this(), stream, plan, body = std::move(request.mapped().body)]() mutable {
            if (auto self = weak.lock(); self && !self->closed_) self->act(stream, plan, std::move(body));
        });
    }

    void act(std::int32_t stream, const StreamPlan& plan, Bytes body) {
        if (!open_.contains(stream)) return;  // the client reset it meanwhile
        // informationalOnly always sends 103, whatever plan.status says.
        const std::string status = std::to_string(plan.kind == StreamPlan::Kind::informationalOnly ? 103 : plan.status);
        // nghttp2 copies names and values on submit, so status may go out of scope after this
        // call.
        const nghttp2_nv headers[] = {
            {reinterpret_cast<std::uint8_t*>(const_cast<char*>(":status")),
             reinterpret_cast<std::uint8_t*>(const_cast<char*>(status.c_str())), 7, status.size(), NGHTTP2_NV_FLAG_NONE},
            {reinterpret_cast<std::uint8_t*>(const_cast<char*>("content-type")),
             reinterpret_cast<std::uint8_t*>(const_cast<char*>("application/dns-message")), 12, 23, NGHTTP2_NV_FLAG_NONE},
        };
        switch (plan.kind) {
        case StreamPlan::Kind::answer:
        case StreamPlan::Kind::cut: {
            // Padding is 'x' bytes. Example: a 10 byte body with extra 5 gives 15.
            body.resize(body.size() + plan.extra, 'x');
            const int pieces = std::max(plan.pieces, 1);
            // The piece size rounds up. With 15 bytes and 4 pieces it is 4, so the pieces are 4,
            // 4, 4 and 3.
            const std::size_t piece = std::max<std::size_t>(1, (body.size() + pieces - 1) / pieces);
            const bool cut = plan.kind == StreamPlan::Kind::cut;
            // A cut keeps all but the last piece: 4 × 3 = 12 of the 15 bytes go out before the
            // reset.
            if (cut) body.resize(std::min(body.size(), piece * static_cast<std::size_t>(pieces - 1)));
            // Kept in bodies_, whose map nodes do not move, so the provider's pointer stays valid
            // until the stream closes.
            Body& source = bodies_[stream] = Body{std::move(body), 0, piece, plan.betweenPieces, true, std::nullopt};
            nghttp2_data_provider provider{};
            provider.source.ptr = &source;
            provider.read_callback = &Connection::readBody;
            if (!cut) {
                // With bodyless, the headers carry END_STREAM and no DATA follows.
                nghttp2_submit_response(session_, stream, headers, 2, plan.bodyless ? nullptr : &provider);
                break;
            }
            // Without END_STREAM: the headers, the pieces sent, then the reset.
            nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, stream, nullptr, headers, 2, nullptr);
            // With nothing left to send, as with a single piece, only the headers go out, then the
            // reset after betweenPieces.
            if (source.data.empty()) {
                resetAfter(plan.betweenPieces, stream, plan.resetCode);
            } else {
                // readBody schedules the reset once the last piece has been handed over.
                source.cutWith = plan.resetCode;
                nghttp2_submit_data(session_, NGHTTP2_FLAG_NONE, stream, &provider);
            }
            break;
        }
        case StreamPlan::Kind::headersOnly:
        case StreamPlan::Kind::informationalOnly:
            // Only :status is sent, without END_STREAM, so the stream stays open.
            nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, stream, nullptr, headers, 1, nullptr);
            break;
        case StreamPlan::Kind::reset: nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream, plan.resetCode); break;
        case StreamPlan::Kind::silent: break;
        }
        flush();
    }

    // RST_STREAM with `code` after `delay`, unless the stream closed meanwhile.
    void resetAfter(Ms delay, std::int32_t stream, std::uint32_t code) {
        // The reset happens only if this is still the same session and the stream is still open.
        server_.after(delay, [weak = weak_from_this(), session = session_, stream, code] {
            auto self = weak.lock();
            if (!self || self->closed_ || self->session_ != session || !self->open_.contains(stream)) return;
            nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, stream, code);
            self->flush();
        });
    }

    static Connection& of(void* user) { return *static_cast<Connection*>(user); }

    // Only request HEADERS open a stream here. Trailers and other header blocks do not.
    static int onBeginHeaders(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
            of(user).incoming_[frame->hd.stream_id] = {};
            of(user).open_.insert(frame->hd.stream_id);
            of(user).streamCountChanged(+1);
        }
        return 0;
    }
    static int onHeader(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t nameLength,
                        const std::uint8_t* value, std::size_t valueLength, std::uint8_t, void* user) {
        auto found = of(user).incoming_.find(frame->hd.stream_id);
        // Of all the headers, only :path is kept.
        if (found != of(user).incoming_.end() && std::string_view(reinterpret_cast<const char*>(name), nameLength) == ":path")
            found->second.path.assign(reinterpret_cast<const char*>(value), valueLength);
        return 0;
    }
    static int onData(nghttp2_session*, std::uint8_t, std::int32_t stream, const std::uint8_t* data, std::size_t length,
                      void* user) {
        auto found = of(user).incoming_.find(stream);
        if (found != of(user).incoming_.end()) found->second.body.insert(found->second.body.end(), data, data + length);
        return 0;
    }
    static int onFrame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        Connection& self = of(user);
        // END_STREAM on HEADERS, for a request with no body, or on DATA, ends a request.
        if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
            (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
            self.arrived(frame->hd.stream_id);
        // An ACK counts only while this connection has pings outstanding, so one the server never
        // asked for cannot push the count below zero.
        if (frame->hd.type == NGHTTP2_PING && (frame->hd.flags & NGHTTP2_FLAG_ACK) && self.pingsSent_ > 0) {
            --self.pingsSent_;
            --self.server_.pingsUnanswered;
        }
        // Only the time of the first withheld client PING is kept.
        if (frame->hd.type == NGHTTP2_PING && !(frame->hd.flags & NGHTTP2_FLAG_ACK) && !self.plan_.acksPings) {
            const auto now = Clock::now();
            self.server_.record([&](Seen& seen) {
                auto& withheld = seen.connections[self.index_].pingWithheld;
                if (!withheld) withheld = now;
            });
        }
        return 0;
    }
    // Runs inside mem_send, before the bytes reach the socket. It therefore queues notes, which
    // flush applies once the write has gone through.
    static int onFrameSent(nghttp2_session*, const nghttp2_frame* frame, void* user) {
        Connection& self = of(user);
        const int attempt = self.attemptOf(frame->hd.stream_id);
        const int connection = self.index_;
        const bool ends = frame->hd.flags & NGHTTP2_FLAG_END_STREAM;
        switch (frame->hd.type) {
        case NGHTTP2_HEADERS:
        case NGHTTP2_DATA:
            // Frames on streams without a recorded attempt are not noted.
            if (attempt < 0) break;
            self.note([attempt, ends, headers = frame->hd.type == NGHTTP2_HEADERS](Seen& seen, Time at) {
                auto& seenAttempt = seen.attempts[attempt];
                if (headers && !seenAttempt.headersSent) seenAttempt.headersSent = at;
                if (ends) seenAttempt.answered = at;
            });
            break;
        case NGHTTP2_RST_STREAM: {
            const bool refused = frame->rst_stream.error_code == NGHTTP2_REFUSED_STREAM;
            self.note([attempt, connection, refused](Seen& seen, Time at) {
                if (attempt >= 0) seen.attempts[attempt].reset = at;
                if (refused) seen.connections[connection].refusals.push_back(at);
            });
            break;
        }
        case NGHTTP2_GOAWAY:
            self.note([connection](Seen& seen, Time at) {
                if (!seen.connections[connection].goaway) seen.connections[connection].goaway = at;
            });
            break;
        case NGHTTP2_SETTINGS:
            // ACKs answer the client's SETTINGS. The server's own SETTINGS are paired in order
            // with the limits setLimit queued.
            if ((frame->hd.flags & NGHTTP2_FLAG_ACK) || self.pendingLimits_.empty()) break;
            self.note([connection, limit = self.pendingLimits_.front()](Seen& seen, Time at) {
                seen.connections[connection].limits.emplace_back(at, limit);
            });
            self.pendingLimits_.erase(self.pendingLimits_.begin());
            break;
        default: break;
        }
        return 0;
    }
    static int onStreamClose(nghttp2_session*, std::int32_t stream, std::uint32_t code, void* user) {
        Connection& self = of(user);
        // The body's source goes here, so the stream must never be asked for data again.
        self.bodies_.erase(stream);
        self.incoming_.erase(stream);
        // Only streams that onBeginHeaders counted are counted down, once each.
        if (self.open_.erase(stream) == 0) return 0;
        self.streamCountChanged(-1);
        if (const int attempt = self.attemptOf(stream); attempt >= 0) {
            const auto now = Clock::now();
            self.server_.record([&](Seen& seen) {
                seen.attempts[attempt].closed = now;
                seen.attempts[attempt].closeCode = code;
            });
        }
        return 0;
    }
    // nghttp2 calls this whenever it wants DATA, at most one piece per call. Example: 12 bytes in
    // pieces of 4 take three calls, and the third sets EOF.
    static ssize_t readBody(nghttp2_session* session, std::int32_t stream, std::uint8_t* buffer, std::size_t length,
                            std::uint32_t* flags, nghttp2_data_source* source, void* user) {
        Body& body = *static_cast<Body*>(source->ptr);
        // DEFERRED makes nghttp2 stop asking until resume_data is called.
        if (!body.ready) return NGHTTP2_ERR_DEFERRED;
        const std::size_t count = std::min({length, body.piece, body.data.size() - body.sent});
        std::memcpy(buffer, body.data.data() + body.sent, count);
        body.sent += count;
        if (body.sent == body.data.size()) {
            *flags |= NGHTTP2_DATA_FLAG_EOF;  // END_STREAM only for a response submitted whole
            // For a cut, the reset follows the last piece after the usual pause.
            if (body.cutWith) of(user).resetAfter(body.between, stream, *body.cutWith);
        } else if (body.between.count() > 0) {
            body.ready = false;
            of(user).server_.after(body.between, [weak = of(user).weak_from_this(), session, stream] {
                auto self = weak.lock();
                // A stream id is only matched within the session that scheduled the pause.
                if (!self || self->closed_ || self->session_ != session) return;
                if (auto found = self->bodies_.find(stream); found != self->bodies_.end()) {
                    found->second.ready = true;
                    nghttp2_session_resume_data(session, stream);
                    self->flush();
                }
            });
        }
        return static_cast<ssize_t>(count);
    }

    ScriptedH2Server::State& server_;
    asio::ip::tcp::socket socket_;
    int index_;
    ConnectionPlan plan_;
    SSL* ssl_ = nullptr;
    nghttp2_session* session_ = nullptr;
    bool closed_ = false;
    bool writeWaiting_ = false;
    // Encoded frames awaiting SSL_write. written_ is how much of them the socket has taken.
    Bytes output_;
    std::size_t written_ = 0;
    std::vector<std::function<void(Seen&, Time)>> notes_;
    // Limits submitted whose SETTINGS frame has not yet been sent, oldest first.
    std::vector<std::uint32_t> pendingLimits_;
    std::map<std::int32_t, Incoming> incoming_;
    std::map<std::int32_t, int> attempts_;  // stream -> index in Seen::attempts
    std::map<std::int32_t, Body> bodies_;
    std::set<std::int32_t> open_;  // streams begun and not yet closed
    int arrivedStreams_ = 0;
    int pingsSent_ = 0;  // and not yet acknowledged
    int openStreams_ = 0;
};

// The index is the size before emplace, so the Seen entry and the Connection agree. Accepting
// starts again after each connection. An error, as when the destructor closes the acceptor, ends
// the chain.
void ScriptedH2Server::State::accept() {
    acceptor.async_accept([this](const std::error_code& error, asio::ip::tcp::socket socket) {
        if (error) return;
        const auto now = Clock::now();
        int index = 0;
        record([&](Seen& seen) {
            index = static_cast<int>(seen.connections.size());
            seen.connections.emplace_back().accepted = now;
        });
        auto connection = std::make_shared<Connection>(*this, std::move(socket), index);
        connections.push_back(connection);
        connection->start();
        accept();
    });
}

ScriptedH2Server::ScriptedH2Server(Script& script) : state_(std::make_shared<State>(script)) {
    // Port 0 lets the system pick a free port, which port() reports.
    const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    // The first accept and tick are queued before the thread starts, so run() has work from the
    // start.
    state_->accept();
    state_->tick(Clock::now() + Ms(5));
    state_->thread = std::thread([state = state_] { state->context.run(); });
}

ScriptedH2Server::~ScriptedH2Server() {
    // The teardown runs on the server thread, which alone touches the connections. stop() ends
    // run() even with timers still pending, and join waits for that.
    asio::post(state_->context, [state = state_] {
        std::error_code ignored;
        state->acceptor.close(ignored);
        state->ticker.cancel();
        for (const auto& connection : state->connections) connection->close(true);
        state->connections.clear();
        state->context.stop();
    });
    state_->thread.join();
}

std::uint16_t ScriptedH2Server::port() const { return state_->acceptor.local_endpoint().port(); }

// Work is captured by reference, which holds because the caller blocks until it has run.
void ScriptedH2Server::onServerThread(const std::function<void()>& work) {
    std::promise<void> done;
    asio::post(state_->context, [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// Once this returns, every after() action not yet run is dropped: pieces, resets, limit changes
// and delayed closes.
void ScriptedH2Server::quiesce() {
    onServerThread([this] { state_->quiet = true; });
}

void ScriptedH2Server::ping() {
    onServerThread([this] {
        for (const auto& connection : state_->connections) connection->ping();
    });
}

// A closed connection takes back its outstanding pings in release(), so it does not hold this
// false.
bool ScriptedH2Server::pingsAcknowledged() const { return state_->pingsUnanswered == 0; }

// Returns a copy taken under the lock, so the test reads it while the server keeps writing.
Seen ScriptedH2Server::seen() const {
    std::lock_guard lock(state_->mutex);
    return state_->seen;
}

}  // namespace h2script
