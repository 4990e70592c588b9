// The real vorlane-deck hosting a plugin that must not be trusted: one whose folder holds
// files no layout or picture should be (a sparse file of a gigabyte, a device, a FIFO
// swapped in between the deck's look and its read), and one that floods the deck with
// feedback or with large messages while it sleeps. The deck must neither wait, nor grow
// with what it is given, nor stop serving its pages.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "DeckPeer.h"
#include "DeckProcess.h"

namespace {

using nlohmann::json;

constexpr const char* kDial = "net.example.echo.dial";

/// A copy of the echo plugin's folder that a test may spoil, and a profile with one dial
/// ("D1", column 1 of the four-dial device) beside it.
class HostilePluginTest : public ::testing::Test {
protected:
    void SetUp() override { Prepare(); }

    /// A fresh copy of the folder and the profile, whatever an earlier case left.
    void Prepare() {
        deck.reset();
        std::filesystem::remove_all(plugin);
        std::filesystem::copy(EchoPluginFolder(), plugin, std::filesystem::copy_options::recursive);
        WriteFile(folder / "profile.json",
                  R"({"keys": [], "device": "dials",
                      "dials": [{"column": 0, "action": "net.example.echo.dial", "context": "D1"}]})");
    }

    /// Starts the deck and a page, and waits for the plugin.
    void StartDeck(DeckTuning tuning = DeckTuning()) {
        for (auto& variable : ChildProcess::MemoryAsKeptEnvironment()) {
            tuning.environment.push_back(variable);
        }
        inspector.reset();
        page.reset();
        deck = std::make_unique<DeckProcess>(plugin, folder / "profile.json", tuning);
        page = std::make_unique<DeckPeer>(*deck);
        ASSERT_TRUE(page->WaitForLog("The plugin registered"));
        inspector = std::make_unique<DeckPeer>(*deck, "/");
        inspector->Send({{"event", "registerPropertyInspector"}, {"uuid", "D1"}});
        // The plugin has answered the page's appearance: it sends nothing unasked from now.
        ASSERT_TRUE(inspector->WaitFor([](const json& message) {
            return message.value("event", "") == "sendToPropertyInspector";
        }));
    }

    /// Asks the echo plugin to send `command` (see its plugin.js for `how`), then a log
    /// line "done <mark>", and waits until the deck has handled that line.
    bool PluginSends(const json& command, json how, const std::string& mark) {
        how["command"] = command;
        inspector->Send({{"event", "sendToPlugin"}, {"payload", how}});
        const json done = {{"event", "logMessage"}, {"payload", {{"message", "done " + mark}}}};
        inspector->Send({{"event", "sendToPlugin"}, {"payload", {{"command", done}}}});
        return page->WaitForLog("done " + mark, std::chrono::seconds(120));
    }

    /// A page that connects now gets its greeting: the deck is not stuck.
    bool ANewPageIsGreeted() {
        DeckPeer fresh(*deck);
        return fresh
            .WaitFor([](const json& message) { return message.value("type", "") == "hello"; })
            .has_value();
    }

    long PeakKilobytes() { return ProcessStatus(deck->Process().Pid(), "VmHWM"); }

