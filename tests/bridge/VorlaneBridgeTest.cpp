// The bridge against a scripted binding: forwarding, containment of every
// kind of failure, string conversions, and the lifetime of binding objects.
// The bridge under test is a copy placed beside the fake libVorlaneLibrary.so.

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "FakeBindingScript.h"
#include "VorlaneBridge.h"

using fake_binding::Event;
using fake_binding::Failure;

namespace {

class BridgeWithFakeBinding : public ::testing::Test {
protected:
    void SetUp() override {
        fake_binding::SetScript({});
        fake_binding::Reset();
    }
    void TearDown() override { fake_binding::SetScript({}); }

    static void Script(const std::function<void(fake_binding::Script&)>& change) {
        fake_binding::Script script = fake_binding::CurrentScript();
        change(script);
        fake_binding::SetScript(script);
    }

    /// The events after the first `skip`, as "object what argument" lines.
    static std::vector<std::string> EventLines(std::size_t skip = 0) {
        std::vector<std::string> lines;
        const std::vector<Event> events = fake_binding::Events();
        for (std::size_t index = skip; index < events.size(); ++index) {
            const Event& event = events[index];
            lines.push_back(std::to_string(event.object) + " " + event.what +
                            (event.argument.empty() ? "" : " " + event.argument));
        }
        return lines;
    }
};

/// What the fake binding answers in EveryMemberForwardsItsArgumentAndResultUnchanged.
constexpr int kScriptedInt = -5;  // the bridge checks no range
const char* const kScriptedName = "Camera 1";

/// One call of a forwarding member, with the results it must give, as text.
struct MemberCall {
    /// The event the call must cause in the binding: "Name argument".
    std::string expectedEvent;
    std::function<std::string(VorlaneBridge&)> call;
    /// What the member gives when the binding answers as scripted.
    std::string scripted;
    /// What the member gives when the binding throws: the empty value of its
    /// result type (false, 0, an empty name, nothing), which reads as "no" to
    /// the plugin. Written here rather than taken from the operation list, so
    /// that a wrong neutral value in the list fails this test.
    std::string neutral;
};

/// What a member that returns nothing gives.
struct NoResult {};
template <typename Result>
using Neutral = std::conditional_t<std::is_void_v<Result>, NoResult, Result>;

std::string Text(bool value) {
    return value ? "true" : "false";
}
std::string Text(int value) {
    return std::to_string(value);
}
std::string Text(const std::string& value) {
    return value;
}
std::string Text(NoResult) {
    return "-";
}

/// What a call gives, as text; "-" for nothing.
template <typename Result, typename Call>
std::string Outcome(const Call& call) {
    if constexpr (std::is_void_v<Result>) {
        call();
        return "-";
    } else {
        return Text(call());
    }
}

template <typename Result>
std::string Scripted() {
    if constexpr (std::is_same_v<Result, bool>) {
        return "true";
    } else if constexpr (std::is_same_v<Result, int>) {
        return std::to_string(kScriptedInt);
    } else if constexpr (std::is_same_v<Result, std::string>) {
        return kScriptedName;
    } else {
        return "-";
    }
}

/// The arguments every member that takes one is called with: the edges of its type.
std::vector<int> Samples(int) {
    return {INT_MIN, -7, 0, 3, INT_MAX};
}
std::vector<bool> Samples(bool) {
    return {true, false};
}
std::vector<std::string> Samples(const std::string&) {
    return {"Wide", "", "Grüße 東京 🎬"};
}

/// The call of a member that takes no argument.
template <typename Result>
void AddCalls(std::vector<MemberCall>& calls, const std::string& name,
              Result (VorlaneBridge::*member)()) {
    calls.push_back(
        {name,
         [member](VorlaneBridge& b) { return Outcome<Result>([&] { return (b.*member)(); }); },
         Scripted<Result>(), Text(Neutral<Result>{})});
}

/// The calls of a member that takes an argument, one for each sample.
template <typename Result, typename Parameter>
void AddCalls(std::vector<MemberCall>& calls, const std::string& name,
              Result (VorlaneBridge::*member)(Parameter)) {
    for (const std::decay_t<Parameter>& sample : Samples(std::decay_t<Parameter>{})) {
        const std::string argument = Text(sample);
        calls.push_back({name + (argument.empty() ? "" : " " + argument),
                         [member, sample](VorlaneBridge& b) {
                             return Outcome<Result>([&] { return (b.*member)(sample); });
                         },
                         Scripted<Result>(), Text(Neutral<Result>{})});
    }
}

/// Every member that forwards, from the operation list.
std::vector<MemberCall> EveryMember() {
    std::vector<MemberCall> calls;
#define ADD_MEMBER_CALLS(name, result, argument, neutral) \
    AddCalls(calls, #name, &VorlaneBridge::name);
    VORLANE_BINDING_OPERATIONS(ADD_MEMBER_CALLS)
#undef ADD_MEMBER_CALLS
    return calls;
}

}  // namespace

TEST_F(BridgeWithFakeBinding, EveryMemberForwardsItsArgumentAndResultUnchanged) {
    VorlaneBridge bridge;
    Script([](fake_binding::Script& s) {
        s.boolResult = true;
        s.intResult = kScriptedInt;
        s.nameResult = u"Camera 1";
    });
    for (const MemberCall& member : EveryMember()) {
        SCOPED_TRACE(member.expectedEvent);
        const std::size_t before = fake_binding::Events().size();
        const std::string result = member.call(bridge);
        EXPECT_EQ(EventLines(before), std::vector<std::string>{"1 " + member.expectedEvent});
        EXPECT_EQ(result, member.scripted);
    }
}

class BridgeContainment : public BridgeWithFakeBinding,
                          public ::testing::WithParamInterface<Failure> {};

TEST_P(BridgeContainment, EveryMemberGivesItsNeutralValueAndTheBridgeStaysUsable) {
    VorlaneBridge bridge;
    Script([](fake_binding::Script& s) { s.operations = GetParam(); });
    for (const MemberCall& member : EveryMember()) {
        SCOPED_TRACE(member.expectedEvent);
        const std::size_t before = fake_binding::Events().size();
        std::string result;
        EXPECT_NO_THROW(result = member.call(bridge));
        EXPECT_EQ(result, member.neutral);
        // The call did reach the binding, which then threw.
        EXPECT_EQ(EventLines(before), std::vector<std::string>{"1 " + member.expectedEvent});
    }
    Script([](fake_binding::Script& s) { s.operations = Failure::None; });
    EXPECT_TRUE(bridge.IsShotIDLive(3));
    EXPECT_EQ(bridge.GetShotCount(), 42);
    EXPECT_EQ(bridge.GetShotNameWithIndex(1), "Camera 1");
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfException, BridgeContainment,
                         ::testing::Values(Failure::RuntimeError, Failure::OwnStandardError,
                                           Failure::Integer, Failure::UnrelatedClass,
                                           Failure::CString));

TEST_F(BridgeWithFakeBinding, ShotNamesComeBackAsUtf8) {
    VorlaneBridge bridge;
    struct Case {
        ManagedString name;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, ""},
        {u"", ""},
        {u"Wide", "Wide"},
        {u"Grüße 東京", "Grüße 東京"},
        {u"Clap \U0001F3AC", "Clap \xF0\x9F\x8E\xAC"},  // a surrogate pair is one character
        {std::u16string(u"A") + char16_t(0xD800) + u"B", "A?B"},  // lone high surrogate
        {std::u16string(u"A") + char16_t(0xDC00), "A?"},          // lone low surrogate
        {std::u16string(1, char16_t(0xDC00)) + char16_t(0xD800),
         "??"},  // a pair in the wrong order
        {std::u16string(u"x\0y", 3), std::string("x\0y", 3)},
    };
    for (const Case& c : cases) {
        Script([&](fake_binding::Script& s) { s.nameResult = c.name; });
        EXPECT_EQ(bridge.GetShotNameWithIndex(1), c.expected);
    }
}

