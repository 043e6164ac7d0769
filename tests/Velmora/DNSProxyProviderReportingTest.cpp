// Recording connection reports from HTTPS exchanges, and the upload decision.

#include "Velmora/DNSProxyProvider.h"

#include "http/Session.h"
#include "log/Log.h"

#include <gtest/gtest.h>



namespace {

// Each test gets its own state directory, named by process id and set in the environment before
// the provider is made. The debug level lets the decision messages reach the sink.
class ReportCycleTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("report-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        setenv("BRIMVALE_STATE_DIR", dir_.c_str(), 1);
        oslog::setMinimumLevel(oslog::Level::debug);
        provider_ = std::make_shared<DNSProxyProvider>();
        provider_->setUserName("pupil");
        provider_->setMacAddress("aa:bb:cc:dd:ee:ff");
    }
    // Resets the wall-clock offset so that no later test starts with a shifted clock.
    void TearDown() override {
        ConnectionReport::setWallClockOffset(0);
        std::filesystem::remove_all(dir_);
    }

    // Queues n reports from empty exchanges, each with an upload of 30.
    void queueReports(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) provider_->recordConnectionReport(http::DataResponse{}, 30);
    }

    std::filesystem::path dir_;
    std::shared_ptr<DNSProxyProvider> provider_;
    oslog::MemorySink sink_;
};

}  // namespace

// A report is due at 300 s since the last one or at 100 queued reports. An empty queue or one that
// was never set up is never due, and the elapsed time is logged in every case.
TEST_F(ReportCycleTest, DecisionThresholds) {
    using Reports = std::optional<std::vector<ConnectionReport>>;
    struct Case {
        Reports reports;
        std::int64_t elapsed;
        bool send;
        const char* message;
    };
    // 150 reports at 400 s meet both thresholds and take the interval message; 99 at 299 s meet
    // neither.
    const Case cases[] = {
        {std::vector<ConnectionReport>(99), 299, false,
         "Neither time interval nor maximum connections reached, not reporting yet"},
        {std::vector<ConnectionReport>(1), 300, true, "Reporting time interval reached, reporting now"},
        {std::vector<ConnectionReport>(150), 400, true, "Reporting time interval reached, reporting now"},
        {std::vector<ConnectionReport>(100), 10, true, "Reporting connection limit reached, reporting now"},
        {std::vector<ConnectionReport>(), 100000, false, "Reporting collection is empty, not reporting"},
        {std::nullopt, 100000, false, "Reporting collection not initialised, not reporting!"},
    };
    for (const auto& c : cases) {
        sink_.clear();
        EXPECT_EQ(DNSProxyProvider::shouldSendReports(c.reports, c.elapsed), c.send) << c.message;
        EXPECT_TRUE(sink_.contains(c.message)) << c.message;
        EXPECT_TRUE(sink_.contains("Time since last report: " + std::to_string(c.elapsed) + " seconds"));
    }
}

TEST_F(ReportCycleTest, EveryExchangeLeavesOneReport) {
    http::HTTPURLResponse answer;
    answer.headerFields = {{"x-verdict-categoryid", "7"}, {"X-Verdict-Noise", "true"}};
    provider_->recordConnectionReport(http::DataResponse{"u", answer, http::Bytes(45), std::nullopt}, 33);
    provider_->recordConnectionReport(http::DataResponse{"u", std::nullopt, std::nullopt, http::Error{}}, 29);
    // The size is logged before each report is added, as Optional(n).
    EXPECT_TRUE(sink_.contains("Connection reports, current size: Optional(0)"));
    EXPECT_TRUE(sink_.contains("Connection reports, current size: Optional(1)"));

    const auto& reports = *provider_->connections();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].categoryId, "7");
    EXPECT_FALSE(reports[0].noise);  // header names are matched as written
    // The number passed in is kept as the report's upload.
    EXPECT_EQ(reports[1].upload, 29);

    // Without a queue, recording does not create one.
    provider_->setConnections(std::nullopt);
    provider_->recordConnectionReport(http::DataResponse{}, 1);
    EXPECT_FALSE(provider_->connections());
}

// An upload that is due waits while the region is missing, and the queue and the time of the last
// upload stay as they were.
TEST_F(ReportCycleTest, DueUploadWithoutRegionOrDeviceKeepsTheQueue) {
    queueReports(3);
    provider_->setLastReportSent(ConnectionReport::nowSeconds() - 301);
    const auto sent = provider_->lastReportSent();
    provider_->setDeviceId("device-1");
    provider_->reportIfDue();
    EXPECT_EQ(provider_->connections()->size(), 3u);
    EXPECT_EQ(provider_->lastReportSent(), sent);
    EXPECT_TRUE(sink_.contains("Reporting postponed, region or device identifier not configured"));

    // An empty queue leaves the time of the last upload alone.
    provider_->setRegion("eu");
    provider_->setDeviceId(std::nullopt);
    provider_->setConnections(std::vector<ConnectionReport>{});
    provider_->reportIfDue();
    EXPECT_EQ(provider_->lastReportSent(), sent);
}

// The due test does not follow the offset applied to ConnectionReport's wall clock in either
// direction.
TEST_F(ReportCycleTest, WallClockSetForwardOrBackMovesNoUpload) {
    // Three reports queued just after an upload: an hour set forward sends nothing early.
    queueReports(3);
    provider_->setLastReportSent(ConnectionReport::nowSeconds());
    ConnectionReport::setWallClockOffset(3600);
    provider_->reportIfDue();
    EXPECT_TRUE(sink_.contains("Neither time interval nor maximum connections reached, not reporting yet"));
    EXPECT_FALSE(sink_.contains("Reporting time interval reached, reporting now"));

    // Due since a second ago: an hour set back holds nothing back (here the missing
    // region postpones the upload, after the decision).
    ConnectionReport::setWallClockOffset(0);
    // 301 s ago with no offset is just past the 300 s interval, and setting the clock back an hour
    // afterwards still leaves the upload due.
    provider_->setLastReportSent(ConnectionReport::nowSeconds() - 301);
    ConnectionReport::setWallClockOffset(-3600);
    sink_.clear();
    provider_->reportIfDue();
    EXPECT_TRUE(sink_.contains("Reporting time interval reached, reporting now"));
}
