#include "http/Http2ScheduleCheck.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

namespace h2script {

namespace {

using Code = http::Error::Code;

// Where the judge is lenient it reads what it saw in the client's favour: a window
// narrowed by kWire at both ends, widened by how late either side's thread ran.
constexpr Ms kLookBack{100};
// A connection whose server cuts its streams is left once this many in a row, or two
// this far apart, ended cut with no whole answer between them.
constexpr int kCutsInARow = 4;
constexpr Ms kCutSpell{500};
class Judge {
public:
    explicit Judge(const ScheduleRun& run) : run_(run), attemptsOf_(run.requests.size()) {
        origin_ = run.requests.empty() ? Time{} : run.requests.front().made;
        for (const auto& attempt : run.seen.attempts)
            if (attempt.request >= 0 && static_cast<std::size_t>(attempt.request) < attemptsOf_.size())
                attemptsOf_[attempt.request].push_back(&attempt);  // in the order they arrived
    }

    std::vector<std::string> verdict() {
        for (std::size_t i = 0; i < run_.requests.size(); ++i) {
            if (!checkEnding(i)) continue;
            checkOutcome(i);
        }
        findRetirable();
        checkConnections();
        checkLeftOnceStopped();
        checkLeftOnceCut();
        checkBackOff();
        checkNoNeedlessWait();
        if (run_.requestsStillHeld > 0)
            broke(std::to_string(run_.requestsStillHeld) + " requests were still held after they all ended");
        if (run_.idleMeansNoTask && run_.tasksWhenIdle > 0)
            broke(std::to_string(run_.tasksWhenIdle) + " tasks ran on the client's loop once every request had ended");
        return std::move(broken_);
    }

private:
    static bool within(std::optional<Time> t, Time from, Time to) { return t && *t >= from && *t <= to; }
    static bool oversized(const SeenAttempt& attempt) { return attempt.body.size() + attempt.plan.extra > 65535; }
    const std::vector<SeenConnection>& connections() const { return run_.seen.connections; }
    Time deadline(const ClientRequest& request) const { return request.madeAfter + run_.timeout; }
    Time deadline(int request) const { return deadline(run_.requests[request]); }
    std::string at(Time t) const { return "+" + ms(t - origin_); }
    static std::string ms(Clock::duration d) {
        return std::to_string(std::chrono::duration_cast<Ms>(d).count()) + " ms";
    }
    void broke(std::string what) { broken_.push_back(std::move(what)); }
    std::string name(std::size_t i) const { return "request " + std::to_string(i); }

    // Ended once, neither before its deadline by a time-out nor late.
    bool checkEnding(std::size_t i) {
        const ClientRequest& request = run_.requests[i];
        if (request.completions != 1 || !request.ended || !request.response) {
            broke(name(i) + " completed " + std::to_string(request.completions) + " times");
            return false;
        }
        const Time due = deadline(request);
        if (*request.ended > due) {
            // A long task may run between two timers due together: the loop's lateness is
            // the most any of the test's timers met from the deadline on.
            auto loopLate = lateWithin(run_.loopLate, due, *request.ended);
            if (request.deadlineRan) loopLate = std::max(loopLate, *request.deadlineRan - due);
            if (*request.ended - due > kLateSlack + loopLate)
                broke(name(i) + " ended " + ms(*request.ended - due) + " past its deadline " + at(due) +
                      " (the loop ran " + ms(loopLate) + " late)");
        }
        const auto& error = request.response->error;
        if (error && error->code == Code::timedOut && *request.ended < request.made + run_.timeout)
            broke(name(i) + " timed out " + ms(request.made + run_.timeout - *request.ended) + " early");
        return true;
    }

    // Whether the server's whole answer on `attempt` reached the client before the
    // request's deadline, the connection still up.
    bool answeredInTime(std::size_t i, const SeenAttempt& attempt) const {
        if (attempt.plan.kind != StreamPlan::Kind::answer || !attempt.answered) return false;
        const Time sent = *attempt.answered;
        const auto& connection = connections()[attempt.connection];
        const bool cut = (connection.closedByClient && *connection.closedByClient < sent + kWire) ||
                         (connection.closedByServer && *connection.closedByServer < sent + kWire);
        const Time due = deadline(run_.requests[i]);
        return !cut && sent + kWire + bothLateWithin(sent, due) <= due;
    }

