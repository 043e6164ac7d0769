#include "foundation/Bundle.h"
#include "foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace foundation;

namespace {

class TemporaryStateDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/brimvale-state-XXXXXX";
        root_ = mkdtemp(pattern);
        setenv("BRIMVALE_STATE_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BRIMVALE_STATE_DIR");
        fs::remove_all(root_);
    }
    fs::path root_;
};

using SettingsStore = TemporaryStateDirectory;

}  // namespace

TEST_F(SettingsStore, TwoStoresOfOneSuiteSeeEachOthersWritesThroughTheFile) {
    UserDefaults writer("group.test");
    UserDefaults reader("group.test");
    EXPECT_EQ(writer.path(), root_ / "AppGroups/group.test.plist");
    EXPECT_FALSE(reader.object("serverAddress"));

    ASSERT_TRUE(writer.set("serverAddress", "dns.example"));
    ASSERT_TRUE(writer.set("enabled", true));
    ASSERT_TRUE(writer.set("config", Dictionary{{"a", "1"}, {"b", Value(Dictionary{})}}));
    EXPECT_EQ(reader.string("serverAddress"), "dns.example");
    EXPECT_TRUE(reader.boolean("enabled"));
    EXPECT_EQ(reader.dictionary("config")->size(), 2u);
    EXPECT_FALSE(reader.string("config"));  // a dictionary is no text
    EXPECT_FALSE(reader.dictionary("serverAddress"));

    ASSERT_TRUE(writer.set("serverAddress", ""));
    EXPECT_EQ(reader.string("serverAddress"), "");  // an empty text is still present
    ASSERT_TRUE(reader.remove("serverAddress"));
    EXPECT_FALSE(writer.object("serverAddress"));
    EXPECT_TRUE(writer.boolean("enabled"));
    EXPECT_TRUE(reader.remove("never-set"));
}

// The other writer is this test run again in a process of its own: a fork of this one,
// which has threads, may copy a lock another thread holds (the allocator's), and hang.
TEST_F(SettingsStore, ConcurrentWritersInTwoProcessesLoseNoKey) {
    constexpr int kKeys = 40;
    const char* otherState = std::getenv("BRIMVALE_TEST_OTHER_WRITER_STATE");
    if (otherState) {
        fs::remove_all(root_);
        setenv("BRIMVALE_STATE_DIR", otherState, 1);
    }
    UserDefaults store("group.race");
    const std::string side = otherState ? "child" : "parent";
    pid_t child = -1;
    if (!otherState) {
        const std::string self = fs::read_symlink("/proc/self/exe");
        const std::string filter = "--gtest_filter=SettingsStore.ConcurrentWritersInTwoProcessesLoseNoKey";
        char* arguments[] = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
        setenv("BRIMVALE_TEST_OTHER_WRITER_STATE", root_.c_str(), 1);
        const int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ);
        unsetenv("BRIMVALE_TEST_OTHER_WRITER_STATE");
        ASSERT_EQ(spawned, 0);
        // Both write at once: the other has started once its first key is in.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!store.object("child0") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < kKeys; ++i) EXPECT_TRUE(store.set(side + std::to_string(i), i)) << side << i;
    if (otherState) _exit(::testing::Test::HasFailure() ? 1 : 0);  // the state folder is the first run's
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0) << "the other writer failed";
    EXPECT_EQ(store.dictionaryRepresentation().size(), 2u * kKeys);
    EXPECT_EQ(store.string("child39"), "39");
    for (const auto& entry : fs::directory_iterator(root_ / "AppGroups"))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(SettingsStore, StoreThatCannotBeReadIsNeverWrittenOverAndOnlyACorruptOneIsMovedAside) {
    UserDefaults store("group.test");
    fs::create_directories(store.path().parent_path());
    std::ofstream(store.path()) << "<plist><dict><key>serverAddress</key><string>kept";
    StoreError error;
    EXPECT_FALSE(store.update({{"serverAddress", "new"}}, {}, &error));
    EXPECT_EQ(error.kind, StoreError::Kind::corrupt);
    EXPECT_EQ(error.message, store.path().string() + ": not a property list");
    EXPECT_FALSE(store.set("serverAddress", "new"));
    EXPECT_FALSE(store.load());
    EXPECT_FALSE(store.object("serverAddress"));  // read as empty, never written as empty

    std::vector<fs::path> moved;
    for (int i = 0; i < 5; ++i) {
        auto aside = store.moveCorruptFileAside(&error);
        ASSERT_TRUE(aside) << error.message;
        EXPECT_EQ(aside->string().rfind(store.path().string() + ".corrupt-", 0), 0u) << *aside;
        moved.push_back(*aside);
        EXPECT_EQ(store.load(), Dictionary{});
        std::ofstream(store.path()) << "corrupt again";
    }
    EXPECT_NE(moved[3], moved[4]) << "an earlier copy is never replaced";
    // The newest three are kept.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(moved[i]), i >= 2) << moved[i];
    // A store that reads stays.
    fs::remove(store.path());
    ASSERT_TRUE(store.set("serverAddress", "readable"));
    EXPECT_FALSE(store.moveCorruptFileAside(&error));
    EXPECT_EQ(error.message, store.path().string() + ": can be read, so it stays");
    EXPECT_EQ(store.string("serverAddress"), "readable");

    // A lock file planted as a symlink is not followed: what it leads to keeps its mode.
    const fs::path planted = store.path().parent_path() / "planted";
    std::ofstream(planted) << "";
    fs::permissions(planted, fs::perms(0644));
    fs::remove(store.path().string() + ".lock");
    fs::create_symlink(planted, store.path().string() + ".lock");
    EXPECT_FALSE(store.set("serverAddress", "through a planted lock"));
    EXPECT_EQ(fs::status(planted).permissions(), fs::perms(0644));
    fs::remove(store.path().string() + ".lock");

    // A file that cannot be read at all: neither written over nor moved aside, for what
    // keeps it from being read (a mode, a descriptor table full) may pass.
    fs::remove(store.path());
    fs::create_directory(store.path());
    EXPECT_FALSE(store.update({{"serverAddress", "new"}}, {}, &error));
    EXPECT_EQ(error.kind, StoreError::Kind::unreadable);
    EXPECT_FALSE(store.moveCorruptFileAside(&error));
    EXPECT_EQ(error.kind, StoreError::Kind::unreadable);
    EXPECT_EQ(error.message, store.path().string() + ": Is a directory, so it stays");
    EXPECT_TRUE(fs::is_directory(store.path()));
}

