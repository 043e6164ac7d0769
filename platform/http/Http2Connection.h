#pragma once
// One HTTP/2 connection over TLS to one origin: libnghttp2 frames the requests, the
// connection's TLS stream (TlsStream.h) carries them, and the event loop of the
// session's queue drives both. Requests are framed as they come and written together
// once per turn of the loop; responses are read until the socket is empty (its waits
// fire on new data only) and complete on that queue, with no other thread involved.
// Internal to the http role; every call on the session's queue.
//
// A request lives in the connection from submit() until its stream closes (answered,
// reset, timed out or the connection lost); the owner completes it. It is answered only
// by a whole response, one the server ended with END_STREAM: a stream reset before that,
// even with NO_ERROR after the status or part of the body, fails its request.
//
// A connection races its server's addresses (net/ConnectRace.h), the one that connected
// last first. The connections to one origin come one after another and share their record of
// attempts: while one is being set up the requests wait for it, and after one that got
// no answer the next waits its turn, so that a failing server is not flooded.
//
// Bounds: at most as many streams are open as the server allows (and 1,024); the
// requests beyond wait in the connection, in the order of their deadlines, and end when
// their time-out passes, each at its own deadline. A stream the server refused
// unprocessed is sent again once, here while the connection serves, else on the next.
// A connection closes once its GOAWAY is written after an error in what the server
// sent, and once a PING (sent with a request after a quiet second) goes unanswered for
// two seconds. It retires once a stream has waited its whole time-out on it (its
// request came to this connection first; one refused and sent again here keeps its
// place) with no stream wholly answered since the request came. Only a whole response
// counts, not its status alone nor an informational one (a server may send those and
// never the body), nor one cut by a reset, nor PING and SETTINGS acknowledgements (a
// server whose workers hung while its I/O loop lives still sends them). A stream the
// server ends before its response is whole (a reset before or after its headers or
// part of its body) waits no time-out, so the connection also retires once four such
// streams in a row, or two half a second or more apart, ended with none wholly
// answered between them: a server, or a proxy before it, that cuts every stream. One
// cut now and then between whole answers keeps the connection, and a refusal, or a
// reset of ours (a time-out, a response too large), is no cut. It also retires when
// the server sends GOAWAY or the stream identifiers run out. A retired connection that
// answered no stream wholly counts as an attempt that got no answer (`Attempts` in
// Transfer.h), so a server that cuts every stream of every connection sees the next
// one only after the wait. A retired connection hands the requests waiting for a
// stream (those framed that nghttp2 holds back for the server's lowered limit among
// them) to the next one and takes no new ones, while the streams it carries run on to
// their own deadlines; it closes once none of them holds a request, even while their
// resets wait for a socket that no longer takes writes. Every way it ends goes through
// tearDown(). Once no request is in it, none of its timers waits for one.

#include "http/TlsStream.h"
#include "http/Transfer.h"
#include "net/ConnectRace.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <nghttp2/nghttp2.h>

#include <chrono>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace http::detail {

// Tests: streams of new connections start at this identifier, so that a connection can
// run out of them. 1 unless set.
void setFirstStreamIdentifier(std::int32_t identifier);

// A request's header block as HTTP/2 frames it: the pseudo-header fields first, then
// the request's own with lower-case names, no line breaks and none that belong to one
// HTTP/1.1 connection. Its buffers are kept from one request to the next.
class RequestHeaderBlock {
public:
    // Valid until the next call; nghttp2 copies what it frames.
    std::span<const nghttp2_nv> fields(std::string_view method, std::string_view authority, std::string_view path,
                                       const HTTPHeaders& headers);

private:
    void add(std::string_view name, std::string_view value);

    std::string text_;
    std::vector<std::pair<std::size_t, std::size_t>> spans_;  // (start, length) of each name and value in text_
    std::vector<nghttp2_nv> fields_;
};

