#pragma once

#include <optional>
#include <string_view>

#include "Framing.h"

namespace automation {

/// The compact readers behind ParseRequest and ParseReply. They read only the form every
/// client of ours writes ({"id":N,"op":"Name","args":[...]} and {"id":N,"result":V}, no
/// spaces, integers, booleans, null and plain ASCII strings) and give nothing for anything
/// else, which the general readers then take. They are exposed so that tests and the fuzzer
/// can check that both agree wherever the compact one answers.
std::optional<Request> ParseCompactRequest(std::string_view line);
std::optional<Reply> ParseCompactReply(std::string_view line);

}  // namespace automation