TEST_F(BridgeWithFakeBinding, NamesToLookUpAreCutAtNulAndMustBeUtf8) {
    VorlaneBridge bridge;
    struct Case {
        std::string name;
        /// What the binding received; empty when the bridge must not call it.
        std::string received;
        int result;
    };
    const Case cases[] = {
        {"Wide", "Wide", 42},
        {"", "", 42},
        {std::string("Wide\0Close", 10), "Wide", 42},
        {std::string("\0Wide", 5), "", 42},
        {"Grüße", "Grüße", 42},
        {"Gr\xFC\xDF"
         "e",
         "", 0},                                 // Latin-1, not UTF-8
        {"\xC0\xAF", "", 0},                     // an overlong form
        {"\xED\xA0\x80", "", 0},                 // an encoded surrogate
        {"cut \xE6\x9D", "", 0},                 // a sequence cut short
        {std::string("ok\0\xFF", 4), "ok", 42},  // what follows the NUL is never looked at
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = fake_binding::Events().size();
        EXPECT_EQ(bridge.GetShotIDByName(c.name), c.result);
        const std::vector<std::string> events = EventLines(before);
        if (c.result == 0) {
            EXPECT_TRUE(events.empty());
        } else {
            EXPECT_EQ(events,
                      std::vector<std::string>{"1 GetShotIDByName" +
                                               (c.received.empty() ? "" : " " + c.received)});
        }
    }
}