class Http2Connection : public std::enable_shared_from_this<Http2Connection> {
public:
    struct Setup {
        std::shared_ptr<Attempts> attempts;
        std::chrono::steady_clock::duration timeout;  // of one attempt to set the connection up
        bool waitsForConnectivity = false;
    };
    Http2Connection(asio::io_context& context, URL origin, TransferOwner& owner, Setup setup);
    ~Http2Connection();
    Http2Connection(const Http2Connection&) = delete;
    Http2Connection& operator=(const Http2Connection&) = delete;

    void submit(std::shared_ptr<DataRequest> request);
    // Ends every request with `error` and closes; the owner hears nothing more.
    void cancel(const Error& error);

private:
    // `waiting`: for its turn to connect (after a failed attempt, or without a network);
    // `connecting`: resolving the name, connecting and shaking hands.
    enum class State { idle, waiting, connecting, open, closed };

    // ---- Connecting ----
    void connectInTurn();
    void waitForTurn(std::chrono::steady_clock::time_point turn);
    void connect();
    void connectTo(std::vector<asio::ip::tcp::endpoint> endpoints);
    void connectFailed(const Error& error);
    void opened();
    bool startSession();

    // ---- Requests and streams ----
    // A request submitted, or sent again here after a refusal.
    void take(std::shared_ptr<DataRequest> request);
    // A request waits for the connection to open or for a stream.
    void wait(std::shared_ptr<DataRequest> request);
    std::uint32_t streamLimit() const;
    void startWaitingStreams();
    // The requests still waiting for a stream go to the owner, to be sent on another
    // connection.
    void handOverWaiting();
    void submitStream(const std::shared_ptr<DataRequest>& request);
    void finish(const std::shared_ptr<DataRequest>& request, DataResponse response);
    void tellClosedStreams();
    // Refused streams' requests go again: here, or to the next connection once retired.
    void sendAgain(std::vector<std::shared_ptr<DataRequest>> refused);
    // Once no request is in it, a retired connection ends and an idle one keeps no
    // time-out.
    void settleWhenEmpty();

    // ---- Reading and writing ----
    void waitReadable();
    // How one read of the socket ended: it is empty (TLS wants more), it gave less than
    // was asked for, the turn's share was read, or the connection ended or waits to write.
    enum class Read { empty, shortRead, turnFull, ended };
    Read readSocket(std::size_t& total);
    void onReadable();
    void scheduleFlush();
    void flush();
    // Frames and writes until TLS has taken all or must wait; false once torn down.
    bool writeFrames();
    // The next batch of frames into output_; false once torn down.
    bool frameBatch();
    void waitWritable();

    // ---- Ending ----
    // What becomes of the requests still waiting when the connection ends: they fail
    // with its error, or go to the next connection, or to HTTP/1.1.
    enum class Waiting { fail, toNextConnection, toHttp1 };
    // The one way a connection ends: it takes no new requests, closes TLS and the socket,
    // stops its timers, ends its streams with `error` (those closed but not yet told as
    // they closed), and does with the waiting requests (refused ones among them) as told.
    // Once only, and never from nghttp2's callbacks: it deletes the session they run in,
    // so they record what happened and the caller ends the connection afterwards.
    void tearDown(const Error& error, Waiting waiting = Waiting::fail);
    void retire();

    // ---- Time-outs and liveness ----
    void sweep();
    // Resets the streams whose deadline passed and adds their requests to `expired`;
    // `next` becomes the earliest deadline still to come. Whether one of them shows that
    // the connection stopped serving.
    bool expireStreams(std::chrono::steady_clock::time_point now, std::vector<std::shared_ptr<DataRequest>>& expired,
                       std::chrono::steady_clock::time_point& next);
    void armSweep(std::chrono::steady_clock::time_point deadline);
    void askForPingIfQuiet(std::chrono::steady_clock::time_point requestMade);
    // Counts a stream the server ended before its answer was whole; whether the run of
    // them since the last whole answer says that it cuts every stream.
    bool countCut();