// A writer that takes no lock (an admin's editor, a restore script) may be half way
// through: the store is read again a moment later before it is called corrupt.
TEST_F(SettingsStore, AStoreFinishedWhileItSettlesStays) {
    UserDefaults store("group.test");
    fs::create_directories(store.path().parent_path());
    std::ofstream half(store.path());
    half << "<plist><dict><key>serverAddress</key><string>finished" << std::flush;
    std::thread writer([&half] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        half << "</string></dict></plist>" << std::flush;
    });
    StoreError error;
    EXPECT_FALSE(store.moveCorruptFileAside(&error));
    writer.join();
    EXPECT_EQ(error.message, store.path().string() + ": can be read, so it stays");
    EXPECT_EQ(store.string("serverAddress"), "finished");
}

// What a save would write is held to the reader's bounds: a store its reader would
// refuse is never written, and the refusal names the bound.
TEST_F(SettingsStore, ASaveBeyondTheReadersBoundsIsRefusedByNameAndTheFileLeftAsItWas) {
    UserDefaults store("group.test");
    auto hundredKeys = [](int from) {
        Dictionary values;
        for (int i = from; i < from + 100; ++i) values["key" + std::to_string(i)] = true;
        return values;
    };
    for (int save = 0; save < 10; ++save) ASSERT_TRUE(store.update(hundredKeys(save * 100))) << save;
    auto contents = [&] {
        std::ifstream file(store.path());
        return std::string(std::istreambuf_iterator<char>(file), {});
    };
    const std::string before = contents();
    StoreError error;
    EXPECT_FALSE(store.update(hundredKeys(1'000), {}, &error));
    EXPECT_EQ(error.kind, StoreError::Kind::unwritable);
    EXPECT_EQ(error.message, store.path().string() + ": not saved, its reader would refuse it: a dictionary of more "
                                                     "than 1000 keys");
    EXPECT_TRUE(contents() == before) << "the file changed";
    EXPECT_EQ(UserDefaults("group.test").load().value_or(Dictionary{}).size(), 1'000u);
}

TEST(PropertyList, NestedValuesSurviveAWriteAndRead) {
    Value original = Dictionary{
        {"text", "a \"quoted\" <value> & more"},
        {"flag", false},
        {"number", 42},
        {"real", 2.5},
        {"data", Data{0, 1, 255}},
        {"list", Array{"x", 1, Dictionary{{"inner", "y"}}}},
    };
    auto parsed = parsePropertyList(serializePropertyList(original));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, original);
    EXPECT_FALSE(parsePropertyList(""));
    EXPECT_FALSE(parsePropertyList("<plist><dict><key>unterminated"));
}

TEST(Bundles, MainBundleIsTheExecutablesFolderAndInfoPlistIsRead) {
    EXPECT_EQ(Bundle::main().path(), fs::read_symlink("/proc/self/exe").parent_path());
    char pattern[] = "/tmp/brimvale-bundle-XXXXXX";
    fs::path folder = mkdtemp(pattern);
    ASSERT_TRUE(writePropertyListAtomically(folder / "Info.plist",
                                            Dictionary{{"CFBundleIdentifier", "com.example.x"}}));
    auto bundle = Bundle::open(folder);
    ASSERT_TRUE(bundle);
    EXPECT_EQ(*bundle->objectForInfoDictionaryKey("CFBundleIdentifier")->string(), "com.example.x");
    EXPECT_FALSE(bundle->objectForInfoDictionaryKey("CFBundleVersion"));
    EXPECT_FALSE(Bundle::open(folder / "missing"));
    fs::remove_all(folder);
}