TEST_F(BridgeWithFakeBinding, EachBridgeOwnsItsBindingAndDisposesItOnceOnDestruction) {
    auto first = std::make_unique<VorlaneBridge>();
    VorlaneBridge second;
    first->Go();
    second.Go();
    first.reset();
    second.Go();
    EXPECT_EQ(EventLines(), (std::vector<std::string>{"1 construct", "2 construct", "1 Go", "2 Go",
                                                      "1 Dispose", "1 destroy", "2 Go"}));
}

TEST_F(BridgeWithFakeBinding, ADisposalThatThrowsStillLetsTheBindingGo) {
    Script([](fake_binding::Script& s) { s.disposal = Failure::UnrelatedClass; });
    { VorlaneBridge bridge; }
    EXPECT_EQ(EventLines(), (std::vector<std::string>{"1 construct", "1 Dispose", "1 destroy"}));
}

TEST_F(BridgeWithFakeBinding, AssignmentSharesTheBindingAndDisposesTheOneLetGo) {
    auto target = std::make_unique<VorlaneBridge>();
    auto source = std::make_unique<VorlaneBridge>();
    *target = *source;
    EXPECT_EQ(EventLines(),
              (std::vector<std::string>{"1 construct", "2 construct", "1 Dispose", "1 destroy"}));

    const std::size_t before = fake_binding::Events().size();
    *target = *target;  // assigning a bridge to itself changes nothing
    *target = *source;  // nor does assigning the binding it already shares
    target->Go();
    source.reset();  // the binding lives on in `target`
    target->Go();
    EXPECT_EQ(EventLines(before), (std::vector<std::string>{"2 Go", "2 Go"}));
    target.reset();
    EXPECT_EQ(EventLines(before),
              (std::vector<std::string>{"2 Go", "2 Go", "2 Dispose", "2 destroy"}));
}

TEST_F(BridgeWithFakeBinding, AFailingBindingConstructorEscapesTheBridgeConstructor) {
    Script([](fake_binding::Script& s) { s.construction = Failure::RuntimeError; });
    EXPECT_THROW(VorlaneBridge(), std::runtime_error);
    Script([](fake_binding::Script& s) { s.construction = Failure::Integer; });
    EXPECT_THROW(VorlaneBridge(), int);
    // Neither half-made binding was disposed or destroyed as if it existed.
    EXPECT_EQ(EventLines(), (std::vector<std::string>{"1 construct", "2 construct"}));

    Script([](fake_binding::Script& s) { s.construction = Failure::None; });
    VorlaneBridge bridge;
    EXPECT_TRUE(bridge.Initialize());
}
