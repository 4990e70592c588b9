// The compact fast path of the automation protocol's line parsers, against the general one.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>

#include "CompactLine.h"

namespace {

// The comparison is one-sided: the compact reader may decline a line, but what it accepts must
// match the general reader's result in every part.
void ExpectSameRequest(const std::string& line) {
    SCOPED_TRACE(line);
    const std::optional<automation::Request> compact = automation::ParseCompactRequest(line);
    const automation::ParsedRequest general = automation::ParseGeneralRequest(line);
    if (!compact) return;
    ASSERT_TRUE(general.request) << general.error;
    EXPECT_EQ(compact->id, general.request->id);
    // Compares pointers, so both readers must name the same operation entry.
    EXPECT_EQ(compact->operation, general.request->operation);
    EXPECT_EQ(compact->arguments.dump(), general.request->arguments.dump());
    EXPECT_EQ(compact->arguments.type(), general.request->arguments.type());
    // The text alone is not enough: a signed 7 and an unsigned 7 both print as 7, yet are
    // different JSON types.
    for (std::size_t index = 0; index < compact->arguments.size(); ++index) {
        EXPECT_EQ(compact->arguments[index].type(), general.request->arguments[index].type());
    }
}

}  // namespace

TEST(CompactLine, TheCompactReaderAgreesWithTheGeneralOneOrStepsAside) {
    struct Case {
        const char* line;
        bool compact;  // whether the fast reader takes it
    };
    // A false row does not mean that the line is invalid. The one with a space is good JSON that
    // is merely left to the general reader. For ids the border lies between 18 and 19 digits,
    // although this 19-digit id would still fit into 64 bits. For int arguments, -2147483648 is
    // the lowest value and accepted, while 2147483648 is one too many.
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
        // Checks first whether the line is taken at all; otherwise a reader that declined
        // everything would pass the comparison.
        EXPECT_EQ(automation::ParseCompactRequest(c.line).has_value(), c.compact) << c.line;
        ExpectSameRequest(c.line);
    }

    // Plain results are taken: true, null, an integer and an ASCII string. Escapes, arrays, error
    // replies and trailing characters go to the general reader.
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
        // Nothing to compare when the fast reader has stepped aside.
        if (!compact) continue;
        const std::optional<automation::Reply> general = automation::ParseGeneralReply(c.line);
        ASSERT_TRUE(general);
        EXPECT_EQ(compact->id, general->id);
        EXPECT_EQ(compact->result, general->result);
        // Needed besides the equality above, because the JSON library treats 1 and 1.0 as equal.
        EXPECT_EQ(compact->result.type(), general->result.type());
    }
}
