// Line framing and reply parsing of the automation protocol.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Framing.h"

using automation::LineReader;
using nlohmann::json;

namespace {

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
    append(":1}\n\n{\"b\":2}\n{\"c\"");
    EXPECT_EQ(Drain(reader), (std::vector<std::string>{"{\"a\":1}", "", "{\"b\":2}"}));
    EXPECT_EQ(reader.Pending(), 4u);
    append(":3}\n");
    EXPECT_EQ(Drain(reader), std::vector<std::string>{"{\"c\":3}"});
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(LineReader, ALineLongerThanTheLimitOverflowsForGood) {
    for (bool withLineFeed : {false, true}) {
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
    LineReader reader(64);
    const std::string line = "{\"id\":1,\"op\":\"IsShotIDLive\",\"args\":[7]}\n";
    for (int round = 0; round < 100000; ++round) {
        reader.Append(line.data(), line.size());
        ASSERT_TRUE(reader.NextLine().has_value());
    }
    EXPECT_FALSE(reader.Overflowed());
    EXPECT_EQ(reader.Pending(), 0u);
}

TEST(Framing, RequestsRoundTrip) {
    const std::string line =
        automation::EncodeRequest(18446744073709551615u, "GetShotIDByName", {"Grüße \"x\""});
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const automation::ParsedRequest parsed =
        automation::ParseRequest(line.substr(0, line.size() - 1));
    ASSERT_TRUE(parsed.request) << parsed.error;
    EXPECT_EQ(parsed.request->id, 18446744073709551615u);
    EXPECT_EQ(parsed.request->operation->operation, automation::Operation::GetShotIDByName);
    EXPECT_EQ(parsed.request->arguments, json({"Grüße \"x\""}));
}

TEST(Framing, RepliesAreParsedStrictly) {
    struct Case {
        const char* line;
        bool wellFormed;
        std::optional<std::uint64_t> id;
        bool isError;
    };
    const Case cases[] = {
        {R"({"id":3,"result":true})", true, 3, false},
        {R"({"id":3,"result":null})", true, 3, false},
        {R"({"id":null,"error":"bad"})", true, std::nullopt, true},
        {R"({"error":"bad","id":4})", true, 4, true},
        {R"({"id":3})", false, {}, false},
        {R"({"id":3,"result":1,"error":"x"})", false, {}, false},
        {R"({"id":3,"error":5})", false, {}, false},
        {R"({"id":-3,"result":1})", false, {}, false},
        {R"({"id":"3","result":1})", false, {}, false},
        {R"({"result":1})", false, {}, false},
        {R"([3, true])", false, {}, false},
        {R"({"id":3,"result":tru)", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<automation::Reply> reply = automation::ParseReply(c.line);
        ASSERT_EQ(reply.has_value(), c.wellFormed);
        if (!reply) continue;
        EXPECT_EQ(reply->id, c.id);
        EXPECT_EQ(reply->isError, c.isError);
    }
}

TEST(Framing, RepliesEscapeWhatCouldBreakTheLine) {
    const std::string reply = automation::EncodeError(7, "line\nfeed \xFF");
    EXPECT_EQ(reply.find('\n'), reply.size() - 1);
    const std::optional<automation::Reply> parsed = automation::ParseReply(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->error,
              "line\nfeed \xEF\xBF\xBD");  // invalid UTF-8 is replaced, never sent raw
}

namespace {

void ExpectSameRequest(const std::string& line) {
    SCOPED_TRACE(line);
    const std::optional<automation::Request> compact = automation::ParseCompactRequest(line);
    const automation::ParsedRequest general = automation::ParseGeneralRequest(line);
    if (!compact) return;
    ASSERT_TRUE(general.request) << general.error;
    EXPECT_EQ(compact->id, general.request->id);
    EXPECT_EQ(compact->operation, general.request->operation);
    EXPECT_EQ(compact->arguments.dump(), general.request->arguments.dump());
    EXPECT_EQ(compact->arguments.type(), general.request->arguments.type());
    for (std::size_t index = 0; index < compact->arguments.size(); ++index) {
        EXPECT_EQ(compact->arguments[index].type(), general.request->arguments[index].type());
    }
}

}  // namespace

TEST(Framing, TheCompactReaderAgreesWithTheGeneralOneOrStepsAside) {
    struct Case {
        const char* line;
        bool compact;  // whether the fast reader takes it
    };
    const Case requests[] = {
        {R"({"id":1,"op":"IsShotIDLive","args":[7]})", true},
        {R"({"id":0,"op":"Go","args":[]})", true},
        {R"({"id":123456789012345678,"op":"SwitchLayer","args":[-2147483648]})", true},
        {R"({"id":3,"op":"SetAutoLive","args":[false]})", true},
        {R"({"id":3,"op":"GetShotIDByName","args":["Wide"]})", true},
        {R"({"id":3,"op":"sim.Fault","args":["*","delay",5]})", true},
        {R"({"id":3,"op":"GetShotIDByName","args":["Gr\u00fc"]})", false},  // an escape
        {R"({"id":3,"op":"GetShotIDByName","args":["Grü"]})", false},       // not ASCII
        {R"({"id": 3,"op":"Go","args":[]})", false},                        // a space
        {R"({"op":"Go","id":3,"args":[]})", false},                         // another order
        {R"({"id":1234567890123456789,"op":"Go","args":[]})", false},       // 19 digits
        {R"({"id":01,"op":"Go","args":[]})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[-0]})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[1.0]})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[1e2]})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[2147483648]})", false},  // beyond int
        {R"({"id":1,"op":"SwitchLayer","args":["1"]})", false},         // wrong type
        {R"({"id":1,"op":"Nope","args":[]})", false},
        {R"({"id":1,"op":"Go","args":[]} )", false},
        {R"({"id":1,"op":"Go","args":[]}x)", false},
        {R"({"id":1,"op":"Go","args":[],"id":2})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[1,]})", false},
        {R"({"id":1,"op":"SwitchLayer","args":[,1]})", false},
    };
    for (const Case& c : requests) {
        EXPECT_EQ(automation::ParseCompactRequest(c.line).has_value(), c.compact) << c.line;
        ExpectSameRequest(c.line);
    }

    const Case replies[] = {
        {R"({"id":1,"result":true})", true},       {R"({"id":1,"result":null})", true},
        {R"({"id":1,"result":-17})", true},        {R"({"id":1,"result":"Clear Layer"})", true},
        {R"({"id":1,"result":"T\u00f6"})", false}, {R"({"id":1,"result":[1]})", false},
        {R"({"id":1,"error":"x"})", false},        {R"({"id":null,"result":1})", false},
        {R"({"id":1,"result":1} )", false},
    };
    for (const Case& c : replies) {
        SCOPED_TRACE(c.line);
        const std::optional<automation::Reply> compact = automation::ParseCompactReply(c.line);
        EXPECT_EQ(compact.has_value(), c.compact);
        if (!compact) continue;
        const std::optional<automation::Reply> general = automation::ParseGeneralReply(c.line);
        ASSERT_TRUE(general);
        EXPECT_EQ(compact->id, general->id);
        EXPECT_EQ(compact->result, general->result);
        EXPECT_EQ(compact->result.type(), general->result.type());
    }
}
