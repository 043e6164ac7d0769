// Connection reports and their upload, on the main queue; a batch is encoded and
// posted on the provider's report encoder, a queue of its own, so that the main
// queue answers on while a large batch is encoded.

#include "Velmora/DNSProxyProvider.h"
#include "Velmora/ConfigurationValues.h"
#include "Velmora/HexDump.h"
#include "Velmora/InterfaceAddress.h"
#include "Velmora/Loggers.h"

#include "dispatch/Dispatch.h"

#include <chrono>
#include <ctime>

namespace {

// The regional statistics host is <prefix>.<region>.<domain>.
const char* const statisticsHostPrefix = "stats";
const char* const statisticsDomain = "brimvale.example";
constexpr std::chrono::milliseconds reportingCheckInterval{60000};
// Counted in whole seconds against the boot-clock time since the last send.
// scheduledReportingCheck looks only every 60 seconds, so a non-empty queue goes out on the first
// check at or after 300 seconds, which falls roughly 300 to 360 seconds after the previous send.
constexpr std::int64_t reportingTimeThreshold = 300;
// recordConnectionReport never calls reportIfDue, so reaching 100 reports only makes the next
// periodic check send the batch. Until then the queue keeps growing, bounded only by reportCap.
constexpr std::size_t reportingCountThreshold = 100;

// Renders the queue for the log as "Optional(n)" or "nil".
std::string describeCount(const std::optional<std::vector<ConnectionReport>>& reports) {
    return reports ? "Optional(" + std::to_string(reports->size()) + ")" : "nil";
}

// The library's debug description of a whole data response.
std::string describeResponse(const http::DataResponse& response) {
    // The method is written as POST without being read from the response, because only report
    // uploads come here.
    std::string text = "[Request]: POST " + response.url + "\n[Response]: ";
    text += response.response ? "[Status Code]: " + std::to_string(response.response->statusCode) + " " +
                                    response.response->headersDescription()
                              : "None";
    text += "\n[Data]: " + (response.data ? std::to_string(response.data->size()) + " bytes" : "None");
    text += "\n[Result]: " + std::string(response.isSuccess() ? "success" : "failure");
    return text;
}

}  // namespace

// Turns one finished exchange into a ConnectionReport and appends it to the queue. The header
// lookup refers to the response's own headers, so outcome must not be used after response is gone.
// Without an HTTP response, outcome.header stays empty, and without a body, bodyBytes keeps its
// default.
void DNSProxyProvider::recordConnectionReport(const http::DataResponse& response, std::int64_t requestBytes) {
    ExchangeOutcome outcome;
    if (response.response) {
        const auto& headers = *response.response;
        outcome.header = [&headers](std::string_view name) { return headers.headerField(name); };
    }
    if (response.data) outcome.bodyBytes = static_cast<std::int64_t>(response.data->size());
    outcome.requestBytes = requestBytes;
    auto report = makeConnectionReport(version_, userName_, macAddress_, localInterfaceAddress(), outcome);
    if (oslog::isEnabled(oslog::Level::debug))
        reportingLogger().debug("Connection reports, current size: %{public}s", describeCount(connections_));
    // An uninitialised queue (nullopt) takes nothing: the report is built and thrown away.
    if (!connections_) return;
    // Example: with a cap of 200, the 201st report arrives with 200 already held. The first 100
    // are erased and the new one is appended, leaving 101.
    if (connections_->size() >= reportCap) {
        // The oldest half goes at once, so that dropping costs little per report; the
        // count is logged once a second while reports are dropped.
        const std::size_t dropped = reportCap / 2;
        connections_->erase(connections_->begin(), connections_->begin() + static_cast<std::ptrdiff_t>(dropped));
        // A zero count means no log task is pending, so only the first drop in a quiet period
        // schedules one. Later drops within that second only add to the count. The task logs the
        // sum and resets it to zero, so the next drop schedules a fresh log.
        if (droppedReports_ == 0) {
            dispatch::DispatchQueue::main().asyncAfter(std::chrono::seconds(1), [weak = weak_from_this()] {
                auto self = weak.lock();
                if (!self) return;
                reportingLogger().error("Dropped the oldest %{public}d connection reports: %{public}d held already",
                                        self->droppedReports_, reportCap);
                self->droppedReports_ = 0;
            });
        }
        droppedReports_ += dropped;
    }
    connections_->push_back(std::move(report));
}

// Checks now and then re-arms itself every 60 seconds on the main queue. The weak capture ends the
// chain once the provider is released. Each call starts a chain of its own, so calling it twice
// doubles the checks.
void DNSProxyProvider::scheduledReportingCheck() {
    reportingLogger().debug("Scheduled reporting check");
    reportIfDue();
    dispatch::DispatchQueue::main().asyncAfter(reportingCheckInterval, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->scheduledReportingCheck();
    });
}

// CLOCK_BOOTTIME keeps counting while the device sleeps and ignores wall-clock changes, so elapsed
// report time includes suspended time.
DNSProxyProvider::BootClock::time_point DNSProxyProvider::BootClock::now() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