    // The server's answer, or an error that says why there is none.
    void checkOutcome(std::size_t i) {
        const SeenAttempt* last = attemptsOf_[i].empty() ? nullptr : attemptsOf_[i].back();
        if (run_.requests[i].response->error)
            checkFailure(i, last);
        else
            checkAnswer(i, last);
    }

    void checkAnswer(std::size_t i, const SeenAttempt* last) {
        const http::DataResponse& response = *run_.requests[i].response;
        if (!last || last->plan.kind != StreamPlan::Kind::answer || !last->answered || oversized(*last)) {
            broke(name(i) + " was answered though the server sent it no whole answer");
            return;
        }
        if (!response.response || response.response->statusCode != last->plan.status)
            broke(name(i) + " got another status than the server's " + std::to_string(last->plan.status));
        if (response.data.value_or(Bytes{}) != (last->plan.bodyless ? Bytes{} : last->body))
            broke(name(i) + " got a body that is not its answer's");
    }

    void checkFailure(std::size_t i, const SeenAttempt* last) {
        const ClientRequest& request = run_.requests[i];
        const http::DataResponse& response = *request.response;
        const Code code = response.error->code;
        if (last && answeredInTime(i, *last)) {
            if (oversized(*last) ? code != Code::dataLengthExceedsMaximum : true)
                broke(name(i) + " failed (" + response.error->localizedDescription + ") though the server answered it at " +
                      at(*last->answered) + ", before its deadline " + at(deadline(request)));
            return;
        }
        switch (code) {
        case Code::timedOut: return;
        case Code::networkConnectionLost:
            if (!lossExplained(i)) broke(name(i) + " lost its connection though the server did nothing to it");
            return;
        case Code::dataLengthExceedsMaximum:
            if (!last || !oversized(*last) || !last->headersSent) broke(name(i) + " was too large though no answer was");
            return;
        default: broke(name(i) + " failed with \"" + response.error->localizedDescription + "\"");
        }
    }

    // A connection lost is explained by what the server did during the request's life:
    // its stream reset, a connection closed or given up for an unanswered PING, or two
    // refusals (a stream refused goes again once; a GOAWAY refuses the streams beyond it).
    bool lossExplained(std::size_t i) const {
        const ClientRequest& request = run_.requests[i];
        // What the server did just before the request was made may not have been read by
        // the client yet, the more so when its loop ran late; the server notes a frame
        // once the socket has taken it, which may be after the client read it.
        const Time from = request.made - kWire - lateWithin(run_.loopLate, request.made - kLookBack, request.made);
        const Time to = *request.ended + kWire + lateWithin(run_.seen.late, *request.ended - kLookBack, *request.ended);
        int refusals = 0;
        if (std::ranges::any_of(attemptsOf_[i], [](const SeenAttempt* attempt) { return endedByServer(*attempt); }))
            return true;
        for (const auto& connection : connections()) {
            if (within(connection.closedByServer, from, to)) return true;
            if (connection.pingWithheld && *connection.pingWithheld <= to &&
                (!connection.closedByClient || *connection.closedByClient >= from))
                return true;
            refusals += within(connection.goaway, from, to);
            refusals += static_cast<int>(std::count_if(connection.refusals.begin(), connection.refusals.end(),
                                                       [&](Time t) { return t >= from && t <= to; }));
        }
        return refusals >= 2;
    }

    // The server reset the stream before its answer was whole, and did not refuse it.
    static bool endedByServer(const SeenAttempt& attempt) {
        const auto kind = attempt.plan.kind;
        const bool refused = attempt.plan.resetCode == NGHTTP2_REFUSED_STREAM;
        return attempt.reset && (kind == StreamPlan::Kind::cut || (kind == StreamPlan::Kind::reset && !refused));
    }

