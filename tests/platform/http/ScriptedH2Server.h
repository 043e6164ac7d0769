#pragma once
// An HTTP/2 server over TLS on loopback that does what a script tells it, for the tests
// of the HTTP/2 client: nghttp2's server side on a thread of its own. The script says how
// each connection behaves (its stream limit and the changes to it, a GOAWAY after so many
// streams, PINGs acknowledged or not, a close, every stream cut) and what becomes of each
// request (answered after a delay, in one piece or many, too large; never answered;
// headers and no body; reset; cut: reset after its headers or part of its body).
// Requests name themselves by their path, "/q/<number>"; an answer's body is the
// request's body, lengthened when the script asks for too large a one.
//
// The server keeps what it saw and did, each with the time it happened on the server's
// side: a frame counts as sent once the socket has taken it.

#include <nghttp2/nghttp2.h>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace h2script {

using Clock = std::chrono::steady_clock;
using Time = Clock::time_point;
using Ms = std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

// What becomes of one request that reached the server.
struct StreamPlan {
    // cut: the answer's headers and, of its `pieces` DATA frames, all but the last (none
    // when it has one), without END_STREAM; then RST_STREAM with `resetCode`.
    enum class Kind { answer, silent, headersOnly, informationalOnly, reset, cut };
    Kind kind = Kind::answer;
    Ms delay{0};  // from the request's arrival to the answer (or headers, or reset)
    int status = 200;
    int pieces = 1;       // DATA frames the body is sent in
    Ms betweenPieces{0};  // a wait between them, and before a cut's reset
    std::size_t extra = 0;  // octets added to the echoed body
    std::uint32_t resetCode = NGHTTP2_REFUSED_STREAM;
    bool bodyless = false;  // an answer of its status alone: its HEADERS frame ends the stream
};

// How one connection behaves, from its handshake on.
struct ConnectionPlan {
    std::uint32_t streamLimit = 100;
    std::vector<std::pair<Ms, std::uint32_t>> limitChanges;  // (after the handshake, new limit)
    int goawayAfterStreams = 0;                              // 0: never
    bool acksPings = true;
    int closeAfterStreams = 0;  // 0: never; else closes `closeDelay` after that many arrived
    Ms closeDelay{0};
    // Every stream is cut with this reset code, whatever its plan says (its delay and
    // pieces kept), as by a server or a proxy before it that gives up on every response.
    std::optional<std::uint32_t> cutsEveryStreamWith;
};

class Script {
public:
    virtual ~Script() = default;
    // Called on the server's thread: for the connection of this index (0 first), and for
    // the `attempt`-th arrival (0 first) of request `request`.
    virtual ConnectionPlan connection(int index) = 0;
    virtual StreamPlan stream(int request, int attempt) = 0;
};

// What the server saw of one request's arrival, and did with it.
struct SeenAttempt {
    int request = 0;
    int attempt = 0;
    int connection = 0;
    std::int32_t stream = 0;
    Time arrived{};
    StreamPlan plan;
    Bytes body{};                        // the request's
    std::optional<Time> headersSent{};   // the first HEADERS of the response
    std::optional<Time> answered{};      // the response's end, with the whole body
    std::optional<Time> reset{};         // the server's RST_STREAM
    std::optional<Time> closed{};        // the stream closed, by either side
    std::uint32_t closeCode = 0;
};

struct SeenConnection {
    Time accepted{};
    std::optional<Time> handshaken;
    std::optional<Time> goaway;
    std::optional<Time> closedByServer;
    std::optional<Time> closedByClient;
    std::optional<Time> pingWithheld;  // the first PING left unanswered
    std::vector<std::pair<Time, std::uint32_t>> limits;     // SETTINGS_MAX_CONCURRENT_STREAMS as sent
    std::vector<std::pair<Time, int>> openStreams;          // the count after each change
    std::vector<Time> refusals;                             // every RST_STREAM REFUSED_STREAM sent
};

struct Seen {
    std::vector<SeenConnection> connections;
    std::vector<SeenAttempt> attempts;
    // How late the server's thread ran a timer of its own, by when it was due: what the
    // server notes may be this late.
    std::vector<std::pair<Time, Clock::duration>> late;
};

// The certificate the server shows, for "doh.test", as a file the client may trust.
const std::string& certificatePath();
inline constexpr const char* serverName = "doh.test";

class ScriptedH2Server {
public:
    // Listens on 127.0.0.1, on a port of the system's choice.
    explicit ScriptedH2Server(Script& script);
    ~ScriptedH2Server();
    ScriptedH2Server(const ScriptedH2Server&) = delete;
    ScriptedH2Server& operator=(const ScriptedH2Server&) = delete;

    std::uint16_t port() const;
    // From now on nothing the script scheduled happens any more (answers, resets,
    // closes, limit changes); PINGs are still answered as the plans say.
    void quiesce();
    // Sends a PING on every connection set up and still open, and says whether each has
    // been acknowledged: once they are, the client has read all the server sent before.
    void ping();
    bool pingsAcknowledged() const;
    Seen seen() const;

    struct State;

private:
    void onServerThread(const std::function<void()>& work);

    std::shared_ptr<State> state_;
};

}  // namespace h2script
