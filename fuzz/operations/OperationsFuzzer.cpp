// Sends the simulated Vorlane well-formed requests for every operation of its
// table (the binding's, which come from their list, and the simulator's own
// controls), with arguments drawn from the input, over two connections.
// Besides crashes, it checks that every operation of the binding is answered
// with a result of the shape its line in the list gives, until a fault is
// injected.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Framing.h"
#include "Operations.h"
#include "RequestHandler.h"
#include "ShowFile.h"

using automation::ValueType;
using nlohmann::json;

namespace {

/// Strings that mean something to the simulator: the shot names of the sample
/// show, and the operation names and fault modes sim.Fault takes.
std::vector<std::string> KnownWords() {
    std::vector<std::string> words = {"*", "error", "hang", "delay", "none", ""};
    for (const automation::OperationInfo& operation : automation::AllOperations()) {
        words.emplace_back(operation.name);
    }
    // Kept in a variable: a range-for over a member of a temporary reads freed memory.
    const json state = show_file::Sample().State();
    for (const json& layer : state["layers"]) {
        for (const json& shot : layer["shots"]) words.push_back(shot["name"].get<std::string>());
    }
    return words;
}

std::string DrawString(FuzzedDataProvider& input) {
    static const std::vector<std::string> words = KnownWords();
    if (input.ConsumeBool())
        return words[input.ConsumeIntegralInRange<std::size_t>(0, words.size() - 1)];
    // Any text: seven-bit bytes are always valid UTF-8, which JSON needs.
    std::string text = input.ConsumeRandomLengthString(64);
    for (char& byte : text) byte = static_cast<char>(byte & 0x7F);
    return text;
}

json Draw(FuzzedDataProvider& input, ValueType type) {
    switch (type) {
        case ValueType::Bool:
            return input.ConsumeBool();
        case ValueType::Int:
            // Mostly layers, positions and identifiers of the sample show.
            return input.ConsumeBool() ? input.ConsumeIntegralInRange<int>(-1, 40)
                                       : input.ConsumeIntegral<int>();
        case ValueType::String:
            return DrawString(input);
        case ValueType::StringList: {
            json names = json::array();
            for (int count = input.ConsumeIntegralInRange<int>(0, 8); count > 0; --count) {
                names.push_back(DrawString(input));
            }
            return names;
        }
        default:  // no operation takes any other kind of argument
            return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    RequestHandler handler(show_file::Sample());
    ConnectionState connections[2] = {{1, 1, 0}, {2, 1, 0}};
    const std::vector<automation::OperationInfo>& operations = automation::AllOperations();
    bool faulted = false;
    for (std::uint64_t id = 0; input.remaining_bytes() > 0; ++id) {
        const automation::OperationInfo& operation =
            operations[input.ConsumeIntegralInRange<std::size_t>(0, operations.size() - 1)];
        json arguments = json::array();
        for (ValueType type : operation.arguments) arguments.push_back(Draw(input, type));
        faulted = faulted || operation.operation == automation::Operation::SimFault;

        std::string line = automation::EncodeRequest(id, operation.name, arguments);
        line.pop_back();  // the line feed
        const RequestHandler::Response response =
            handler.Handle(connections[input.ConsumeBool() ? 1 : 0], line);
        if (!operation.control && !faulted) {
            if (!response.reply) std::abort();
            std::string_view text = *response.reply;
            text.remove_suffix(1);
            const std::optional<automation::Reply> reply = automation::ParseReply(text);
            if (!reply || reply->isError ||
                !automation::IsOfType(operation.result, reply->result)) {
                std::abort();
            }
        }
        if (response.quit) break;
    }
    return 0;
}
