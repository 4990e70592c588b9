#include "PageToken.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "ParentFolder.h"
#include "Profile.h"
#include "ReplacingWrite.h"
#include "WholeFile.h"

namespace {

constexpr std::size_t kTokenBytes = 32;
/// What is read of the kept file: the token, its line end and room to spare.
constexpr std::size_t kKeptFileBytes = 256;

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
struct KeptFile {
    std::string token;
    /// Empty when the file is fine or simply absent.
    std::string problem;
};

KeptFile ReadKeptToken(const std::string& file) {
    KeptFile read;
    // A link could point anywhere, a file of another user's making could
    // hold a token they know: neither is followed or believed.
    files::OpenOptions options;
    options.noFollow = true;
    options.nonBlocking = true;
    const files::OpenedFile opened = files::OpenForReading(file, options);
    if (!opened.descriptor.IsOpen()) {
        if (opened.error != ENOENT)
            read.problem = "cannot be opened (" + ErrorText(opened.error) + ")";
        return read;
    }
    struct stat status {};
    if (fstat(opened.descriptor.Get(), &status) != 0) {
        read.problem = "cannot be inspected (" + ErrorText(errno) + ")";
    } else if (!S_ISREG(status.st_mode)) {
        read.problem = "is not a plain file";
    } else if (status.st_uid != geteuid()) {
        read.problem = "belongs to another user (uid " + std::to_string(status.st_uid) + ")";
    } else if ((status.st_mode & 077) != 0) {
        read.problem = "is open to group or others";
    } else {
        // A file that cannot be read holds no token, as one that holds something else.
        std::string text = files::ReadAll(opened.descriptor, kKeptFileBytes).bytes;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        if (PageToken::IsWellFormed(text)) {
            read.token = std::move(text);
        } else {
            read.problem = "does not hold a token";
        }
    }
    return read;
}

/// Writes `token` to `file` whole: a private temporary file beside it,
/// renamed into place. Returns the error text, empty on success.
std::string WriteKeptToken(const std::string& file, const std::string& token) {
    // The temporary is made with mode 0600, and set to it again whatever the umask.
    files::ReplaceOptions options;
    options.ignoreUmask = true;
    options.flushFile = true;
    const std::string text = token + "\n";
    files::ReplaceResult replaced = files::WriteReplacing(file, text, options);
    if (replaced.failed == files::ReplaceResult::Step::Create && replaced.error == ENOENT) {
        // A first start: the token comes before any key is saved.
        try {
            MakeFolders(files::ParentFolder(file));
        } catch (const ProfileError& error) {
            return error.what();
        }
        replaced = files::WriteReplacing(file, text, options);
    }
    return replaced.Succeeded() ? std::string() : ErrorText(replaced.error);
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
    KeptFile read = ReadKeptToken(file);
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