    /// The log lines the page got that contain `text`.
    std::vector<std::string> LogLinesWith(const std::string& text) const {
        std::vector<std::string> lines;
        for (const json& message : page->Messages()) {
            if (message.value("type", "") != "log") continue;
            const std::string line = message["line"].value("text", "");
            if (line.find(text) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    TemporaryFolder folder;
    const std::string plugin = folder / "echo.sdPlugin";
    std::unique_ptr<DeckProcess> deck;
    std::unique_ptr<DeckPeer> page;
    std::unique_ptr<DeckPeer> inspector;
};

/// The text at `pointer` in `message`; empty when there is none.
std::string TextAt(const json& message, const char* pointer) {
    const json::json_pointer where(pointer);
    return message.contains(where) && message.at(where).is_string()
               ? message.at(where).get<std::string>()
               : std::string();
}

TEST_F(HostilePluginTest, LayoutsTheDeckCannotUseCostItNeitherMemoryNorAWait) {
    const std::string layout = plugin + "/layouts/strip.json";
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* refusal;
    };
    const Case cases[] = {
        // Once read whole before its size was looked at: a gigabyte and five seconds.
        {"a sparse file of a gigabyte", [&] { ASSERT_EQ(::truncate(layout.c_str(), 1L << 30), 0); },
         "the layout layouts/strip.json is too large or too deep"},
        {"a link to a device that never ends",
         [&] {
             std::filesystem::remove(layout);
             std::filesystem::create_symlink("/dev/zero", layout);
         },
         "the layout \"layouts/strip.json\" is no .json file in the plugin folder"},
        {"a FIFO nobody writes to",
         [&] {
             std::filesystem::remove(layout);
             ASSERT_EQ(::mkfifo(layout.c_str(), 0600), 0);
         },
         "the layout \"layouts/strip.json\" is no .json file in the plugin folder"},
    };
    for (const Case& spoiled : cases) {
        SCOPED_TRACE(spoiled.what);
        Prepare();
        spoiled.spoil();
        StartDeck();
        const long before = PeakKilobytes();
        // The page's greeting shows the dial with its layout's refusal; the plugin's values
        // for it are dropped, and said once.
        ASSERT_TRUE(page->WaitFor([&](const json& message) {
            return message.value("type", "") == "hello" &&
                   TextAt(message, "/dials/0/layoutError") == spoiled.refusal;
        }));
        ASSERT_TRUE(PluginSends(
            {{"event", "setFeedback"}, {"context", "D1"}, {"payload", {{"title", "{n}"}}}},
            {{"repeat", 200}, {"numbered", true}}, "feedback"));
        EXPECT_EQ(LogLinesWith(spoiled.refusal + std::string("; its values are dropped")).size(),
                  1u);
        EXPECT_TRUE(ANewPageIsGreeted());
        EXPECT_LT(PeakKilobytes() - before, 64 * 1024);
    }
}

// Between the look at a layout (a regular file in the folder) and its read, a FIFO takes
// its place: a read that waited for a writer hung the deck for good.
TEST_F(HostilePluginTest, AFifoSwappedInBetweenTheLookAndTheReadIsNeverWaitedFor) {
    const std::string layouts = plugin + "/layouts";
    const std::string target = layouts + "/target.json";
    const std::string content = ReadFile(layouts + "/strip.json");
    WriteFile(target, content);
    // Each name is a layout of its own to the deck, so each is looked at and read.
    constexpr int kNames = 3000;
    for (int name = 0; name < kNames; ++name) {
        std::filesystem::create_symlink("target.json",
                                        layouts + "/l" + std::to_string(name) + ".json");
    }
    StartDeck();
    std::atomic<bool> swapping{true};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const std::string fifo = layouts + "/fifo.tmp";
        const std::string file = layouts + "/file.tmp";
        while (swapping) {
            ::mkfifo(fifo.c_str(), 0600);
            std::rename(fifo.c_str(), target.c_str());
            WriteFile(file, content);
            std::rename(file.c_str(), target.c_str());
            ++swaps;
        }
    });
    const bool handled = PluginSends({{"event", "setFeedbackLayout"},
                                      {"context", "D1"},
                                      {"payload", {{"layout", "layouts/l{n}.json"}}}},
                                     {{"repeat", kNames}, {"numbered", true}}, "layouts");
    swapping = false;
    swapper.join();
    EXPECT_TRUE(handled);
    EXPECT_GT(swaps, 0);
    EXPECT_TRUE(ANewPageIsGreeted());
    // How often the swap came between the look and the read varies with the machine's load.
    std::cout << LogLinesWith("cannot read the layout").size() << " of " << kNames
              << " layouts were found swapped between the look and the read\n";
}

