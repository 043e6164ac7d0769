/*
 * Tests the host process's start-up pieces. It checks command-line and VELMORA_OPTIONS parsing
 * with parseHostArguments and optionsOrigin, and how StopSignalWatch handles stop signals, in
 * death tests. It also checks reading a provider configuration from DNS proxy preferences, from
 * JSON or property-list files, and from the options file. File tests run in a fresh mkdtemp folder
 * under /tmp that TearDown removes whole. The helpers parse, configurationIn and refusalOf turn
 * each result into either a value or a recorded test failure.
 */
#include "Velmora/host/ExtensionHost.h"
#include "Velmora/shared/SharedIdentifiers.h"
#include "networkextension/DNSProxyManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <fstream>

namespace fs = std::filesystem;

namespace {

HostArguments parse(std::vector<const char*> words) {
    // The program name is put in front so the given words start at index 1, as in a real argv.
    // errorAt and given count indexes from there.
    words.insert(words.begin(), "Velmora");
    return parseHostArguments(static_cast<int>(words.size()), words.data());
}

// The configuration a file gives; a refusal fails the test.
ne::ProviderConfiguration configurationIn(const fs::path& file) {
    auto read = readConfigurationFile(file);
    // After a refusal, the reason is recorded and an empty configuration is returned, so the
    // caller's comparison fails as well.
    if (!read) ADD_FAILURE() << read.error().reason;
    return read ? *read : ne::ProviderConfiguration{};
}

// Why a file is refused; a file that reads fails the test.
std::string refusalOf(const fs::path& file) {
    auto read = readConfigurationFile(file);
    // This is the reverse of configurationIn: a file that reads is a failure, and the result is
    // then an empty string.
    if (read) ADD_FAILURE() << file << " was read";
    return read ? std::string() : read.error().reason;
}

class TemporaryFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brimvale-host-XXXXXX";
        // mkdtemp fills in the XXXXXX in place. root_ copies the name before pattern goes out of
        // scope.
        root_ = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

using HostConfiguration = TemporaryFolder;

}  // namespace

TEST(HostArgumentsTest, ListenAddressesAndBadInput) {
    // Each --resolve adds one override, so two of them give two. In the cases below, brackets are
    // stripped from an IPv6 listen address, and a bare address gets port 53. A port above 65535,
    // an unclosed bracket, an option with no value, and an unknown option each set error.
    auto full = parse({"--listen", "127.0.0.9:5300", "--resolve", "a:443:127.0.0.3", "--resolve", "b:80:127.0.0.4"});
    ASSERT_FALSE(full.error) << *full.error;
    EXPECT_EQ(full.listenAddress, "127.0.0.9");
    EXPECT_EQ(full.listenPort, 5300);
    EXPECT_EQ(full.resolveOverrides.size(), 2u);
    auto v6 = parse({"--listen", "[::1]:5301"});
    EXPECT_EQ(v6.listenAddress, "::1");
    EXPECT_EQ(v6.listenPort, 5301);
    EXPECT_EQ(parse({"--listen", "::1"}).listenPort, 53);
    for (auto bad : {std::vector<const char*>{"--listen", "127.0.0.1:99999"}, {"--listen", "[::1"}, {"--resolver"}, {"--bogus"}})
        EXPECT_TRUE(parse(bad).error);
}

namespace {

using namespace std::chrono_literals;

// The first stop signal is handed to a stop that never ends; a second ends the process.
[[noreturn]] void secondSignalWhileTheStopHangs() {
    // The stop signals are blocked before the watch exists and before any kill. The SIGTERM then
    // waits to be read by the watch and does not end the process.
    blockStopSignals();
    asio::io_context context;
    int stops = 0;
    StopSignalWatch watch(context, [&](int) { ++stops; });
    ::kill(::getpid(), SIGTERM);
    context.run_for(1s);  // returns once the signal is read
    // Exit code 2 means the first signal did not reach the handler exactly once. The death test
    // expects death by SIGINT, so every _Exit here counts as a failure.
    if (stops != 1) std::_Exit(2);
    ::kill(::getpid(), SIGINT);
    context.run_for(200ms);
    std::_Exit(3);
}

// No descriptor is left for the watch: a signal still ends the process.
[[noreturn]] void signalWithNoDescriptorForTheWatch() {
    blockStopSignals();
    asio::io_context context;
    // The loop's own descriptors and the watch's service exist, as in the host process,
    // where the listener made them.
    asio::posix::stream_descriptor unused(context);
    int lowestFree = 0;
    while (::fcntl(lowestFree, F_GETFD) >= 0) ++lowestFree;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    ::setrlimit(RLIMIT_NOFILE, &limit);
    // The handler exits with 2 if the watch still received the signal. Reaching _Exit(3) means
    // nothing ended the process; the test expects it to be killed by SIGTERM.
    StopSignalWatch watch(context, [](int) { std::_Exit(2); });
    ::kill(::getpid(), SIGTERM);
    context.run_for(200ms);
    std::_Exit(3);
}

}  // namespace

