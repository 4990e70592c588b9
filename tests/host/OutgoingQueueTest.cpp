// The outgoing queue keeps one waiting message of each kind per key, newest text in the
// oldest place, and caps everything else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostMessages.h"
#include "OutgoingQueue.h"

namespace {

using Kind = OutgoingQueue::Kind;

std::vector<std::string> Drain(OutgoingQueue& queue) {
    std::vector<std::string> sent;
    while (std::optional<std::string> text = queue.Pop()) sent.push_back(*text);
    return sent;
}

TEST(OutgoingQueueTest, WhileTheHostKeepsUpEveryMessageGoesOutUpToALimit) {
    OutgoingQueue queue;
    for (std::size_t title = 0; title < OutgoingQueue::kKeptInFull + 50; ++title) {
        queue.Push(Kind::Title, "a", "title " + std::to_string(title), false);
    }
    // Beyond the limit a key's waiting title is replaced, as when the host is behind.
    const std::vector<std::string> sent = Drain(queue);
    ASSERT_EQ(sent.size(), OutgoingQueue::kKeptInFull);
    EXPECT_EQ(sent.front(), "title 0");
    EXPECT_EQ(sent.back(), "title " + std::to_string(OutgoingQueue::kKeptInFull + 49));
}

TEST(OutgoingQueueTest, ANewerMessageForAKeyReplacesTheWaitingOneOfItsKind) {
    OutgoingQueue queue;
    for (int press = 0; press < 1000; ++press) {
        const std::string n = std::to_string(press);
        queue.Push(Kind::Image, "a", "image a " + n, true);
        queue.Push(Kind::Image, "b", "image b " + n, true);
        queue.Push(Kind::Title, "a", "title a " + n, true);
        queue.Push(Kind::Alert, "a", "alert a", true);
        queue.Push(Kind::Settings, "b", "settings b " + n, true);
    }
    EXPECT_EQ(queue.Size(), 5u);
    EXPECT_EQ(Drain(queue), (std::vector<std::string>{"image a 999", "image b 999", "title a 999",
                                                      "alert a", "settings b 999"}));
    EXPECT_TRUE(queue.Empty());
    // Once sent, a key's next picture waits again.
    queue.Push(Kind::Image, "a", "image a again", true);
    EXPECT_EQ(Drain(queue), std::vector<std::string>{"image a again"});
}

TEST(OutgoingQueueTest, OtherMessagesAreKeptInOrderUpToTheCap) {
    OutgoingQueue queue;
    for (std::size_t line = 0; line < OutgoingQueue::kOtherCap + 10; ++line) {
        queue.Push(Kind::Other, "", "log " + std::to_string(line), true);
    }
    queue.Push(Kind::Image, "a", "image a", true);
    EXPECT_EQ(queue.Dropped(), 10u);
    const std::vector<std::string> sent = Drain(queue);
    ASSERT_EQ(sent.size(), OutgoingQueue::kOtherCap + 1);
    EXPECT_EQ(sent.front(), "log 0");
    EXPECT_EQ(sent[OutgoingQueue::kOtherCap - 1],
              "log " + std::to_string(OutgoingQueue::kOtherCap - 1));
    EXPECT_EQ(sent.back(), "image a");
    // Room again once sent.
    EXPECT_TRUE(queue.Push(Kind::Other, "", "log again", true));
}

// A dial's feedback is never dropped, whatever else waits; the
// waiting one takes the newer one's items, so the strip ends as the last turn left it.
TEST(OutgoingQueueTest, ADialsWaitingFeedbackTakesTheNewerItemsAndIsNeverDropped) {
    OutgoingQueue queue;
    for (std::size_t line = 0; line < OutgoingQueue::kOtherCap + 10; ++line) {
        queue.Push(Kind::Other, "", "log " + std::to_string(line), true);
    }
    const auto feedback = [&](const nlohmann::json& items) {
        queue.PushFeedback("d", items, SerializeMessage(BuildSetFeedback(items, "d")), true);
    };
    feedback({{"layer", "Layer 1"}, {"name", "S1"}, {"position", "1 / 9"}});
    for (int turn = 2; turn <= 17; ++turn) {
        feedback(
            {{"name", "S" + std::to_string(turn)}, {"position", std::to_string(turn) + " / 9"}});
    }
    feedback({{"tally", "PREVIEW"}});
    const std::vector<std::string> sent = Drain(queue);
    ASSERT_EQ(sent.size(), OutgoingQueue::kOtherCap + 1);
    EXPECT_EQ(
        nlohmann::json::parse(sent.back()),
        BuildSetFeedback(
            {{"layer", "Layer 1"}, {"name", "S17"}, {"position", "17 / 9"}, {"tally", "PREVIEW"}},
            "d"));
}

}  // namespace
