// Feeds arbitrary bytes to the simulated Vorlane's request handling, line by
// line, over two connections. Besides crashes, it checks that the compact
// readers never disagree with the general ones, and that every request line
// gets exactly one well-formed reply unless a fault says otherwise.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "CompactLine.h"
#include "Framing.h"
#include "LineReader.h"
#include "RequestHandler.h"
#include "ShowFile.h"

namespace {

void CheckReadersAgree(std::string_view line) {
    if (const auto compact = automation::ParseCompactRequest(line)) {
        const automation::ParsedRequest general = automation::ParseGeneralRequest(line);
        if (!general.request || general.request->id != compact->id ||
            general.request->operation != compact->operation ||
            general.request->arguments.dump() != compact->arguments.dump()) {
            std::abort();
        }
    }
    if (const auto compact = automation::ParseCompactReply(line)) {
        const auto general = automation::ParseGeneralReply(line);
        if (!general || general->id != compact->id || general->isError ||
            general->result != compact->result) {
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RequestHandler handler(show_file::Sample());
    ConnectionState connections[2] = {{1, 1, 0}, {2, 1, 0}};
    automation::LineReader reader(4096);
    reader.Append(reinterpret_cast<const char*>(data), size);
    std::size_t index = 0;
    while (std::optional<std::string> line = reader.NextLine()) {
        CheckReadersAgree(*line);
        const RequestHandler::Response response = handler.Handle(connections[index++ % 2], *line);
        if (response.reply) {
            std::string_view reply = *response.reply;
            if (reply.empty() || reply.back() != '\n' || reply.find('\n') != reply.size() - 1)
                std::abort();
            reply.remove_suffix(1);
            if (!automation::ParseReply(reply)) std::abort();
        }
        if (response.quit) break;
    }
    return 0;
}