TEST(StopSignals, ALaterSignalOrOneThatCannotBeWatchedEndsTheProcessAtOnce) {
    // In the threadsafe style the child re-runs the test binary up to this test. Its signal mask
    // and asio state therefore start fresh.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(secondSignalWhileTheStopHangs(), testing::KilledBySignal(SIGINT), "");
    EXPECT_EXIT(signalWithNoDescriptorForTheWatch(), testing::KilledBySignal(SIGTERM), "");
}

TEST_F(HostConfiguration, StartsFromPreferencesOnlyWhenTheyEnableThisExtension) {
    const fs::path file = root_ / "System/DNSProxy.plist";
    // optionsFromPreferences returns a result holding an optional. A false inner value means there
    // is nothing to start with, and a missing file is not an error.
    EXPECT_FALSE(*optionsFromPreferences(file));  // no preferences yet

    // The fields are the description, enabled, the provider bundle identifier, and the vendor
    // configuration. Only an enabled set that names this extension gives options, and those equal
    // startOptions of the configuration.
    ne::DNSProxyPreferences preferences{"DNS", false, shared::extensionBundleIdentifier, ne::ProviderConfiguration{{"userName", "ios"}}};
    ASSERT_TRUE(ne::writeDNSProxyPreferences(file, preferences));
    EXPECT_FALSE(*optionsFromPreferences(file));  // disabled

    preferences.enabled = true;
    preferences.providerBundleIdentifier = "com.example.other";
    ASSERT_TRUE(ne::writeDNSProxyPreferences(file, preferences));
    EXPECT_FALSE(*optionsFromPreferences(file));  // names another extension

    preferences.providerBundleIdentifier = shared::extensionBundleIdentifier;
    ASSERT_TRUE(ne::writeDNSProxyPreferences(file, preferences));
    auto options = optionsFromPreferences(file);
    ASSERT_TRUE(options && *options);
    EXPECT_EQ(**options, startOptions({{"userName", "ios"}}));
    EXPECT_EQ(foundation::describe(**options), "{VendorData = {userName = ios; }; }");
}

TEST_F(HostConfiguration, ConfigurationFilesOfOtherThanTextAreRefusedByKey) {
    const fs::path json = root_ / "config.json";
    std::ofstream(json) << R"({"serverAddress": "dns.example", "userName": "ios"})";
    // JSON string values are taken as they are. A value of any other type, in JSON or in a
    // property list, is refused with the key named.
    EXPECT_EQ(configurationIn(json), (ne::ProviderConfiguration{{"serverAddress", "dns.example"}, {"userName", "ios"}}));

    std::ofstream(json) << R"({"userName": "ios", "serverAddress": 123})";
    EXPECT_EQ(refusalOf(json), json.string() + ": the value of \"serverAddress\" is not text");

    const fs::path plist = root_ / "config.plist";
    std::ofstream(plist) << "<plist><dict><key>region</key><string>syd-1</string>"
                            "<key>bypassDomains</key><array/></dict></plist>";
    EXPECT_EQ(refusalOf(plist), plist.string() + ": the value of \"bypassDomains\" is not text");
}

TEST_F(HostConfiguration, ConfigurationFilesThatBeginWithAByteOrderMarkAreReadByTheirContent) {
    // This is the UTF-8 byte order mark. Both readers must skip it, and the JSON reader also skips
    // the space after it.
    const std::string bom = "\xEF\xBB\xBF";
    const ne::ProviderConfiguration expected{{"region", "syd-1"}, {"userName", "ios"}};
    const fs::path plist = root_ / "config.plist";
    std::ofstream(plist) << bom << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>region</key><string>syd-1</string><key>userName</key><string>ios</string>"
                            "</dict></plist>\n";
    EXPECT_EQ(configurationIn(plist), expected);
    const fs::path json = root_ / "config.json";
    std::ofstream(json) << bom << R"( {"region": "syd-1", "userName": "ios"})";
    EXPECT_EQ(configurationIn(json), expected);
}

