// Feeds arbitrary bytes to the host event parser and dispatcher, as text and
// as binary frames, against a plugin that touches every argument it gets.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ESDBasePlugin.h"
#include "EventDispatcher.h"

namespace {

// Every override funnels into Touch, so whichever event the dispatcher picks, all the arguments it
// hands over are really read. A reference to freed or uninitialised memory then shows up under a
// sanitizer instead of going unnoticed.
class TouchingPlugin : public ESDBasePlugin {
public:
    void DidReceiveSettings(const std::string& a, const std::string& c, const nlohmann::json& p,
                            const std::string& d) override {
        Touch(a, c, p, d);
    }
    void KeyDown(const std::string& a, const std::string& c, const nlohmann::json& p,
                 const std::string& d) override {
        Touch(a, c, p, d);
    }
    void KeyUp(const std::string& a, const std::string& c, const nlohmann::json& p,
               const std::string& d) override {
        Touch(a, c, p, d);
    }
    void WillAppear(const std::string& a, const std::string& c, const nlohmann::json& p,
                    const std::string& d) override {
        Touch(a, c, p, d);
    }
    void WillDisappear(const std::string& a, const std::string& c, const nlohmann::json& p,
                       const std::string& d) override {
        Touch(a, c, p, d);
    }
    void ApplicationDidLaunch(const std::string& a, const std::string& c, const nlohmann::json& p,
                              const std::string& d) override {
        Touch(a, c, p, d);
    }
    void ApplicationDidTerminate(const std::string& a, const std::string& c,
                                 const nlohmann::json& p, const std::string& d) override {
        Touch(a, c, p, d);
    }
    void DeviceDidConnect(const std::string& d, const nlohmann::json& info) override {
        // There is no action or context here, so empty strings take their places, and the "throw"
        // branch of Touch can't be reached from this event.
        Touch("", "", info, d);
    }
    // nullptr converts to a JSON null, which Touch copies and dumps as the four characters "null".
    void DeviceDidDisconnect(const std::string& d) override { Touch("", "", nullptr, d); }
    void SendToPlugin(const std::string& a, const std::string& c, const nlohmann::json& p,
                      const std::string& d) override {
        Touch(a, c, p, d);
    }
    void PropertyInspectorDidAppear(const std::string& a, const std::string& c,
                                    const nlohmann::json& p, const std::string& d) override {
        Touch(a, c, p, d);
    }
    void SystemDidWakeUp() override { Touch("", "", nullptr, ""); }

private:
    // What a real plugin does with its arguments: copy, print, and throw at
    // whatever it dislikes.
    void Touch(const std::string& a, const std::string& c, const nlohmann::json& p,
               const std::string& d) {
        // A deep copy, so every nested value of the payload is visited.
        const nlohmann::json copy = p;
        length += a.size() + c.size() + d.size() + copy.dump().size();
        // An input chooses this path by giving exactly "throw" as the context. Nothing in this
        // file catches the exception, so one that gets out of DispatchMessage ends the run as a
        // crash.
        if (c == "throw") throw std::runtime_error("operation failed");
    }
    // Grows across calls and inputs; being unsigned, it wraps on overflow without undefined
    // behaviour.
    std::size_t length = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so one plugin serves all inputs of the process and only its running total carries
    // over.
    static TouchingPlugin plugin;
    // Built from pointer and size, because the input has no terminator and may contain zero bytes.
    const std::string text(reinterpret_cast<const char*>(data), size);
    DispatchMessage(websocketpp::frame::opcode::text, text, plugin);
    DispatchMessage(websocketpp::frame::opcode::binary, text, plugin);
    return 0;
}