TEST_F(HostilePluginTest, AServedFileIsReadWithinItsBoundAndNeverWaitedFor) {
    WriteFile(plugin + "/huge.png", "");
    ASSERT_EQ(::truncate((plugin + "/huge.png").c_str(), 1L << 30), 0);
    StartDeck();
    const long before = PeakKilobytes();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(deck->Port()) + "\r\n";
    const std::string response =
        RawRequest(deck->Port(), "GET /plugin/huge.png HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(StatusOf(response), 500);
    EXPECT_NE(response.find("The file is larger than the deck serves (32 MiB)."),
              std::string::npos);
    EXPECT_LT(PeakKilobytes() - before, 96 * 1024);
    // Files within the bound are served as ever.
    EXPECT_EQ(
        StatusOf(RawRequest(deck->Port(), "GET /plugin/icon.png HTTP/1.1\r\n" + host + "\r\n")),
        200);
}

// Every setFeedback naming new items once made the deck keep each name, build the dial's
// whole view twice and read its layout file again: ten thousand took minutes of CPU, left
// pages dropped and new ones without a greeting.
TEST_F(HostilePluginTest, FeedbackForItemsTheLayoutLacksIsDroppedAndNamedOnce) {
    StartDeck();
    ASSERT_TRUE(PluginSends({{"event", "setFeedback"},
                             {"context", "D1"},
                             {"payload", {{"item{n}", "x"}, {"title", "t{n}"}}}},
                            {{"repeat", 10000}, {"numbered", true}}, "flood"));
    const auto named = LogLinesWith("setFeedback names");
    ASSERT_EQ(named.size(), 9u);
    EXPECT_NE(named[0].find("\"item0\", which the layout \"layouts/strip.json\" of the dial in "
                            "column 1 does not have"),
              std::string::npos)
        << named[0];
    EXPECT_NE(named[8].find("names more items that the layout \"layouts/strip.json\" of the dial "
                            "in column 1 does not have; their values are dropped"),
              std::string::npos)
        << named[8];
    EXPECT_TRUE(LogLinesWith("Dropped").empty());
    // The dial keeps and shows the items its layout has, as the plugin last set them.
    DeckPeer fresh(*deck);
    const auto hello =
        fresh.WaitFor([](const json& message) { return message.value("type", "") == "hello"; });
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["dials"][0]["feedback"], json({{"title", {{"value", "t9999"}}}}));
}

TEST_F(HostilePluginTest, APageGetsEachDialAtMostOnceAFrameHoweverFastThePluginSends) {
    StartDeck();
    const std::size_t start = page->Count();
    ASSERT_TRUE(PluginSends(
        {{"event", "setFeedback"}, {"context", "D1"}, {"payload", {{"title", "value {n}"}}}},
        {{"repeat", 10000}, {"numbered", true}}, "values"));
    // The last value reaches the page, though not every one on its way.
    const auto last = page->WaitForAfter(start, [](const json& message) {
        return message.value("type", "") == "dial" &&
               TextAt(message, "/dial/feedback/title/value") == "value 9999";
    });
    ASSERT_TRUE(last);
    std::size_t dialMessages = 0;
    const auto messages = page->Messages();
    for (std::size_t index = start; index < messages.size(); ++index) {
        if (messages[index].value("type", "") == "dial") ++dialMessages;
    }
    // One a frame (16 ms) while the flood lasts: far fewer than one a message, as long as
    // the deck takes less than forty seconds to read ten thousand messages.
    EXPECT_LT(dialMessages, 2500u);
    EXPECT_GE(dialMessages, 1u);
}

// A sleeping deck holds the plugin's messages until it wakes; their count was bounded, not
// their bytes, and a plugin's message may be 8 MiB.
TEST_F(HostilePluginTest, WhatWaitsDuringASleepIsBoundedByItsBytes) {
    DeckTuning tuning;
    // Long enough for the plugin to send everything while the deck sleeps.
    tuning.extraArguments = {"--sleep-ms", "15000"};
    StartDeck(tuning);
    page->Send({{"type", "sleepAndWake"}});
    ASSERT_TRUE(page->WaitForLog("Sleep: every key is blank"));
    const std::size_t mark = page->Count();
    const json title = {
        {"event", "setTitle"}, {"context", "D1"}, {"payload", {{"title", "{pad}"}}}};
    inspector->Send({{"event", "sendToPlugin"},
                     {"payload", {{"command", title}, {"repeat", 8}, {"pad", 7 << 20}}}});
    const auto woken = page->WaitForAfter(
        mark,
        [](const json& message) {
            return message.value("type", "") == "log" &&
                   message["line"].value("text", "").rfind("Wake: ", 0) == 0;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(woken);
    // The plugin's line about the message it got, and two of 7 MiB, fit in 16 MiB; the
    // other six were dropped.
    EXPECT_EQ((*woken)["line"]["text"],
              "Wake: 3 message(s) from the plugin handled after the sleep, 6 more dropped (at "
              "most 1000 messages and 16 MiB wait); sent systemDidWakeUp.");
    EXPECT_TRUE(ANewPageIsGreeted());
}

}  // namespace