    // ---- What nghttp2 tells while it reads and writes ----
    struct Callbacks;
    // A framed request, by its stream's identifier.
    struct Stream {
        std::int32_t id = 0;
        // Null once its stream has closed, or once it expired before it was sent.
        std::shared_ptr<DataRequest> request;
        bool framedLate = false;  // after a stream with a later deadline
        bool closed = false;      // by nghttp2, which no longer holds the entry
        bool whole = false;       // the server ended its side (END_STREAM): the response came whole
    };
    Stream* stream(std::int32_t id);
    void receivedFrame(const nghttp2_frame_hd& frame);
    void receivedHeader(std::int32_t id, std::string_view name, std::string_view value);
    void receivedData(std::int32_t id, const std::uint8_t* data, std::size_t length);
    void streamClosed(std::int32_t id, std::uint32_t errorCode);
    // The closed stream's request, if it still held one; its entry is let go of once
    // those before it closed too.
    std::shared_ptr<DataRequest> release(Stream& stream);
    // Framed while the server's limit allowed it, then held back unsent by nghttp2 when
    // the server lowered it; nghttp2 drops it only when it next sends a request, which
    // may be never.
    bool heldBack(const Stream& stream) const;
    // A stream held back is cancelled and lets go of its request at once.
    std::shared_ptr<DataRequest> withdraw(Stream& stream);
    // The stream no longer counts against the server's limit.
    void freeSlot(Stream& stream);
    void endTooLarge(Stream& stream);
    // What arrived of a request's response before its stream ended: the response when
    // its status came, the body when `withBody`, and `error` unless it was answered.
    static DataResponse received(DataRequest& request, std::optional<Error> error, bool withBody);

    asio::io_context& context_;
    URL origin_;
    std::string authority_;
    TransferOwner* owner_;  // null once cancelled
    Setup setup_;
    State state_ = State::idle;
    bool retired_ = false;

    TlsStream tls_;
    std::shared_ptr<net::ConnectRace> race_;  // while its addresses are tried
    // While waiting, until the turn to connect; while connecting, the end of the attempt.
    asio::steady_timer attemptTimer_;
    nghttp2_session* session_ = nullptr;  // from the handshake until torn down

    // Requests not yet framed (the connection is not open yet, or has no stream free), in
    // the order of their deadlines.
    std::deque<std::shared_ptr<DataRequest>> waiting_;
    // Framed requests in the order of their streams, which is mostly that of their
    // deadlines: a request sent again after a refusal may be older than those framed
    // before it, and is marked so. Each stream's user data in nghttp2 is its entry here,
    // by which its frames find it: a deque keeps its entries in place while it grows at
    // the back and shrinks at the front. A closed stream's entry stays, empty, until
    // those before it close too.
    std::deque<Stream> streams_;
    std::uint32_t openStreams_ = 0;  // until nghttp2 closes them, reset ones included
    std::uint32_t framedLate_ = 0;   // open streams framed after one with a later deadline
    std::chrono::steady_clock::time_point latestFramedDeadline_{};
    // Requests whose stream closed while nghttp2 was reading; told after the read.
    std::vector<std::pair<std::shared_ptr<DataRequest>, DataResponse>> closed_;
    std::vector<std::shared_ptr<DataRequest>> refused_;
    RequestHeaderBlock headerBlock_;

    // Bytes framed but not yet taken by TLS; unchanged while a write waits.
    std::vector<std::uint8_t> output_;
    std::size_t written_ = 0;
    bool flushScheduled_ = false;
    bool writeWaiting_ = false;
    bool readWaiting_ = false;
    bool readWaitsForWrite_ = false;  // TLS must write before it can read on

    asio::steady_timer sweepTimer_;
    bool sweepArmed_ = false;
    std::chrono::steady_clock::time_point sweepAt_{};  // while armed

    std::uint64_t framesReceived_ = 0;
    std::chrono::steady_clock::time_point lastHeard_{};  // after the last read that held a frame
    // Streams whose whole response arrived, whatever its status: the server serves.
    std::uint64_t wholeAnswers_ = 0;
    // Streams the server ended before their answer was whole since the last whole
    // answer, and when the first of them ended.
    int cutsInARow_ = 0;
    std::chrono::steady_clock::time_point firstCut_{};
    bool awaitingPing_ = false;
    asio::steady_timer pingTimer_;
};

}  // namespace http::detail
