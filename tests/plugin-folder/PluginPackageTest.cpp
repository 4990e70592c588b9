// The plugin folder with the programs of both platforms (the release build's,
// completed by the windows preset), and the package made of it: what the
// manifest names is there and runs on its platform, the Windows files need no
// DLL that Windows lacks, and the package unpacks, as a host unpacks it, into
// a folder whose Linux program serves a host.

#include <cxxabi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "BridgeMembers.h"
#include "BuildPaths.h"
#include "ChildProcess.h"
#include "ExecutableFile.h"
#include "HostManifestRules.h"
#include "PluginManifest.h"
#include "PluginProcess.h"
#include "PngFile.h"
#include "Simulator.h"
#include "TestHost.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kFolder = build_paths::WindowsPluginFolder();
const fs::path kPackage = kFolder.parent_path() / "net.nimbrel.vorlane.streamDeckPlugin";
const std::string kFolderName = "net.nimbrel.vorlane.sdPlugin";
constexpr std::chrono::seconds kPatience{20};

/// The names `library` exports, demangled as the Linux tools show them.
std::set<std::string> ExportedMembers(const fs::path& library) {
    std::set<std::string> names;
    for (const std::string& name : InspectExecutable(ReadWholeFile(library)).exportedNames) {
        int status = 0;
        char* readable = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        names.insert(status == 0 ? readable : name);
        std::free(readable);
    }
    return names;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char character) {
        return static_cast<char>(std::tolower(character));
    });
    return text;
}

/// Every regular file below `folder`, by its path relative to it.
std::map<std::string, fs::path> FilesBelow(const fs::path& folder) {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).string()] = entry.path();
        }
    }
    return files;
}

/// Checks that `program` is a program of the given format that its platform can start.
void ExpectProgram(const fs::path& program, ExecutableFile::Format format) {
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    const ExecutableFile file = InspectExecutable(ReadWholeFile(program));
    EXPECT_EQ(file.problem, "");
    EXPECT_EQ(file.format, format);
    EXPECT_TRUE(file.x86_64);
    EXPECT_TRUE(file.program);
    if (format == ExecutableFile::Format::Elf) {
        EXPECT_EQ(::access(program.c_str(), X_OK), 0) << program << " is not executable";
    } else {
        // A Windows GUI program: the host starting it opens no console window.
        EXPECT_EQ(file.subsystem, 2u);
    }
}

/// Unpacks the package as a host does, into a new folder the caller removes.
fs::path Unpack() {
    char pattern[] = "/tmp/vorlane-package-XXXXXX";
    const fs::path unpacked = ::mkdtemp(pattern);
    ChildProcess::Options unzip;
    unzip.program = VORLANE_UNZIP;
    unzip.arguments = {"-q", kPackage.string(), "-d", unpacked.string()};
    ChildProcess unpacking(unzip);
    EXPECT_EQ(unpacking.WaitForExit(kPatience), 0) << unpacking.Stderr();
    return unpacked;
}

class PluginFolderForEveryPlatform : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kFolder / "vorlane-keys.exe")) {
            GTEST_FAIL()
                << "the Windows programs are not in " << kFolder
                << ": build them first (cmake --preset windows && cmake --build --preset windows)";
        }
        ASSERT_TRUE(fs::is_regular_file(kPackage))
            << kPackage << " is missing: make package writes it";
    }
};

}  // namespace

TEST_F(PluginFolderForEveryPlatform, EveryCodePathNamesAProgramForItsPlatform) {
    const json manifest = json::parse(ReadWholeFile(kFolder / "manifest.json"));
    const json linux = json::parse(ReadWholeFile(kFolder / "manifest.linux.json"));
    // CodePath is what a Linux host runs under Wine when it reads no override.
    const struct {
        const json& manifest;
        const char* key;
        ExecutableFile::Format format;
    } codePaths[] = {
        {manifest, "CodePath", ExecutableFile::Format::Pe},
        {manifest, "CodePathWin", ExecutableFile::Format::Pe},
        {linux, "CodePathLin", ExecutableFile::Format::Elf},
    };
    for (const auto& codePath : codePaths) {
        SCOPED_TRACE(codePath.key);
        ASSERT_TRUE(codePath.manifest.contains(codePath.key) &&
                    codePath.manifest[codePath.key].is_string());
        const fs::path program = kFolder / codePath.manifest[codePath.key].get<std::string>();
        ExpectProgram(program, codePath.format);
    }
}

TEST_F(PluginFolderForEveryPlatform, TheFolderAndThePackagePassTheHostsValidator) {
    const json rules = LoadHostManifestRules();
    const fs::path unpacked = Unpack();
    for (const fs::path& folder : {kFolder, unpacked / kFolderName}) {
        SCOPED_TRACE(folder);
        const json manifest = json::parse(ReadWholeFile(folder / "manifest.json"));
        EXPECT_EQ(CheckManifestAgainstHostRules(rules, manifest, folder),
                  std::vector<std::string>());
    }
    fs::remove_all(unpacked);
}