// Whatever a file holds, reading it builds no more than it may and ends with the reason.
TEST_F(HostConfiguration, BadConfigurationFilesAreRefusedWithTheReason) {
    auto write = [this](const std::string& name, const std::string& text) {
        std::ofstream(root_ / name) << text;
        return root_ / name;
    };
    auto syntax = write("syntax.json", "{\"userName\": \"ios\",\n \"region\": }");
    // The reason carries the file's path, then the parser's own message with its line and column.
    EXPECT_EQ(refusalOf(syntax), syntax.string() + ": JSON parse error at line 2, column 12: syntax error while "
                                                 "parsing value - unexpected '}'; expected '[', '{', or a literal");
    auto deepJson = write("deep.json", "{\"region\": " + std::string(1'000'000, '['));
    // A million open brackets are refused at the depth limit instead of being followed to the end.
    EXPECT_EQ(refusalOf(deepJson), deepJson.string() + ": JSON nested deeper than 512 levels");
    std::string keys = "{";
    for (int i = 0; i < 50'000; ++i) keys += "\"k" + std::to_string(i) + "\": \"v\", ";
    auto manyKeys = write("keys.json", keys + "\"last\": \"v\"}");
    // About 50,001 key and value pairs hit the element limit. Depth is not the issue here.
    EXPECT_EQ(refusalOf(manyKeys), manyKeys.string() + ": JSON with more than 100000 elements");
    auto array = write("array.json", "[" + std::string(1'000'000, '['));
    // A top-level array is refused as not an object, with no mention of its depth.
    EXPECT_EQ(refusalOf(array), array.string() + ": not a JSON object");

    std::string deep = "<plist>";
    for (int i = 0; i < 100'000; ++i) deep += "<array>";
    auto deepPlist = write("deep.plist", deep);
    // An unclosed stack of 100,000 arrays is refused for depth, not for being cut short.
    EXPECT_EQ(refusalOf(deepPlist), deepPlist.string() + ": nested deeper than 512 levels");
    auto arrayPlist = write("array.plist", "<plist><array/></plist>");
    EXPECT_EQ(refusalOf(arrayPlist), arrayPlist.string() + ": not a property-list dictionary");
}

// A VELMORA_ variable is said to come from the options file only when the file sets it.
TEST_F(HostConfiguration, TheOptionsFileSetsOnlyTheVariablesItAssigns) {
    const auto file = root_ / "velmora";
    // The file sets a variable with a plain assignment, with leading spaces, or after export. A
    // commented line does not count. A longer name that starts with the asked name, or a shorter
    // name that is a prefix of a set one, does not match either. A missing file sets nothing.
    std::ofstream(file) << "VELMORA_OPTIONS=\"--resolver 192.0.2.1\"\n  export VELMORA_EXPORTED=1\n#VELMORA_COMMENTED=1\n"
                           "VELMORA_OPTIONSX=1\n";
    EXPECT_TRUE(optionsFileSets("VELMORA_OPTIONS", file));
    EXPECT_TRUE(optionsFileSets("VELMORA_EXPORTED", file));
    EXPECT_FALSE(optionsFileSets("VELMORA_COMMENTED", file));
    EXPECT_FALSE(optionsFileSets("VELMORA_OPTION", file));
    EXPECT_FALSE(optionsFileSets("VELMORA_OPTIONS", root_ / "missing"));
}

// An option is blamed on VELMORA_OPTIONS only when it is among the variable's words,
// which a unit passes after its own (velmora@ADDRESS.service: --listen ADDRESS).
TEST(HostArgumentsTest, AnOptionComesFromVelmoraOptionsOnlyWhenItIsAmongItsWords) {
    const char* argv[] = {"velmora", "--listen", "bad:address", "--resolver", "192.0.2.1", "--user", "x"};
    // The bad listen value is reported at index 1, the --listen word.
    ASSERT_EQ(parseHostArguments(7, argv).errorAt, 1);
    ::setenv("VELMORA_OPTIONS", " --resolver  192.0.2.1 --user x", 1);
    // VELMORA_OPTIONS splits into the same four words the command line ends with, despite its
    // extra spaces. Index 5, the second --user, falls among them, while index 1 comes before them.
    EXPECT_EQ(optionsOrigin(7, argv, 1), "from the command line");
    EXPECT_EQ(optionsOrigin(7, argv, 5).rfind("from VELMORA_OPTIONS ", 0), 0u);
    ::setenv("VELMORA_OPTIONS", "--user y", 1);  // not the words the command line ends with
    EXPECT_EQ(optionsOrigin(7, argv, 5), "from the command line");
    ::unsetenv("VELMORA_OPTIONS");
    EXPECT_EQ(optionsOrigin(7, argv, 5), "from the command line");
    // The second --user wins: given records index 5, the later of the two.
    EXPECT_EQ(parse({"--user", "x", "--config", "c", "--user", "y"}).given.at("--user"), 5);
}
