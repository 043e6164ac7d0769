#pragma once
// The HTTP/2 client's rules, judged after a run against the scripted server from what
// both sides saw: the client's requests with the times they were made and ended, and
// the server's record of its connections and streams. Nothing is taken from the
// client's own counters but the connections it says it opened.

#include "http/ScriptedH2Server.h"
#include "http/Session.h"

#include <optional>
#include <string>
#include <vector>

namespace h2script {

// A request ends at most this long after its deadline, beyond how late the event loop
// ran a timer of its own set for that deadline.
inline constexpr Ms kLateSlack{25};
// What the server did this long before a moment reached the client by then.
inline constexpr Ms kWire{10};
// A request left unsent while the client's connection had a stream free for this long,
// beyond how late the loop ran meanwhile, waited for nothing.
inline constexpr Ms kIdleStreamSlack{50};

struct ClientRequest {
    Time made{};       // just before it was made
    Time madeAfter{};  // just after: its deadline is at most this plus the time-out
    Bytes body;
    std::optional<Time> ended;
    int completions = 0;
    std::optional<http::DataResponse> response;
    std::optional<Time> deadlineRan;  // when the loop ran the test's own timer for the deadline
};

struct ScheduleRun {
    Ms timeout{};
    std::vector<ClientRequest> requests;
    Seen seen;
    std::size_t connectionsOpened = 0;
    // Once every request had ended: main-loop tasks run in a time-out's time, and
    // whether none was due (no PING was left unanswered, whose wait may still end).
    std::size_t tasksWhenIdle = 0;
    bool idleMeansNoTask = true;
    std::size_t requestsStillHeld = 0;
    // How late the loop ran a timer of the test's, by when it was due.
    std::vector<std::pair<Time, Clock::duration>> loopLate;
};

// Every rule the run broke, in words; none when it kept them all.
std::vector<std::string> brokenRules(const ScheduleRun& run);

}  // namespace h2script
