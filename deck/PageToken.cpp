#include "PageToken.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "Profile.h"

namespace {

constexpr std::size_t kTokenBytes = 32;

std::string_view QueryOf(const std::string& resource) {
    const std::size_t question = resource.find('?');
    if (question == std::string::npos) return {};
    std::string_view query(resource);
    query = query.substr(question + 1);
    return query.substr(0, query.find('#'));
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

/// What the kept file holds, or why it is not to be used.
struct FileRead {
    std::string token;
    /// Empty when the file is fine or simply absent.
    std::string problem;
};

FileRead ReadKeptToken(const std::string& file) {
    FileRead read;
    // A link could point anywhere, a file of another user's making could
    // hold a token they know: neither is followed or believed.
    const int descriptor = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        if (errno != ENOENT) read.problem = "cannot be opened (" + ErrorText(errno) + ")";
        return read;
    }
    struct stat status {};
    char bytes[256];
    ssize_t count = -1;
    if (fstat(descriptor, &status) != 0) {
        read.problem = "cannot be inspected (" + ErrorText(errno) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        read.problem = "is not a plain file";
    } else if (status.st_uid != geteuid()) {
        read.problem = "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & 077) != 0) {
        read.problem = "is open to group or others";
    } else {
        do {
            count = ::read(descriptor, bytes, sizeof bytes);
        } while (count < 0 && errno == EINTR);
        std::string text(bytes, count > 0 ? static_cast<std::size_t>(count) : 0);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (PageToken::IsWellFormed(text)) {
            read.token = std::move(text);
        } else {
            read.problem = "does not hold a token";
        }
    }
    close(descriptor);
    return read;
}

/// Writes `token` to `file` whole: a private temporary file beside it,
/// renamed into place. Returns the error text, empty on success.
std::string WriteKeptToken(const std::string& file, const std::string& token) {
    std::vector<char> pattern(file.begin(), file.end());
    const std::string suffix = ".XXXXXX";
    pattern.insert(pattern.end(), suffix.begin(), suffix.end());
    pattern.push_back('\0');
    // mkostemp makes the file with mode 0600 whatever the umask.
    std::vector<char> attempt = pattern;
    int descriptor = mkostemp(attempt.data(), O_CLOEXEC);
    if (descriptor < 0 && errno == ENOENT) {
        // A first start: the token comes before any key is saved.
        try {
            MakeFolders(ParentFolder(file));
        } catch (const ProfileError& error) {
            return error.what();
        }
        attempt = pattern;
        descriptor = mkostemp(attempt.data(), O_CLOEXEC);
    }
    if (descriptor < 0) return ErrorText(errno);
    pattern = attempt;
    const std::string temporary = pattern.data();
    const std::string text = token + "\n";
    std::size_t written = 0;
    int error = 0;
    while (written < text.size()) {
        const ssize_t count = write(descriptor, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            error = count < 0 ? errno : EIO;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (error == 0 && (fchmod(descriptor, 0600) != 0 || fsync(descriptor) != 0)) error = errno;
    if (close(descriptor) != 0 && error == 0) error = errno;
    if (error == 0 && rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        return ErrorText(error);
    }
    return {};
}

}  // namespace

PageToken PageToken::Generate() {
    unsigned char bytes[kTokenBytes];
    std::size_t filled = 0;
    while (filled < kTokenBytes) {
        const ssize_t count = getrandom(bytes + filled, kTokenBytes - filled, 0);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            throw std::runtime_error(std::string("cannot read random bytes: ") +
                                     std::strerror(errno));
        }
        filled += static_cast<std::size_t>(count);
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0xF]);
    }
    return PageToken(std::move(text));
}

PageToken::Kept PageToken::LoadOrCreate(const std::string& file) {
    FileRead read = ReadKeptToken(file);
    if (!read.token.empty()) return {PageToken(std::move(read.token)), {}};
    Kept kept{Generate(), {}};
    if (!read.problem.empty()) {
        kept.notice = "The page token file " + file + " " + read.problem +
                      "; made a new token, so open tabs need the address printed now.";
    }
    const std::string error = WriteKeptToken(file, kept.token.Text());
    if (!error.empty()) {
        kept.notice = "ERROR: cannot keep the page token in " + file + " (" + error +
                      "); after a restart, open tabs need the address printed then.";
    }
    return kept;
}

PageToken::PageToken(std::string tokenText) : text(std::move(tokenText)) {}

bool PageToken::IsWellFormed(std::string_view candidate) {
    if (candidate.size() != 2 * kTokenBytes) return false;
    for (char character : candidate) {
        const bool digit = character >= '0' && character <= '9';
        const bool letter = character >= 'a' && character <= 'f';
        if (!digit && !letter) return false;
    }
    return true;
}

bool PageToken::Matches(std::string_view candidate) const {
    // Every byte is looked at whatever differs, so the time taken tells an
    // attacker nothing about how much of a guess was right. The length is no secret.
    if (candidate.size() != text.size() || text.empty()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t position = 0; position < text.size(); ++position) {
        difference |= static_cast<unsigned char>(candidate[position] ^ text[position]);
    }
    return difference == 0;
}

bool PageToken::IsCarriedBy(const std::string& resource) const {
    std::string_view query = QueryOf(resource);
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        constexpr std::string_view kName = "token=";
        if (pair.substr(0, kName.size()) == kName && Matches(pair.substr(kName.size()))) {
            return true;
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return false;
}
