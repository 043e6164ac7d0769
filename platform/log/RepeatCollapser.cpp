/*
 * Passes records through while collapsing consecutive identical ones per subsystem and category:
 * duplicates that arrive within `window` of the record last shown are only counted. The count goes
 * out as a "last message repeated" record when the key gets a different record, when a record for
 * another key arrives once the window has passed, or on flush.
 */
#include "log/Log.h"

namespace oslog {

Record RepeatCollapser::summary(Last& last) {
    Record counted = last.record;
    counted.message = "last message repeated " + std::to_string(last.repeats) + (last.repeats == 1 ? " time" : " times");
    last.repeats = 0;
    return counted;
}

std::vector<Record> RepeatCollapser::pass(const Record& record, Clock::time_point now) {
    std::vector<Record> out;
    auto key = std::make_pair(record.subsystem, record.category);
    for (auto& [other, last] : last_)
        if (last.repeats > 0 && other != key && now - last.shown >= window) out.push_back(summary(last));
    auto found = last_.find(key);
    if (found != last_.end()) {
        Last& last = found->second;
        // The window runs from when the record was last shown, not from its latest repeat. With a
        // 30 s window, a record shown at 0 and repeated at 10 s and 35 s yields "repeated 1 time"
        // and then the record again at 35 s.
        if (last.record == record && now - last.shown < window) {
            ++last.repeats;
            return out;
        }
        if (last.repeats > 0) out.push_back(summary(last));
        last = {record, now, 0};
    } else {
        last_.emplace(std::move(key), Last{record, now, 0});
    }
    out.push_back(record);
    return out;
}

std::vector<Record> RepeatCollapser::flush() {
    std::vector<Record> out;
    for (auto& [key, last] : last_)
        if (last.repeats > 0) out.push_back(summary(last));
    return out;
}

}  // namespace oslog