// Maps a stored send time, in ConnectionReport::nowSeconds units, onto the boot clock. Example:
// nowSeconds 1000 and seconds 880 give ago = 120 s, so the next check sees an elapsed time of
// about 120. A time in the future gives a negative ago, which keeps elapsed below the threshold
// until the clock catches up.
void DNSProxyProvider::setLastReportSent(std::int64_t seconds) {
    lastReportSent_ = seconds;
    const std::chrono::seconds ago(ConnectionReport::nowSeconds() - seconds);
    lastReportClock_ = BootClock::now() - ago;
}

void DNSProxyProvider::reportIfDue() {
    using namespace std::chrono;
    const auto elapsed = duration_cast<seconds>(BootClock::now() - lastReportClock_).count();
    if (!shouldSendReports(connections_, elapsed)) return;
    // The queue is kept and keeps filling, up to reportCap, until region and device identifier are
    // configured.
    if (!region_ || !isHostName(*region_) || !deviceId_ || deviceId_->empty()) {
        // The report address needs both, the region as host labels and the device
        // identifier as a path segment that is not empty; keep the queue for a later check.
        reportingLogger().error("Reporting postponed, region or device identifier not configured");
        return;
    }
    // The device identifier goes through urlPathSegment, so characters that are not allowed in a
    // path segment are escaped.
    const std::string url = std::string("https://") + statisticsHostPrefix + "." + *region_ + "." +
                            statisticsDomain + "/" + urlPathSegment(*deviceId_) + "/-/extension";
    auto batch = std::move(*connections_);
    // An empty vector, not nullopt, is put back: nullopt would make recordConnectionReport discard
    // every later report.
    connections_ = std::vector<ConnectionReport>{};
    sendConnectionReports(std::move(batch), url);
    // Both timestamps move when the batch is handed off, not when the upload succeeds.
    // handleReportResponse only logs, so a failed batch is not queued again.
    lastReportSent_ = ConnectionReport::nowSeconds();
    lastReportClock_ = BootClock::now();
}

// The checks run in order: missing queue, empty queue, elapsed time, count. An empty queue never
// sends, however long ago the last report went.
bool DNSProxyProvider::shouldSendReports(const std::optional<std::vector<ConnectionReport>>& reports,
                                         std::int64_t elapsedSeconds) {
    reportingLogger().debug("Time since last report: %{public}d seconds", elapsedSeconds);
    if (!reports) {
        reportingLogger().error("Reporting collection not initialised, not reporting!");
        return false;
    }
    if (reports->empty()) {
        reportingLogger().debug("Reporting collection is empty, not reporting");
        return false;
    }
    if (elapsedSeconds >= reportingTimeThreshold) {
        reportingLogger().info("Reporting time interval reached, reporting now");
        return true;
    }
    if (reports->size() >= reportingCountThreshold) {
        reportingLogger().info("Reporting connection limit reached, reporting now");
        return true;
    }
    reportingLogger().debug("Neither time interval nor maximum connections reached, not reporting yet");
    return false;
}

void DNSProxyProvider::sendConnectionReports(std::vector<ConnectionReport> reports, const std::string& url) {
    reportingLogger().info("Sending connection reports");
    std::weak_ptr<DNSProxyProvider> weak = weak_from_this();
    // Created on first use and reused for every later batch, so batches are encoded one after
    // another on the same queue.
    if (!reportEncoder_) reportEncoder_ = std::make_unique<dispatch::DispatchQueue>("com.brimvale.report-encoder");
    // The reports and the URL are moved or copied into the task. The weak pointer means a response
    // arriving after the provider is released is ignored.
    reportEncoder_->async([weak, reports = std::move(reports), url] {
        std::string encoded;
        try {
            encoded = encodeConnectionReports(reports);
        } catch (const nlohmann::json::exception&) {
            // Texts that are not valid UTF-8 cannot be encoded.
            reportingLogger().error("Reporting failed for an unknown reason");
            return;
        }
        reportingLogger().debug("Reports encoded : %{public}s", std::to_string(encoded.size()) + " bytes");
        // The byte-by-byte printable copy is built only when debug logging is on.
        if (oslog::isEnabled(oslog::Level::debug)) {
            std::string printable;
            for (unsigned char byte : encoded) printable += printableCharacter(byte);
            reportingLogger().debug("Reports decoded : %{public}s", printable);
        }
        http::Session::defaultSession()
            .upload(http::Bytes(encoded.begin(), encoded.end()), url, "POST", {{"Content-Type", "application/json"}})
            ->responseData([weak](const http::DataResponse& response) {
                if (auto self = weak.lock()) self->handleReportResponse(response);
            });
    });
}

void DNSProxyProvider::handleReportResponse(const http::DataResponse& response) {
    reportingLogger().debug("Response headers: %{public}s",
                            response.response ? response.response->headersDescription() : "nil");
    if (response.isSuccess()) {
        reportingLogger().debug("Reported successfully: %{public}s", describeResponse(response));
    } else {
        // Without an HTTP response, for example when the connection failed, constUnknownResponse
        // stands in for the status.
        const long status = response.response ? response.response->statusCode : constUnknownResponse();
        reportingLogger().error("Reporting failed: (%{public}d), error: (%{public}s)", status,
                                response.error->localizedDescription);
    }
}
