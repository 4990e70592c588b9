// The deck's command line: what each option sets, the defaults, and the
// message that names a command line the deck refuses.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "DeckOptions.h"

namespace {

// The list holds no program name: its first element is already read as an option.
DeckOptionsResult Parse(std::vector<std::string> arguments) {
    return ParseDeckOptions(arguments);
}

TEST(DeckOptionsTest, EveryOptionSetsItsValue) {
    // The shortest command line that is accepted, since --plugin is the one option the parser
    // insists on.
    const DeckOptionsResult defaults = Parse({"--plugin", "folder"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->pluginFolder, "folder");
    // The parser leaves an unset profile path empty; it does not fill in what DefaultProfilePath()
    // returns.
    EXPECT_EQ(defaults.options->profilePath, "");
    EXPECT_EQ(defaults.options->port, 0);
    EXPECT_EQ(defaults.options->restartDelayMs, 1000);
    EXPECT_EQ(defaults.options->watchIntervalMs, 500);
    EXPECT_EQ(defaults.options->sleepMs, 1000);
    EXPECT_EQ(defaults.message, "");

    // Several values sit on the edge of their range: 600000 is the longest restart delay and 50
    // the shortest watch interval, as the refusals in the next test show. "0009" is read as
    // decimal 9, and of the two --plugin options the later one wins.
    const DeckOptionsResult all = Parse({"--profile",
                                         "p.json",
                                         "--port",
                                         "0009",
                                         "--restart-delay-ms",
                                         "600000",
                                         "--watch-interval-ms",
                                         "50",
                                         "--sleep-ms",
                                         "20000",
                                         "--simulator",
                                         "sim",
                                         "--show",
                                         "show.json",
                                         "--socket",
                                         "/tmp/s",
                                         "--web",
                                         "web",
                                         "--plugin",
                                         "a",
                                         "--plugin",
                                         "b"});
    // The assertion ends the test on a refusal, before the empty optional would be dereferenced
    // below.
    ASSERT_TRUE(all.options) << all.message;
    const DeckOptions& options = *all.options;
    EXPECT_EQ(options.pluginFolder, "b");
    EXPECT_EQ(options.profilePath, "p.json");
    EXPECT_EQ(options.port, 9);
    EXPECT_EQ(options.restartDelayMs, 600000);
    EXPECT_EQ(options.watchIntervalMs, 50);
    EXPECT_EQ(options.sleepMs, 20000);
    EXPECT_EQ(options.simulatorProgram, "sim");
    EXPECT_EQ(options.showFile, "show.json");
    EXPECT_EQ(options.socketPath, "/tmp/s");
    EXPECT_EQ(options.webFolder, "web");
}

TEST(DeckOptionsTest, ARefusedCommandLineIsNamedWithTheUsage) {
    // Numbers are refused just outside their range (65536 for a port, 49 and 600001 for times) and
    // when a character is not a digit: "8O" ends in the letter O. "0000000001" is refused although
    // its value is 1, while "0009" passes, so the length of a number counts as well as its value.
    const struct {
        std::vector<std::string> arguments;
        std::string firstLine;
    } cases[] = {
        {{}, "vorlane-deck: --plugin FOLDER is required"},
        {{"--port", "80"}, "vorlane-deck: --plugin FOLDER is required"},
        {{"--plugin", "p", "--bogus"}, "vorlane-deck: unknown argument '--bogus'"},
        {{"p"}, "vorlane-deck: unknown argument 'p'"},
        {{"--plugin"}, "vorlane-deck: --plugin needs a value"},
        {{"--plugin", "p", "--port"}, "vorlane-deck: --port needs a value"},
        {{"--plugin", ""}, "vorlane-deck: bad value '' for --plugin"},
        {{"--plugin", "p", "--port", "65536"}, "vorlane-deck: bad value '65536' for --port"},
        {{"--plugin", "p", "--port", "-1"}, "vorlane-deck: bad value '-1' for --port"},
        {{"--plugin", "p", "--port", "8O"}, "vorlane-deck: bad value '8O' for --port"},
        {{"--plugin", "p", "--port", "0000000001"},
         "vorlane-deck: bad value '0000000001' for --port"},
        {{"--plugin", "p", "--watch-interval-ms", "49"},
         "vorlane-deck: bad value '49' for --watch-interval-ms"},
        {{"--plugin", "p", "--sleep-ms", "49"}, "vorlane-deck: bad value '49' for --sleep-ms"},
        {{"--plugin", "p", "--restart-delay-ms", "600001"},
         "vorlane-deck: bad value '600001' for --restart-delay-ms"},
        {{"--plugin", "p", "--socket", ""}, "vorlane-deck: bad value '' for --socket"},
    };
    for (const auto& test : cases) {
        const DeckOptionsResult result = Parse(test.arguments);
        EXPECT_FALSE(result.options) << test.firstLine;
        EXPECT_FALSE(result.helpRequested) << test.firstLine;
        // A refusal carries its one-line reason and then the whole usage text, whereas help gives
        // the usage alone.
        EXPECT_EQ(result.message, test.firstLine + "\n" + DeckUsage());
    }
}

// The last list has an unknown argument after --help, and still help is the answer and not a
// complaint about --bogus.
TEST(DeckOptionsTest, HelpIsGivenWhereverItIsAskedFor) {
    // Only the first element names its type: the loop deduces the list's element type from it,
    // which the bare braces after it could not supply.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--plugin", "p", "--help", "--bogus"}}) {
        const DeckOptionsResult result = Parse(arguments);
        EXPECT_TRUE(result.helpRequested);
        EXPECT_FALSE(result.options);
        EXPECT_EQ(result.message, DeckUsage());
    }
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(DeckUsage().rfind("usage: vorlane-deck --plugin FOLDER [options]\n", 0), 0u);
}

/// Sets an environment variable for one scope, then puts back what was there.
class ScopedEnvironment {
public:
    // A null value removes the variable for the scope, which differs from setting it to an empty
    // string. The change is seen by the whole process, not just by this object's owner.
    ScopedEnvironment(const char* name, const char* value) : name(name) {
        // The old value is copied into a string because the pointer from getenv may no longer be
        // valid once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) before = old;
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // An empty optional means the variable did not exist, so it is removed again; one that existed
    // but was empty is set back to empty.
    ~ScopedEnvironment() {
        if (before) {
            setenv(name, before->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    // A copy would put the old value back a second time, perhaps after another scope had changed
    // the variable.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // Only the pointer is kept and the destructor uses it again, so the name must outlive the
    // object; string literals do.
    const char* name;
    std::optional<std::string> before;
};

TEST(DeckOptionsTest, TheProfileLivesInTheUsersConfigurationFolder) {
    const struct {
        const char* configHome;
        const char* home;
        const char* path;
    } cases[] = {
        {"/xdg", "/home/someone", "/xdg/vorlane-deck/profile.json"},
        // A relative configuration folder is not one: the standard says to ignore it.
        {"relative", "/home/someone", "/home/someone/.config/vorlane-deck/profile.json"},
        {nullptr, "/home/someone", "/home/someone/.config/vorlane-deck/profile.json"},
        {"", "/home/someone", "/home/someone/.config/vorlane-deck/profile.json"},
    };
    for (const auto& test : cases) {
        // Both objects end with each pass of the loop, so every case starts from the environment
        // the test was run in. A null and an empty XDG_CONFIG_HOME are separate cases, and both
        // fall back to .config under HOME.
        ScopedEnvironment configHome("XDG_CONFIG_HOME", test.configHome);
        ScopedEnvironment home("HOME", test.home);
        EXPECT_EQ(DefaultProfilePath(), test.path);
    }
}

}  // namespace
