/*
 * Reads a plugin folder's manifest files and turns them into a checked PluginManifest, or throws
 * ManifestError with a message naming the problem. LoadPluginManifest reads the files under a size
 * limit, hands their text to ParsePluginManifest and then checks that the chosen program exists on
 * disk. Parsing itself works on text alone and does not open the files. Structural problems stop
 * the load, while many optional members just fall back to a default.
 */
#include "PluginManifest.h"

#include <cerrno>
#include <filesystem>

#include "JsonLimits.h"
#include "JsonMembers.h"
#include "WholeFile.h"

namespace {

/// Manifests are a few kilobytes; this leaves room for very many actions.
constexpr std::size_t kMaximumManifestBytes = 1024 * 1024;

// Trailing slashes are removed first, so "/plugins/clock.sdPlugin/" gives "clock.sdPlugin" and not
// an empty name. The size test keeps a lone "/" from being trimmed to nothing.
std::string FolderName(const std::string& folder) {
    std::string trimmed = folder;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    auto slash = trimmed.find_last_of('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// The host monitors applications per platform; the deck stands in for the
// Windows host, so the Windows list wins and the macOS list is the fallback.
std::vector<std::string> MonitoredApplications(const nlohmann::json& manifest) {
    std::vector<std::string> applications;
    auto monitored = manifest.find("ApplicationsToMonitor");
    if (monitored == manifest.end() || !monitored->is_object()) {
        return applications;
    }
    for (const char* platform : {"windows", "mac"}) {
        auto list = monitored->find(platform);
        if (list == monitored->end() || !list->is_array()) {
            continue;
        }
        for (const auto& entry : *list) {
            if (entry.is_string() && !entry.get<std::string>().empty()) {
                applications.push_back(entry.get<std::string>());
            }
        }
        // The first platform that yields a usable name ends the search. A Windows list that is
        // empty, or holds only empty strings and non-strings, therefore still lets the macOS list
        // be used.
        if (!applications.empty()) {
            break;
        }
    }
    return applications;
}

nlohmann::json ParseManifestObject(const std::string& text, const std::string& name,
                                   const std::string& folder) {
    // Checked on the raw text, before a JSON tree is built from it.
    if (NestsDeeperThan(text, kMaximumFileDepth)) {
        throw ManifestError(name + " in " + folder + " nests deeper than " +
                            std::to_string(kMaximumFileDepth) + " levels");
    }
    nlohmann::json manifest;
    try {
        manifest = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw ManifestError(name + " in " + folder + " is not valid JSON: " + error.what());
    }
    if (!manifest.is_object()) {
        throw ManifestError(name + " in " + folder + " is not a JSON object");
    }
    return manifest;
}

/// The file's text, or nothing when it does not exist. Throws ManifestError
/// when it exists but cannot be read, is not a regular file (a FIFO would keep
/// the deck waiting before it starts) or is too large to be a manifest.
std::optional<std::string> ReadManifestFile(const std::string& path, bool required) {
    files::OpenOptions options;
    options.nonBlocking = true;
    options.regularOnly = true;
    // Reading up to one byte past the limit makes an oversized file recognisable: 1,048,576 bytes
    // are accepted, 1,048,577 are refused below. With the exact limit, a cut-off file would look
    // like one that just fits.
    const files::FileRead read = files::ReadWholeFile(path, options, kMaximumManifestBytes + 1);
    // Only absence excuses an optional file. One that exists but cannot be opened is still an
    // error, so an override is not silently ignored.
    if (read.failure == files::ReadFailure::Open && read.error == ENOENT && !required) {
        return std::nullopt;
    }
    if (read.failure == files::ReadFailure::NotRegular) {
        throw ManifestError(path + " is not a regular file");
    }
    if (!read.Succeeded()) {
        throw ManifestError("cannot read " + path);
    }
    if (read.bytes.size() > kMaximumManifestBytes) {
        throw ManifestError(path + " is larger than " +
                            std::to_string(kMaximumManifestBytes >> 20) + " MiB");
    }
    return read.bytes;
}

}  // namespace

bool ManifestAction::On(const std::string& controller) const {
    for (const auto& candidate : controllers) {
        if (candidate == controller) return true;
    }
    return false;
}

// The pointer leads into the actions vector, so it holds only until that vector changes or the
// manifest goes away.
const ManifestAction* PluginManifest::FindAction(const std::string& actionUuid) const {
    for (const auto& action : actions) {
        if (action.uuid == actionUuid) {
            return &action;
        }
    }
    return nullptr;
}

PluginManifest ParsePluginManifest(const std::string& text, const std::string& folder,
                                   const std::optional<std::string>& linuxOverride) {
    const nlohmann::json manifest = ParseManifestObject(text, "manifest.json", folder);
    // Stays a null JSON value when there is no override file. The override only takes part in
    // choosing the program; names, actions and the rest come from manifest.json.
    const nlohmann::json override =
        linuxOverride ? ParseManifestObject(*linuxOverride, "manifest.linux.json", folder)
                      : nlohmann::json();
    PluginManifest result;
    result.folder = folder;
    std::string folderName = FolderName(folder);
    const std::string suffix = ".sdPlugin";
    // The strict comparison leaves a folder called just ".sdPlugin" unchanged, where cutting the
    // suffix would give an empty identifier.
    if (folderName.size() > suffix.size() &&
        folderName.compare(folderName.size() - suffix.size(), suffix.size(), suffix) == 0) {
        folderName.resize(folderName.size() - suffix.size());
    }
    result.uuid = folderName;
    result.name = ReadStringMember(manifest, "Name", "");
    result.version = ReadStringMember(manifest, "Version", "");
    result.author = ReadStringMember(manifest, "Author", "");
    result.icon = ReadStringMember(manifest, "Icon", "");
    try {
        result.program = ChooseLinuxProgram(manifest, override);
    } catch (const ManifestError& error) {
        // Rethrown with the folder in front, so the log reader learns which plugin the reason
        // belongs to.
        throw ManifestError("the plugin in " + folder + " cannot run here: " + error.what());
    }
    result.monitoredApplications = MonitoredApplications(manifest);
    const std::string pluginInspector = ReadStringMember(manifest, "PropertyInspectorPath", "");

    auto actions = manifest.find("Actions");
    if (actions == manifest.end() || !actions->is_array() || actions->empty()) {
        throw ManifestError("manifest.json in " + folder + " lists no Actions");
    }
    for (const auto& entry : *actions) {
        if (!entry.is_object()) {
            throw ManifestError("manifest.json in " + folder +
                                " has an action that is not an object");
        }
        ManifestAction action;
        action.uuid = ReadStringMember(entry, "UUID", "");
        if (action.uuid.empty()) {
            throw ManifestError("manifest.json in " + folder + " has an action without UUID");
        }
        // Looks through the actions stored so far. Identifiers must be unique because FindAction
        // returns the first match and would never reach a second one.
        if (result.FindAction(action.uuid) != nullptr) {
            throw ManifestError("manifest.json in " + folder + " lists the action " + action.uuid +
                                " twice");
        }
        action.name = ReadStringMember(entry, "Name", "");
        if (action.name.empty()) {
            action.name = action.uuid;
        }
        action.tooltip = ReadStringMember(entry, "Tooltip", "");
        action.icon = ReadStringMember(entry, "Icon", "");
        action.propertyInspectorPath = ReadStringMember(entry, "PropertyInspectorPath", "");
        // An action without its own inspector page takes the plugin-wide one, which may be empty
        // too.
        if (action.propertyInspectorPath.empty()) {
            action.propertyInspectorPath = pluginInspector;
        }
        auto states = entry.find("States");
        // Only the first state is read; without one, the image and title alignment keep the
        // defaults of ManifestAction.
        if (states != entry.end() && states->is_array() && !states->empty() &&
            states->front().is_object()) {
            action.stateImage = ReadStringMember(states->front(), "Image", "");
            const std::string alignment = ReadStringMember(states->front(), "TitleAlignment", "");
            // Any other word is ignored and leaves the default alignment.
            if (alignment == "top" || alignment == "middle" || alignment == "bottom") {
                action.titleAlignment = alignment;
            }
        }
        auto controllers = entry.find("Controllers");
        if (controllers != entry.end() && controllers->is_array()) {
            // The default controllers apply only when the manifest has no Controllers array, so
            // they are dropped before the listed ones are added.
            action.controllers.clear();
            for (const auto& controller : *controllers) {
                // A non-string entry equals neither name, so the string conversion below cannot
                // fail. Unknown names are skipped: ["Keypad", "Knob"] keeps Keypad, while ["Knob"]
                // alone ends in the error below.
                if (controller == "Keypad" || controller == "Encoder") {
                    action.controllers.push_back(controller.get<std::string>());
                }
            }
            if (action.controllers.empty()) {
                throw ManifestError("manifest.json in " + folder + " gives the action " +
                                    action.uuid + " no controller the deck knows");
            }
        }
        auto encoder = entry.find("Encoder");
        if (encoder != entry.end() && encoder->is_object()) {
            action.encoderLayout = ReadStringMember(*encoder, "layout", "");
            nlohmann::json descriptions;
            ReadObjectMember(*encoder, "TriggerDescription", descriptions);
            // Pairs the manifest's capitalised names with the lower-case ones that the
            // setTriggerDescription command also uses. Empty texts are left out, so a missing
            // entry means no description.
            for (const auto& [manifestName, name] :
                 {std::pair{"Rotate", "rotate"}, std::pair{"Push", "push"},
                  std::pair{"Touch", "touch"}, std::pair{"LongTouch", "longTouch"}}) {
                const std::string description = ReadStringMember(descriptions, manifestName, "");
                if (!description.empty()) action.triggerDescription[name] = description;
            }
        }
        result.actions.push_back(std::move(action));
    }
    return result;
}

PluginManifest LoadPluginManifest(const std::string& folder) {
    // Dereferencing is allowed because a required file either yields its text or throws; only an
    // optional one can come back empty.
    const std::string text = *ReadManifestFile(folder + "/manifest.json", true);
    PluginManifest manifest =
        ParsePluginManifest(text, folder, ReadManifestFile(folder + "/manifest.linux.json", false));
    const PluginProgram& program = manifest.program;
    // An absolute program path is used as it stands, any other is taken relative to the plugin
    // folder.
    const std::string path =
        program.path.front() == '/' ? program.path : folder + "/" + program.path;
    // Checked at load time, so a missing program, or a directory in its place, is reported with
    // the member that named it and the reason it was chosen, before any launch is tried.
    if (!std::filesystem::is_regular_file(path)) {
        throw ManifestError("the plugin in " + folder + " cannot run here: " + program.member +
                            " names \"" + program.path + "\", which is not a file in the folder (" +
                            program.reason + ")");
    }
    return manifest;
}