    // When the client leaves connection `c` because its server cuts the streams: at the
    // end of the kCutsInARow-th stream in a row that the server ended before its answer
    // was whole, or of the second such stream kCutSpell or more after the first, with no
    // stream wholly answered between them. The order is the one in which the client ended
    // the requests whose last attempt reached `c`; the spell, which the client times as
    // it reads the resets, is read kLookBack in its favour when `lenient`, else against.
    std::optional<Time> leftForCuts(std::size_t c, bool lenient) const {
        std::vector<std::pair<Time, bool>> ends;  // and whether cut, else answered
        for (std::size_t i = 0; i < run_.requests.size(); ++i) {
            const ClientRequest& request = run_.requests[i];
            if (attemptsOf_[i].empty() || !request.response || !request.ended) continue;
            const SeenAttempt& last = *attemptsOf_[i].back();
            if (last.connection != static_cast<int>(c)) continue;
            const auto& error = request.response->error;
            if (!error)
                ends.emplace_back(*request.ended, false);
            else if (error->code == Code::networkConnectionLost && endedByServer(last))
                ends.emplace_back(*request.ended, true);
        }
        std::ranges::sort(ends);
        const Clock::duration spell = lenient ? kCutSpell - kLookBack : kCutSpell + kLookBack;
        int row = 0;
        Time first{};
        for (const auto& [t, cut] : ends) {
            if (!cut) {
                row = 0;
                continue;
            }
            if (row++ == 0) first = t;
            if (row >= kCutsInARow || (row >= 2 && t - first >= spell)) return t;
        }
        return std::nullopt;
    }

    // When the client may first retire each connection: at the deadline of a stream that
    // waited its whole time-out on it with no answer on that connection since the request
    // was made, or once the server cut its streams.
    void findRetirable() {
        retirable_.assign(connections().size(), std::nullopt);
        for (std::size_t c = 0; c < connections().size(); ++c) retirable_[c] = leftForCuts(c, true);
        for (std::size_t i = 0; i < run_.requests.size(); ++i) {
            const auto& response = run_.requests[i].response;
            if (!response || !response->error || response->error->code != Code::timedOut) continue;
            const auto connection = heldOn(i);
            if (!connection) continue;
            // An answer the server sent before the request was made may be noted after it,
            // as late as the server's thread ran then.
            const Time made = run_.requests[i].madeAfter, due = deadline(i);
            const auto serverLate = lateWithin(run_.seen.late, made - kLookBack, made + kLookBack);
            if (answeredOn(*connection, made + kWire + serverLate, due)) continue;
            auto& earliest = retirable_[*connection];
            if (!earliest || due < *earliest) earliest = due;
        }
    }

    // The connection on which request `i` may have waited its whole time-out as a stream:
    // the one all its attempts reached, the last not reset; or, for one that reached the
    // server nowhere, the one it came to while that connection's stream limit was
    // lowered, which holds a stream framed before it unsent.
    std::optional<std::size_t> heldOn(std::size_t i) const {
        const auto& attempts = attemptsOf_[i];
        if (attempts.empty()) return heldUnsentOn(i);
        const SeenAttempt& last = *attempts.back();
        if (last.reset || std::ranges::any_of(attempts, [&](const SeenAttempt* a) { return a->connection != last.connection; }))
            return std::nullopt;
        return static_cast<std::size_t>(last.connection);
    }

    std::optional<std::size_t> heldUnsentOn(std::size_t i) const {
        const Time made = run_.requests[i].made, due = deadline(i);
        // The connection it came to: the last set up before it was made, unless that one
        // had ended by then, else the next; none when yet another came before its deadline,
        // to which it may have moved.
        std::optional<std::size_t> came;
        std::size_t next = 0;
        for (; next < connections().size() && connections()[next].accepted <= made; ++next) came = next;
        if (came && endedBy(connections()[*came], made)) came.reset();
        if (!came) {
            if (next == connections().size() || connections()[next].accepted > due) return std::nullopt;
            came = next++;
        }
        if (next < connections().size() && connections()[next].accepted <= due) return std::nullopt;
        const SeenConnection& connection = connections()[*came];
        std::uint32_t before = std::numeric_limits<std::uint32_t>::max();  // until the server's first SETTINGS
        for (const auto& [t, limit] : connection.limits) {
            if (limit < before && t >= made - kLookBack && t <= due) return came;
            before = limit;
        }
        return std::nullopt;
    }

    static bool endedBy(const SeenConnection& connection, Time t) {
        return std::ranges::any_of(std::array{connection.goaway, connection.closedByServer, connection.closedByClient},
                                   [t](const std::optional<Time>& end) { return end && *end <= t; });
    }

    // Whether the server wholly answered a stream of `connection` from `from` on, in time
    // for the client to count it by `by`: before the answer's own deadline, and read by
    // then however late either side's thread ran.
    bool answeredOn(int connection, Time from, Time by) const {
        return std::ranges::any_of(run_.seen.attempts, [&](const SeenAttempt& attempt) {
            if (attempt.connection != connection || attempt.plan.kind != StreamPlan::Kind::answer ||
                oversized(attempt) || !attempt.answered || *attempt.answered < from)
                return false;
            const Time sent = *attempt.answered;
            return sent + kWire <= deadline(attempt.request) && sent + kWire + bothLateWithin(sent, by) <= by;
        });
    }