TEST_F(PluginFolderForEveryPlatform, ALinuxHostRunsTheLinuxProgramWithTheOverrideAndWineWithout) {
    const fs::path unpacked = Unpack();
    for (const fs::path& folder : {kFolder, unpacked / kFolderName}) {
        SCOPED_TRACE(folder);
        const std::string manifest = ReadWholeFile(folder / "manifest.json");
        const std::string linux = ReadWholeFile(folder / "manifest.linux.json");

        // The rule of the virtual deck, which is a Linux host too.
        const PluginProgram wine = ParsePluginManifest(manifest, folder.string()).program;
        EXPECT_EQ(wine.runner, PluginProgram::Runner::Wine);
        ExpectProgram(folder / wine.path, ExecutableFile::Format::Pe);

        const PluginProgram native = ParsePluginManifest(manifest, folder.string(), linux).program;
        EXPECT_EQ(native.runner, PluginProgram::Runner::Native);
        ExpectProgram(folder / native.path, ExecutableFile::Format::Elf);
        EXPECT_EQ(LoadPluginManifest(folder.string()).program.path, native.path);

        TestHost host;
        PluginProcess::Options options;
        options.program = (folder / native.path).string();
        options.workingDirectory = folder.string();
        PluginProcess plugin(host, options);
        EXPECT_EQ(plugin.Registration().value("event", ""), "registerPlugin");
        host.Close();
        EXPECT_EQ(plugin.Process().WaitForExit(kPatience), 0);
    }
    fs::remove_all(unpacked);
}

TEST_F(PluginFolderForEveryPlatform, TheWindowsFilesNeedNoDllButWindowsOwnAndTheirOwn) {
    // What every Windows 10 has; the C++ runtime of the compiler is not among
    // them, so it must be linked into the files themselves.
    const std::set<std::string> system = {"kernel32.dll", "msvcrt.dll", "ws2_32.dll",
                                          "mswsock.dll",  "user32.dll", "advapi32.dll",
                                          "bcrypt.dll",   "ntdll.dll"};
    std::set<std::string> own;
    for (const auto& [name, path] : FilesBelow(kFolder)) own.insert(Lower(name));
    const std::map<std::string, bool> windowsFiles = {
        {"vorlane-keys.exe", true}, {"VorlaneBridge.dll", false}, {"VorlaneLibrary.dll", false}};
    for (const auto& [name, program] : windowsFiles) {
        SCOPED_TRACE(name);
        const ExecutableFile file = InspectExecutable(ReadWholeFile(kFolder / name));
        ASSERT_EQ(file.format, ExecutableFile::Format::Pe) << file.problem;
        EXPECT_TRUE(file.x86_64);
        EXPECT_EQ(file.program, program);
        EXPECT_FALSE(file.importedLibraries.empty());
        for (const std::string& library : file.importedLibraries) {
            EXPECT_TRUE(system.count(Lower(library)) || own.count(Lower(library))) << library;
        }
    }
    // The program imports the bridge at load time; the bridge loads the binding itself.
    const ExecutableFile program = InspectExecutable(ReadWholeFile(kFolder / "vorlane-keys.exe"));
    EXPECT_EQ(std::count(program.importedLibraries.begin(), program.importedLibraries.end(),
                         "VorlaneBridge.dll"),
              1);
}

TEST_F(PluginFolderForEveryPlatform, TheDllsExportTheirClassAndNothingElse) {
    EXPECT_EQ(ExportedMembers(kFolder / "VorlaneBridge.dll"), BridgeMembers());
    const std::set<std::string> binding = ExportedMembers(kFolder / "VorlaneLibrary.dll");
    // The members the bridge looks up by name are among them.
    EXPECT_TRUE(binding.count("VorlaneBinding::VorlaneBinding()"));
    EXPECT_TRUE(binding.count("VorlaneBinding::Dispose()"));
    EXPECT_TRUE(binding.count("VorlaneBinding::GetShotNameWithIndex[abi:cxx11](int)"));
    for (const std::string& name : binding) {
        EXPECT_EQ(name.rfind("VorlaneBinding::", 0), 0u) << name;
    }
}

TEST_F(PluginFolderForEveryPlatform, ThePackageUnpacksToTheFolderAndItsLinuxProgramServesAHost) {
    const fs::path unpacked = Unpack();

    // One folder, holding exactly the plugin folder's files.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(unpacked)) {
        top.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(top, std::vector<std::string>{kFolderName});
    const fs::path installed = unpacked / kFolderName;
    const std::map<std::string, fs::path> expected = FilesBelow(kFolder);
    const std::map<std::string, fs::path> files = FilesBelow(installed);
    ASSERT_EQ(files.size(), expected.size());
    for (const auto& [name, path] : expected) {
        ASSERT_TRUE(files.count(name)) << name;
        EXPECT_TRUE(ReadWholeFile(path) == ReadWholeFile(files.at(name))) << name << " differs";
    }

    Simulator vorlane;
    TestHost host;
    PluginProcess::Options options;
    options.program = (installed / "vorlane-keys").string();
    options.workingDirectory = installed.string();
    options.environment = {{"VORLANE_AUTOMATION_SOCKET", vorlane.SocketPath()}};
    {
        PluginProcess plugin(host, options);
        const size_t mark = plugin.FirstMessageAfterRegistration();
        host.SendEvent("willAppear", "net.nimbrel.vorlane.broadcast", "AIR",
                       TestHost::ActionPayload());
        host.SendApplicationEvent("applicationDidLaunch");
        const auto started = host.WaitForMessage(
            [](const json& message) {
                return message.value("event", "") == "logMessage" &&
                       message["payload"].value("message", "") ==
                           "Starting polling thread for Vorlane";
            },
            kPatience, mark);
        EXPECT_TRUE(started) << "the unpacked program did not reach Vorlane";
        host.SendEvent("keyDown", "net.nimbrel.vorlane.broadcast", "AIR",
                       TestHost::ActionPayload());
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (vorlane.Call("sim.State")["broadcasting"] != true &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_EQ(vorlane.Call("sim.State")["broadcasting"], true);
        host.Close();
        EXPECT_EQ(plugin.Process().WaitForExit(kPatience), 0);
    }
    fs::remove_all(unpacked);
}
