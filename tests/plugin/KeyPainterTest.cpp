// A key gets a picture, title or settings only when it differs from what it last got,
// and everything again once the plugin forgets it.
#include <gtest/gtest.h>

#include "KeyPainter.h"
#include "RecordingHost.h"

namespace {

using nlohmann::json;

/// "event:context:detail" of each recorded message.
std::vector<std::string> Describe(const RecordingHost& host) {
    // Keeps the messages in the order they were recorded, so the comparisons below check order as
    // well as content.
    std::vector<std::string> described;
    for (const json& message : host.Messages()) {
        const std::string event = message.value("event", "");
        // `message` is const, so this lookup cannot add a missing key: every recorded message has
        // to carry a payload.
        const json& payload = message["payload"];
        std::string detail;
        if (event == "setImage") detail = payload.value("image", "");
        if (event == "setTitle") detail = payload.value("title", "");
        // dump() writes object keys in sorted order, so settings given as mode then index read
        // {"index":"2","mode":"name"} here.
        if (event == "setSettings") detail = payload.dump();
        described.push_back(event + ":" + message.value("context", "") + ":" + detail);
    }
    return described;
}

// Eleven paints give eight messages. The three left out are the second "AAAA" in a row on k1, the
// second empty picture and the reordered settings. The comparison is with the last value only, not
// with everything sent before, which is why "AAAA" goes out again after "BBBB".
TEST(KeyPainterTest, SendsOnlyWhatChangedPerKeyAndKind) {
    RecordingHost host;
    KeyPainter painter(host);
    painter.SetImage("AAAA", "k1");
    painter.SetImage("AAAA", "k1");  // unchanged
    painter.SetImage("AAAA", "k2");  // another key
    painter.SetTitle("AAAA", "k1");  // another kind, same text
    painter.SetImage("BBBB", "k1");
    painter.SetImage("AAAA", "k1");  // back to an earlier picture: it differs from the last
    painter.SetImage("", "k1");      // the neutral picture is a picture like any other
    painter.SetImage("", "k1");
    painter.SetSettings({{"mode", "name"}, {"index", "2"}}, "k1");
    painter.SetSettings({{"index", "2"}, {"mode", "name"}}, "k1");  // equal JSON
    painter.SetSettings({{"mode", "name"}, {"index", "3"}}, "k1");
    // The expected pictures carry the data-URL prefix, except the empty one, which goes out as an
    // empty string.
    EXPECT_EQ(Describe(host), (std::vector<std::string>{
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setImage:k2:data:image/png;base64,AAAA",
                                  "setTitle:k1:AAAA",
                                  "setImage:k1:data:image/png;base64,BBBB",
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setImage:k1:",
                                  R"(setSettings:k1:{"index":"2","mode":"name"})",
                                  R"(setSettings:k1:{"index":"3","mode":"name"})",
                              }));
}

// Six paints give five messages: k1's picture and title are repeated after Forget, while k2's
// unchanged picture stays suppressed because its memory is kept separately.
TEST(KeyPainterTest, AForgottenKeyIsPaintedWholeAgainAndOthersAreNot) {
    RecordingHost host;
    KeyPainter painter(host);
    painter.SetImage("AAAA", "k1");
    painter.SetTitle("One", "k1");
    painter.SetImage("AAAA", "k2");
    painter.Forget("k1");
    // Forgetting a key that was never painted must neither fail nor send a message.
    painter.Forget("never-painted");
    painter.SetImage("AAAA", "k1");
    painter.SetTitle("One", "k1");
    painter.SetImage("AAAA", "k2");
    EXPECT_EQ(Describe(host), (std::vector<std::string>{
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setTitle:k1:One",
                                  "setImage:k2:data:image/png;base64,AAAA",
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setTitle:k1:One",
                              }));
}

// Unlike Forget, ForgetShown drops only the remembered picture and title. The same settings sent
// again for k1 are therefore still recognised as unchanged, and appear once in the expected list.
TEST(KeyPainterTest, ForgettingWhatAKeyShowsRepaintsItButKeepsItsSettings) {
    RecordingHost host;
    KeyPainter painter(host);
    painter.SetImage("AAAA", "k1");
    painter.SetTitle("One", "k1");
    painter.SetSettings({{"index", "2"}}, "k1");
    painter.SetImage("AAAA", "k2");
    painter.ForgetShown("k1");
    painter.ForgetShown("never-painted");
    painter.SetImage("AAAA", "k1");
    painter.SetTitle("One", "k1");
    painter.SetSettings({{"index", "2"}}, "k1");
    painter.SetImage("AAAA", "k2");
    // The repaint above is remembered in turn, so this second identical picture sends nothing;
    // without that, a forgotten key would be painted on every call.
    painter.SetImage("AAAA", "k1");
    EXPECT_EQ(Describe(host), (std::vector<std::string>{
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setTitle:k1:One",
                                  R"(setSettings:k1:{"index":"2"})",
                                  "setImage:k2:data:image/png;base64,AAAA",
                                  "setImage:k1:data:image/png;base64,AAAA",
                                  "setTitle:k1:One",
                              }));
}

TEST(KeyPainterTest, ASendThatFailsIsNotRememberedAsSent) {
    RecordingHost host;
    KeyPainter painter(host);
    painter.SetTitle("Kept", "k1");
    // The byte 0xFF is never valid UTF-8, so the JSON library throws type_error when it serialises
    // the title. The exception reaches the caller, and the message is not among those recorded.
    EXPECT_THROW(painter.SetTitle("Cam \xff", "k1"), json::type_error);
    // The host still shows "Kept", so that is what is left out now.
    painter.SetTitle("Kept", "k1");
    // A different title still goes out, which shows that the painter keeps working for this key
    // after the failure.
    painter.SetTitle("New", "k1");
    // Were the failed title remembered, the second "Kept" would differ from it and appear here
    // between the two.
    EXPECT_EQ(Describe(host), (std::vector<std::string>{"setTitle:k1:Kept", "setTitle:k1:New"}));
}

}  // namespace
