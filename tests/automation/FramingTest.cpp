// Request and reply lines of the automation protocol: parsing and encoding.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Framing.h"

using nlohmann::json;

// The id is the largest 64-bit unsigned value, which a detour through a signed integer or a double
// would change; the name needs both quote escaping and UTF-8.
TEST(Framing, RequestsRoundTrip) {
    const std::string line =
        automation::EncodeRequest(18446744073709551615u, "GetShotIDByName", {"Grüße \"x\""});
    ASSERT_EQ(line.back(), '\n');
    // The first newline is also the last character, so the request cannot be read as two lines.
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    const automation::ParsedRequest parsed =
        automation::ParseRequest(line.substr(0, line.size() - 1));
    ASSERT_TRUE(parsed.request) << parsed.error;
    EXPECT_EQ(parsed.request->id, 18446744073709551615u);
    EXPECT_EQ(parsed.request->operation->operation, automation::Operation::GetShotIDByName);
    EXPECT_EQ(parsed.request->arguments, json({"Grüße \"x\""}));
}

// A reply holds either a result or an error, not both; a null result still counts as one. An
// error's text must be a string, and an id is a non-negative integer, or null beside an error.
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
        // ASSERT ends the whole test at the first mismatch, so past it an empty reply means a
        // refusal that was expected.
        ASSERT_EQ(reply.has_value(), c.wellFormed);
        if (!reply) continue;
        EXPECT_EQ(reply->id, c.id);
        EXPECT_EQ(reply->isError, c.isError);
    }
}

// A name Vorlane keeps in another encoding arrives as bytes that are not UTF-8: the reply
// is read with them replaced, where a reply broken otherwise is still refused.
TEST(Framing, BytesThatAreNotUtf8AreReplacedInTextsOnly) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string line;
        /// Null: refused.
        nlohmann::json result;
    };
    // One replacement stands for each bad byte, not for each broken sequence: the cut-short
    // \xE2\x82 gives two, and the space after \xE9 survives.
    const Case cases[] = {
        {"a Latin-1 name", "{\"id\":1,\"result\":\"Caf\xE9 \xFF\xFE\"}",
         "Caf" + replacement + " " + replacement + replacement},
        {"a character cut short at the end of a name", "{\"id\":1,\"result\":\"A\xE2\x82\"}",
         "A" + replacement + replacement},
        {"within a list", "{\"id\":1,\"result\":[\"ok\",\"\x80\"]}",
         nlohmann::json::array({"ok", replacement})},
        {"outside any text", "{\"id\":1,\"result\":\xFF}", nullptr},
        {"in a reply broken otherwise", "{\"id\":1,\"result\":\"\xFF\"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<automation::Reply> reply = automation::ParseReply(c.line);
        // Null marks refusal here, so a reply whose result really is null cannot be a row of this
        // table.
        if (c.result.is_null()) {
            EXPECT_FALSE(reply);
            continue;
        }
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->id, 1u);
        EXPECT_EQ(reply->result, c.result);
    }
}

// The newline travels as an escape and comes back as a newline after parsing, while the bad byte
// is already replaced on encoding.
TEST(Framing, RepliesEscapeWhatCouldBreakTheLine) {
    const std::string reply = automation::EncodeError(7, "line\nfeed \xFF");
    EXPECT_EQ(reply.find('\n'), reply.size() - 1);
    // The reply goes in with its closing newline still on, unlike the request above, which is
    // stripped first.
    const std::optional<automation::Reply> parsed = automation::ParseReply(reply);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->error,
              "line\nfeed \xEF\xBF\xBD");  // invalid UTF-8 is replaced, never sent raw
}
