// Splitting the automation protocol's byte stream into lines.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LineReader.h"

using automation::LineReader;

namespace {

// Takes lines until NextLine has none to give. An empty line does not end the loop, because an
// optional holding "" still tests true.
std::vector<std::string> Drain(LineReader& reader) {
    std::vector<std::string> lines;
    while (std::optional<std::string> line = reader.NextLine()) lines.push_back(*line);
    return lines;
}

}  // namespace

TEST(LineReader, JoinsPiecesAndSplitsLines) {
    LineReader reader;
    const auto append = [&](const std::string& bytes) {
        reader.Append(bytes.data(), bytes.size());
    };
    append("{\"a\"");
    EXPECT_TRUE(Drain(reader).empty());
    // One piece ends the first line, adds an empty and a complete one, and begins a fourth that
    // waits for its line feed.
    append(":1}\n\n{\"b\":2}\n{\"c\"");
    EXPECT_EQ(Drain(reader), (std::vector<std::string>{"{\"a\":1}", "", "{\"b\":2}"}));
    // The four bytes are the unfinished {"c" at the end of the stream.
    EXPECT_EQ(reader.Pending(), 4u);
    append(":3}\n");
    EXPECT_EQ(Drain(reader), std::vector<std::string>{"{\"c\":3}"});
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(LineReader, ALineLongerThanTheLimitOverflowsForGood) {
    for (bool withLineFeed : {false, true}) {
        // The limit counts the line without its line feed: 8 characters pass, 9 overflow, whether
        // or not their line feed has arrived.
        LineReader reader(8);
        const std::string exact = "12345678\n";
        reader.Append(exact.data(), exact.size());
        EXPECT_EQ(reader.NextLine(), "12345678");
        const std::string longer = withLineFeed ? "123456789\nok\n" : "123456789";
        reader.Append(longer.data(), longer.size());
        EXPECT_EQ(reader.NextLine(), std::nullopt);
        EXPECT_TRUE(reader.Overflowed());
        reader.Append("ok\n", 3);
        EXPECT_EQ(reader.NextLine(), std::nullopt);
    }
}

TEST(LineReader, KeepsOnlyUnreadBytesOverALongStream) {
    // Each line takes 40 bytes with its line feed, so the second round would already pass 64 if
    // bytes that had been read still counted.
    LineReader reader(64);
    const std::string line = "{\"id\":1,\"op\":\"IsShotIDLive\",\"args\":[7]}\n";
    for (int round = 0; round < 100000; ++round) {
        reader.Append(line.data(), line.size());
        ASSERT_TRUE(reader.NextLine().has_value());
    }
    EXPECT_FALSE(reader.Overflowed());
    EXPECT_EQ(reader.Pending(), 0u);
}
