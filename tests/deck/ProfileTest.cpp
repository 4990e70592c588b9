// The deck keeps its keys in a profile file: it survives a restart, it is
// replaced atomically, and a file the deck cannot use is moved aside, never
// overwritten. The folder it lives in is the user's alone, and nothing
// planted there or put in the profile's place makes the deck wait or write
// where it should not.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "BuildPaths.h"
#include "ChildProcess.h"
#include "DeckPeer.h"
#include "DeckProcess.h"
#include "DeviceModel.h"
#include "Profile.h"

namespace {

using nlohmann::json;

// Lists the names directly inside the folder, without descending into subfolders. A folder that
// does not exist makes the iterator throw, which fails the calling test.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory_iterator is unspecified; sorting lets the result be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

/// The deck started on `profile`, for a start that is to be refused: it has 20 s to end.
std::unique_ptr<ChildProcess> StartDeckProgram(const std::string& profile) {
    ChildProcess::Options options;
    options.program = build_paths::DeckProgram();
    options.arguments = {"--plugin", EchoPluginFolder(), "--profile",
                         profile,    "--socket",         profile + ".nobody.sock"};
    return std::make_unique<ChildProcess>(options);
}

/// The user "nobody", when this test may act as another user (as root); null otherwise.
const passwd* OtherUser() {
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

/// Runs `command` as the user nobody (setpriv) and waits for it; its exit code.
int RunAsOtherUser(const std::vector<std::string>& command) {
    ChildProcess::Options options;
    options.program = "setpriv";
    options.arguments = {"--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    options.arguments.insert(options.arguments.end(), command.begin(), command.end());
    ChildProcess child(options);
    return child.WaitForExit(std::chrono::seconds(20)).value_or(-1);
}

struct stat FileStatus(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status;
}

TEST(ProfileTest, KeysAndSettingsSurviveARestartOfTheDeck) {
    TemporaryFolder folder;
    // The profile's folder does not exist yet: the deck makes it.
    const std::string profile = folder / "config/vorlane-deck/profile.json";
    const json settings = {{"mode", "name"}, {"layer", "1"}, {"index", "0"}, {"name", "Cam 2"}};
    // Declared outside the block because it has to outlive the first deck: the second one must
    // give the key the same context.
    std::string context;
    {
        // The block ends the first deck before a second one opens the same profile.
        DeckProcess deck(EchoPluginFolder(), profile);
        DeckPeer page(deck);
        page.Send(
            {{"type", "place"}, {"column", 3}, {"row", 1}, {"action", "net.example.echo.key"}});
        page.Send(
            {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", "net.example.echo.plain"}});
        // Two keys were placed, so the message is picked by its position. The type is tested
        // first, because other messages need not have a "key" member and reading a missing one
        // from a const json is undefined.
        auto placed = page.WaitFor([](const json& m) {
            return m.value("type", "") == "key" && m["key"]["column"] == 3 && m["key"]["row"] == 1;
        });
        ASSERT_TRUE(placed);
        context = (*placed)["key"]["context"];
        DeckPeer inspector(deck, "/");
        // The inspector identifies itself with the context of the key it edits, and then sends
        // settings for that same context.
        inspector.Send({{"event", "registerPropertyInspector"}, {"uuid", context}});
        inspector.Send({{"event", "setSettings"}, {"context", context}, {"payload", settings}});
        // Waiting for the page to hear of the new settings proves that the deck has handled them.
        // Stopping straight after sending could end the deck before it read the message.
        ASSERT_TRUE(page.WaitFor([&](const json& m) {
            return m.value("type", "") == "key" && m["key"]["settings"] == settings;
        }));
        EXPECT_EQ(deck.Stop(), 0);
    }
    // Nothing but the profile itself is left behind (no temporary file).
    // Beside the profile, the page token, for this user alone.
    EXPECT_EQ(FilesIn(folder / "config/vorlane-deck"),
              (std::vector<std::string>{"profile.json", "profile.json.token"}));
    // The mask drops the set-id and sticky bits, which a folder can inherit from its parent, and
    // leaves the plain permission bits: 0600 here and 0700 for the folder below.
    EXPECT_EQ(
        std::filesystem::status(profile + ".token").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(
        std::filesystem::status(folder / "config").permissions() & std::filesystem::perms::all,
        std::filesystem::perms::owner_all);

    DeckProcess deck(EchoPluginFolder(), profile);
    DeckPeer page(deck);
    // The snapshot of the keys has to have arrived before KeyAt is asked about them.
    ASSERT_TRUE(page.WaitFor([](const json& m) { return m.value("type", "") == "hello"; }));
    EXPECT_EQ(page.KeyAt(3, 1)["context"], context);
    EXPECT_EQ(page.KeyAt(3, 1)["settings"], settings);
    EXPECT_EQ(page.KeyAt(0, 0)["action"], "net.example.echo.plain");
    // The plugin has to learn the restored state as well: its willAppear carries the saved context
    // and settings, without any page placing the key again.
    auto appear = WaitForEchoedEvent(page, [&](const json& event) {
        return event.value("event", "") == "willAppear" && event["context"] == context;
    });
    ASSERT_TRUE(appear);
    EXPECT_EQ((*appear)["payload"]["settings"], settings);
}

TEST(ProfileTest, AProfileTheDeckCannotUseIsMovedAsideNotOverwritten) {
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"not JSON", "{\"keys\": [", "not valid JSON"},
        {"no key list", "{\"version\": 1}", "no \"keys\" list"},
        {"a key off the deck",
         R"({"keys": [{"column": 9, "row": 0, "action": "a", "context": "c"}]})",
         "key 0 has \"column\" outside 0..8"},
        {"two keys on one place",
         R"({"keys": [{"column": 1, "row": 1, "action": "a", "context": "c"},
                      {"column": 1, "row": 1, "action": "b", "context": "d"}]})",
         "two keys at column 1, row 1"},
        {"settings nested a hundred thousand deep",
         R"({"keys": [{"column": 0, "row": 0, "action": "a", "context": "c", "settings": {"x": )" +
             std::string(100000, '[') + std::string(100000, ']') + "}}]}",
         "nested deeper than 128 levels"},
        {"far too large", R"({"keys": [], "notes": ")" + std::string(17 << 20, 'n') + "\"}",
         "larger than 16 MiB"},
    };
    for (const auto& corrupt : cases) {
        SCOPED_TRACE(corrupt.what);
        TemporaryFolder folder;
        const std::string profile = folder / "profile.json";
        WriteFile(profile, corrupt.text);
        DeckProcess deck(EchoPluginFolder(), profile);
        DeckPeer page(deck);
        EXPECT_TRUE(page.WaitForLog("could not be used (" + corrupt.reason));
        EXPECT_TRUE(page.WaitForLog("it was moved to " + profile + ".corrupt-"));
        auto files = FilesIn(folder.Path());
        files.erase(std::remove(files.begin(), files.end(), "profile.json.token"), files.end());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].rfind("profile.json.corrupt-", 0), 0u);
        EXPECT_EQ(ReadFile(folder / files[0]), corrupt.text);
        EXPECT_NE(deck.Process().Stdout().find("could not be used"), std::string::npos);

        // The deck goes on with an empty profile and saves the next change.
        page.Send(
            {{"type", "place"}, {"column", 0}, {"row", 0}, {"action", "net.example.echo.plain"}});
        ASSERT_TRUE(page.WaitFor([](const json& m) {
            return m.value("type", "") == "key" && m["key"]["action"] == "net.example.echo.plain";
        }));
        EXPECT_EQ(json::parse(ReadFile(profile))["keys"].size(), 1u);
        EXPECT_EQ(ReadFile(folder / files[0]), corrupt.text);
    }
}

}  // namespace