    // Why the client may have left a connection, at the earliest.
    std::optional<Time> leftFor(std::size_t c) const {
        const SeenConnection& connection = connections()[c];
        std::optional<Time> cause;
        for (const auto& t : {connection.goaway, connection.closedByServer, connection.pingWithheld, retirable_[c]})
            if (t && (!cause || *t < *cause)) cause = t;
        if (!connection.handshaken || *connection.handshaken > connection.accepted + run_.timeout - kWire)
            cause = connection.accepted;  // not set up within a time-out
        return cause;
    }

    // A connection is left only for a cause, and only one is opened for each left.
    void checkConnections() {
        if (run_.connectionsOpened != connections().size())
            broke("the client opened " + std::to_string(run_.connectionsOpened) + " connections, the server saw " +
                  std::to_string(connections().size()));
        for (std::size_t c = 0; c + 1 < connections().size(); ++c) {
            const Time next = connections()[c + 1].accepted;
            const auto cause = leftFor(c);
            if (!cause || *cause > next + kWire)
                broke("connection " + std::to_string(c) + " was left for another at " + at(next) +
                      " though it served on and the server neither ended it nor left a PING unanswered");
        }
    }

    // A connection that stopped serving is left: once a stream has waited its whole
    // time-out on it (its request came to it first) with no whole answer the client may
    // have read since the request came, no request made after that deadline goes to it.
    // Only a whole answer counts, not a status nor a response cut by a reset.
    void checkLeftOnceStopped() {
        for (std::size_t i = 0; i < run_.requests.size(); ++i) {
            const auto& response = run_.requests[i].response;
            if (!response || !response->error || response->error->code != Code::timedOut || attemptsOf_[i].empty())
                continue;
            const auto connection = heldOn(i);
            const Time made = run_.requests[i].made, due = deadline(i);
            if (!connection || made < connections()[*connection].accepted) continue;
            const Time from = made - kLookBack - bothLateWithin(made - kLookBack, made);
            const Time by = due + kLateSlack + bothLateWithin(due, due + kLookBack);
            if (sentWholeAnswerOn(static_cast<int>(*connection), from, by)) continue;
            for (const SeenAttempt& attempt : run_.seen.attempts) {
                if (attempt.connection != static_cast<int>(*connection) || run_.requests[attempt.request].made <= by)
                    continue;
                broke("connection " + std::to_string(*connection) + " took " + name(attempt.request) + " though " +
                      name(i) + " waited its whole time-out there, to " + at(due) + ", with no whole answer since");
                return;
            }
        }
    }

    // A connection whose server cuts its streams is left (leftForCuts): no request made
    // after that goes to it.
    void checkLeftOnceCut() {
        for (std::size_t c = 0; c < connections().size(); ++c) {
            const auto left = leftForCuts(c, false);
            if (!left) continue;
            for (const SeenAttempt& attempt : run_.seen.attempts) {
                if (attempt.connection != static_cast<int>(c) || run_.requests[attempt.request].made <= *left) continue;
                broke("connection " + std::to_string(c) + " took " + name(attempt.request) + " though the server had cut " +
                      "its streams in a row up to " + at(*left) + ", with no whole answer between them");
                break;
            }
        }
    }

    bool sentWholeAnswerOn(int connection, Time from, Time to) const {
        return std::ranges::any_of(run_.seen.attempts, [&](const SeenAttempt& attempt) {
            return attempt.connection == connection && attempt.plan.kind == StreamPlan::Kind::answer &&
                   !oversized(attempt) && within(attempt.answered, from, to);
        });
    }

