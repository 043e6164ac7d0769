/*
 * Converts connection reports to and from ordered JSON, encodes a batch for upload, and builds one
 * report from the outcome of an HTTPS exchange. Both JSON directions walk the same key list in
 * forEachField, so key names and order stay in step: an absent member is left out on output and
 * cleared on input. The shared wall-clock offset shifts nowSeconds, which also stamps the time of
 * each report as it is constructed.
 */
#include "ConnectionReport.h"

#include <atomic>
#include <chrono>

namespace {

// Seconds added to every nowSeconds read; atomic, so a setter and readers on different threads
// need no lock.
std::atomic<std::int64_t> wallClockOffset{0};

// Visits every field with its JSON key, in field order.
template <typename Report, typename Visit>
void forEachField(Report& r, Visit&& visit) {
    visit("agent", r.agent);
    visit("user", r.user);
    visit("hw", r.hw);
    visit("extensionConnection", r.extensionConnection);
    visit("reportingType", r.reportingType);
    visit("app_filtering_denied", r.app_filtering_denied);
    visit("categoryId", r.categoryId);
    visit("subCategoryId", r.subCategoryId);
    visit("verdict_application_rule", r.verdict_application_rule);
    visit("tag", r.tag);
    visit("noise", r.noise);
    visit("id", r.id);
    visit("upload", r.upload);
    visit("download", r.download);
    visit("packets", r.packets);
    visit("sourceIp", r.sourceIp);
    visit("destIp", r.destIp);
    visit("port", r.port);
    visit("httpHost", r.httpHost);
    visit("time", r.time);
    visit("protocol", r.prot);
    visit("final_connection_object", r.final_connection_object);
}

}  // namespace

std::int64_t ConnectionReport::nowSeconds() {
    using namespace std::chrono;
    // duration_cast truncates toward zero, so a moment 1.9 s past a whole second reads as that
    // second.
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + wallClockOffset;
}

void ConnectionReport::setWallClockOffset(std::int64_t seconds) { wallClockOffset = seconds; }

void to_json(nlohmann::ordered_json& json, const ConnectionReport& report) {
    json = nlohmann::ordered_json::object();
    forEachField(report, [&](const char* key, const auto& field) {
        // Absent members are skipped, so output holds only what is still set: a fresh report
        // writes port 53, while one whose port was reset writes no port key.
        if (field) json[key] = *field;
    });
}

void from_json(const nlohmann::ordered_json& json, ConnectionReport& report) {
    forEachField(report, [&](const char* key, auto& field) {
        auto member = json.find(key);
        // A missing or null key clears the field and overrides the struct's default: parsing {}
        // leaves port absent rather than 53.
        if (member == json.end() || member->is_null()) {
            field.reset();
        } else {
            // Reads the optional's value type; a JSON value of another kind, such as a number for
            // a string field, makes nlohmann throw.
            field = member->template get<typename std::decay_t<decltype(field)>::value_type>();
        }
    });
}

void to_json(nlohmann::ordered_json& json, const ConnectionReports& reports) {
    json = nlohmann::ordered_json::object();
    if (reports.items) json["items"] = *reports.items;
}

void from_json(const nlohmann::ordered_json& json, ConnectionReports& reports) {
    auto items = json.find("items");
    if (items == json.end() || items->is_null()) {
        reports.items.reset();
    } else {
        reports.items = items->get<std::vector<ConnectionReport>>();
    }
}

std::string encodeConnectionReports(const std::vector<ConnectionReport>& reports) {
    // Built by hand to match to_json of a ConnectionReports with items set: an empty vector gives
    // {"items":[]}, and each report is still dumped through its own to_json.
    std::string text = "{\"items\":[";
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i) text += ',';
        text += nlohmann::ordered_json(reports[i]).dump();
    }
    return text + "]}";
}

ConnectionReport makeConnectionReport(const std::string& version,
                                      const std::optional<std::string>& userName,
                                      const std::optional<std::string>& macAddress,
                                      const std::string& sourceIp,
                                      const ExchangeOutcome& outcome) {
    ConnectionReport report;
    report.agent = "ios-dns v" + version;
    report.user = userName;
    report.hw = macAddress;
    if (outcome.bodyBytes) report.download = outcome.bodyBytes;
    report.sourceIp = sourceIp;
    // The header lookup is absent when no response came, which leaves every verdict field absent;
    // download is likewise set only when a body came.
    if (outcome.header) {
        auto text = [&](const char* name, std::optional<std::string>& field) {
            if (auto value = outcome.header(name)) field = *value;
        };
        auto flag = [&](const char* name, std::optional<bool>& field) {
            // Only the exact text "true" gives true; "True" or "1" give false, and a missing
            // header leaves the field absent.
            if (auto value = outcome.header(name)) field = (*value == "true");
        };
        text("x-verdict-categoryid", report.categoryId);
        text("x-verdict-subcategoryid", report.subCategoryId);
        text("x-verdict-tagid", report.tag);
        flag("x-verdict-denied", report.app_filtering_denied);
        flag("x-verdict-noise", report.noise);
        text("x-verdict-denialid", report.verdict_application_rule);
        text("x-verdict-destinationip", report.destIp);
        text("x-verdict-destinationhost", report.httpHost);
        text("bv-tx-id", report.id);
    }
    report.upload = outcome.requestBytes;
    return report;
}