TEST(ProfileTest, AProfileFolderOthersCanWriteInIsRefusedAtStart) {
    const passwd* other = OtherUser();
    struct Case {
        const char* what;
        mode_t mode;
        bool theirs;
        /// Empty: the deck starts.
        std::string refusal;
    };
    const Case cases[] = {
        {"open to everyone", 0777, false, "can be written by others (mode 0777)"},
        {"open to everyone but sticky, as /tmp is", 01777, false,
         "can be written by others (mode 1777)"},
        {"open to its group", 0770, false, "can be written by its group (mode 0770)"},
        {"another user's", 0755, true, "belongs to another user (uid "},
        {"readable by everyone, written by its owner alone", 0755, false, ""},
    };
    for (const Case& folderCase : cases) {
        SCOPED_TRACE(folderCase.what);
        if (folderCase.theirs && other == nullptr) {
            std::cout << "skipped \"" << folderCase.what << "\": needs root (setpriv)\n";
            continue;
        }
        TemporaryFolder top;
        // The other user may pass through to the shared folder, as through a home folder.
        ASSERT_EQ(::chmod(top.Path().c_str(), 0711), 0);
        const std::string shared = top / "shared";
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        // What another user would leave in a folder they can write: a link where the page
        // token goes, to a file of the deck's user.
        const std::string victim = top / "victim";
        WriteFile(victim, "the deck user's own file\n");
        ASSERT_EQ(::chmod(shared.c_str(), folderCase.mode), 0);
        const std::string link = shared + "/profile.json.token";
        if (other != nullptr && (folderCase.mode & S_IWOTH) != 0) {
            ASSERT_EQ(RunAsOtherUser({"ln", "-s", victim, link}), 0);
        } else {
            std::filesystem::create_symlink(victim, link);
        }
        if (folderCase.theirs) {
            ASSERT_EQ(::lchown(link.c_str(), other->pw_uid, other->pw_gid), 0);
            ASSERT_EQ(::chown(shared.c_str(), other->pw_uid, other->pw_gid), 0);
        }
        const std::vector<std::string> before = FilesIn(shared);
        auto deck = StartDeckProgram(shared + "/profile.json");
        if (folderCase.refusal.empty()) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (deck->Stdout().find("open http://") == std::string::npos && deck->Running() &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            EXPECT_NE(deck->Stdout().find("open http://"), std::string::npos) << deck->Stderr();
            continue;
        }
        EXPECT_EQ(deck->WaitForExit(std::chrono::seconds(20)), 2);
        const std::string said = deck->Stderr();
        EXPECT_NE(said.find("the profile folder " + shared + " " + folderCase.refusal),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("must be yours alone"), std::string::npos) << said;
        EXPECT_EQ(deck->Stdout(), "");
        // Nothing was read, made or written there, nor through the link.
        EXPECT_EQ(FilesIn(shared), before);
        EXPECT_EQ(ReadFile(victim), "the deck user's own file\n");
    }
}

