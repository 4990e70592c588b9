#pragma once

#include <stdexcept>
#include <string>

namespace automation {

/// Why a call failed.
class AutomationError : public std::runtime_error {
public:
    enum class Kind {
        ConnectFailed,   ///< no socket or endpoint file, refused, the token refused, or the path is
                         ///< unusable
        Timeout,         ///< no reply within the call time-out
        Closed,          ///< the other end closed the connection or it broke
        ErrorReply,      ///< the application answered with an error
        BadReply,        ///< the reply was not a well-formed reply to this request
        InvalidRequest,  ///< the arguments do not fit the operation; nothing was sent
    };

    AutomationError(Kind what, const std::string& message)
        : std::runtime_error(message), kind(what) {}

    Kind GetKind() const { return kind; }

private:
    Kind kind;
};

}  // namespace automation