    // After a connection that got no answer, the next waits 50 ms, twice as long after
    // each further one up to 3.2 s; any answer ends the waits.
    void checkBackOff() {
        std::vector<Time> answers;
        for (const auto& attempt : run_.seen.attempts)
            if (attempt.answered) answers.push_back(*attempt.answered);
        std::ranges::sort(answers);
        for (std::size_t c = 1; c < connections().size(); ++c) {
            const Time accepted = connections()[c].accepted;
            const auto after = std::ranges::upper_bound(answers, accepted);
            const std::optional<Time> lastAnswer = after == answers.begin() ? std::nullopt : std::optional(*(after - 1));
            int unanswered = 0;  // connections opened since the last answer
            for (std::size_t before = 0; before < c; ++before)
                unanswered += !lastAnswer || connections()[before].accepted > *lastAnswer;
            if (unanswered == 0) continue;
            const Clock::duration wait = std::min<Clock::duration>(Ms(50) * (1 << std::min(unanswered - 1, 6)), Ms(3200));
            const Time before = connections()[c - 1].accepted;
            const auto waited = accepted - before;
            if (waited + kWire + lateWithin(run_.seen.late, before - wait, before) < wait)
                broke("connection " + std::to_string(c) + " came " + ms(waited) + " after the one before, after " +
                      std::to_string(unanswered) + " unanswered; its wait is " + ms(wait));
        }
    }

    // Whether the connection the client uses at `t` has a stream free that the client
    // knows of.
    bool streamFree(Time t) const {
        std::optional<std::size_t> current;
        for (std::size_t c = 0; c < connections().size(); ++c)
            if (connections()[c].accepted <= t) current = c;
        return current && inService(*current, t) && hasStreamFree(connections()[*current], t);
    }

    // Set up, and neither ended nor left by then.
    bool inService(std::size_t c, Time t) const {
        const SeenConnection& connection = connections()[c];
        if (!connection.handshaken || t < *connection.handshaken + kWire) return false;
        return !endedBy(connection, t) && !(retirable_[c] && t >= *retirable_[c]);
    }

    static bool hasStreamFree(const SeenConnection& connection, Time t) {
        int open = 0;
        for (const auto& [when, count] : connection.openStreams)
            if (when <= t) open = count;
        // The limit in force, and one lowered just now that the client may not know yet.
        std::optional<std::uint32_t> limit, earlierLimit;
        for (const auto& [when, value] : connection.limits) {
            if (when <= t) limit = value;
            if (when <= t - kWire) earlierLimit = value;
        }
        if (!limit || !earlierLimit) return false;
        return open < static_cast<int>(std::min(*limit, *earlierLimit));
    }

    // The longest a thread was held up at some time within [from, to]: a timer due at
    // `due` that ran `late` says it was from `due` to `due + late`. What the thread did
    // or noted then may be that late.
    static Clock::duration lateWithin(const std::vector<std::pair<Time, Clock::duration>>& lateness, Time from, Time to) {
        Clock::duration most{};
        for (const auto& [due, late] : lateness)
            if (due <= to + kWire && due + late >= from) most = std::max(most, late);
        return most;
    }
    Clock::duration bothLateWithin(Time from, Time to) const {
        return lateWithin(run_.loopLate, from, to) + lateWithin(run_.seen.late, from, to);
    }

    // No request waits unsent while the client's connection has a stream free for it.
    void checkNoNeedlessWait() {
        for (std::size_t i = 0; i < run_.requests.size(); ++i) {
            const ClientRequest& request = run_.requests[i];
            if (!request.ended) continue;
            std::vector<std::pair<Time, Time>> unsent;
            std::optional<Time> since = request.madeAfter;
            for (const SeenAttempt* attempt : attemptsOf_[i]) {
                if (since) unsent.emplace_back(*since, attempt->arrived);
                since = attempt->closeCode == NGHTTP2_REFUSED_STREAM ? attempt->closed : std::nullopt;
            }
            if (since) unsent.emplace_back(*since, *request.ended);
            for (const auto& [from, to] : unsent) {
                Clock::duration run{};
                for (Time t = from; t < to; t += Ms(1)) {
                    run = streamFree(t) ? run + Ms(1) : Clock::duration{};
                    if (run >= kIdleStreamSlack && run >= kIdleStreamSlack + bothLateWithin(t - run, to)) {
                        broke(name(i) + " waited unsent from " + at(from) + " though a stream was free from " +
                              at(t - run));
                        return;
                    }
                }
            }
        }
    }

    const ScheduleRun& run_;
    Time origin_;
    std::vector<std::vector<const SeenAttempt*>> attemptsOf_;
    std::vector<std::optional<Time>> retirable_;
    std::vector<std::string> broken_;
};

}  // namespace

std::vector<std::string> brokenRules(const ScheduleRun& run) { return Judge(run).verdict(); }

}  // namespace h2script