TEST(ProfileTest, OnlyARegularFileIsReadAsTheProfileAndNothingInItsPlaceIsWaitedFor) {
    struct Case {
        const char* what;
        std::function<void(const std::string& profile, const std::string& folder)> make;
    };
    const Case cases[] = {
        {"a FIFO nobody writes to",
         [](const std::string& profile, const std::string&) {
             ASSERT_EQ(::mkfifo(profile.c_str(), 0600), 0);
         }},
        {"a link to a FIFO",
         [](const std::string& profile, const std::string& folder) {
             ASSERT_EQ(::mkfifo((folder + "/fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(folder + "/fifo", profile);
         }},
        {"a link to a device that never ends",
         [](const std::string& profile, const std::string&) {
             std::filesystem::create_symlink("/dev/zero", profile);
         }},
        {"a folder", [](const std::string& profile,
                        const std::string&) { std::filesystem::create_directory(profile); }},
    };
    for (const Case& kind : cases) {
        SCOPED_TRACE(kind.what);
        TemporaryFolder folder;
        const std::string profile = folder / "profile.json";
        kind.make(profile, folder.Path());
        auto deck = StartDeckProgram(profile);
        // Refused at once, not after whatever the thing in the profile's place gives.
        EXPECT_EQ(deck->WaitForExit(std::chrono::seconds(20)), 2);
        EXPECT_NE(deck->Stderr().find("the profile " + profile + " is not a regular file"),
                  std::string::npos)
            << deck->Stderr();
        EXPECT_EQ(deck->Stdout(), "");
    }
}

TEST(ProfileTest, ASaveGoesThroughNoNamePlantedBesideTheProfile) {
    const passwd* other = OtherUser();
    // The name the temporary file of a save once had, "<profile>.tmp-<pid>", could be
    // foreseen: a link planted there made the save write the link's target, and a file
    // planted there became the profile, its planter's and open to them.
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to another file of the deck's user" : "a file open to all");
        TemporaryFolder folder;
        const std::string profile = folder / "profile.json";
        const std::string victim = folder / "victim";
        WriteFile(victim, "the deck user's own file\n");
        DeckProcess deck(EchoPluginFolder(), profile);
        const std::string planted = profile + ".tmp-" + std::to_string(deck.Process().Pid());
        if (link) {
            std::filesystem::create_symlink(victim, planted);
        } else {
            WriteFile(planted, "{\"keys\": []}\n");
            ASSERT_EQ(::chmod(planted.c_str(), 0666), 0);
            if (other != nullptr) {
                ASSERT_EQ(::chown(planted.c_str(), other->pw_uid, other->pw_gid), 0);
            }
        }
        DeckPeer page(deck);
        page.Send(
            {{"type", "place"}, {"column", 2}, {"row", 1}, {"action", "net.example.echo.plain"}});
        ASSERT_TRUE(page.WaitFor([](const json& m) {
            return m.value("type", "") == "key" && m["key"]["column"] == 2 &&
                   m["key"]["action"] == "net.example.echo.plain";
        }));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (ReadFile(profile).find("net.example.echo.plain") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The profile is the deck's own file, for its user alone, and holds the key.
        const struct stat status = FileStatus(profile);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(json::parse(ReadFile(profile))["keys"].size(), 1u);
        // What was planted is as it was, and nothing was written through it.
        EXPECT_EQ(ReadFile(victim), "the deck user's own file\n");
        if (link) {
            EXPECT_TRUE(std::filesystem::is_symlink(planted));
        } else {
            EXPECT_EQ(ReadFile(planted), "{\"keys\": []}\n");
        }
        // No temporary file is left behind.
        std::vector<std::string> expected = {"profile.json", "profile.json.token",
                                             std::filesystem::path(planted).filename().string(),
                                             "victim"};
        std::sort(expected.begin(), expected.end());
        std::vector<std::string> present = FilesIn(folder.Path());
        present.erase(std::remove_if(present.begin(), present.end(),
                                     [](const std::string& name) {
                                         return name.find(".out") != std::string::npos ||
                                                name.find(".sock") != std::string::npos;
                                     }),
                      present.end());
        EXPECT_EQ(present, expected);
    }
}

TEST(ProfileTest, TheDeviceAndItsDialsAreKeptAndCheckedLikeKeys) {
    Profile profile;
    profile.device = Profile::kDialsDevice;
    ProfileKey key;
    key.column = 4;
    key.row = 2;
    key.action = "net.example.echo.key";
    key.context = "K1";
    profile.keys.push_back(key);
    ProfileKey dial;
    dial.controller = "Encoder";
    dial.column = 3;
    dial.action = "net.example.echo.dial";
    dial.context = "D1";
    dial.settings = {{"layer", "4"}};
    profile.dials.push_back(dial);

    const Profile read = ParseProfile(ProfileText(profile));
    EXPECT_EQ(read.device, "dials");
    ASSERT_EQ(read.keys.size(), 1u);
    EXPECT_EQ(read.keys[0].column, 4);
    ASSERT_EQ(read.dials.size(), 1u);
    EXPECT_EQ(read.dials[0].column, 3);
    EXPECT_EQ(read.dials[0].controller, "Encoder");
    EXPECT_EQ(read.dials[0].settings, json({{"layer", "4"}}));
    // Every model the deck offers is kept; a key of the largest grid and the sixth dial
    // have their place whatever the device.
    for (const DeviceModel& model : DeviceModels()) {
        EXPECT_EQ(
            ParseProfile(R"({"keys": [], "device": ")" + std::string(model.id) + R"("})").device,
            model.id);
    }
    const Profile largest = ParseProfile(R"({"keys": [
        {"column": 8, "row": 3, "action": "a", "context": "K"}], "device": "keypad6",
        "dials": [{"column": 5, "action": "a", "context": "D"}]})");
    EXPECT_EQ(largest.keys.at(0).column, 8);
    EXPECT_EQ(largest.dials.at(0).column, 5);
    // A profile of the 15-key model without dials reads as before.
    EXPECT_EQ(ParseProfile(R"({"keys": []})").device, "keypad");
    EXPECT_EQ(ProfileText(Profile()).find("device"), std::string::npos);

    for (const char* text :
         {R"({"keys": [], "device": "huge"})",
          R"({"keys": [], "dials": [{"column": 6, "action": "a", "context": "D"}]})",
          R"({"keys": [], "dials": [{"column": 0, "action": "a", "context": "D"},
                                    {"column": 0, "action": "a", "context": "E"}]})",
          R"({"keys": [{"column": 0, "row": 0, "action": "a", "context": "D"}],
              "dials": [{"column": 1, "action": "a", "context": "D"}]})",
          R"({"keys": [], "dials": {}})"}) {
        EXPECT_THROW(ParseProfile(text), ProfileError) << text;
    }
}
