// The pictures are generated: art/generate.py writes the SVG sources and the
// render list, render.sh turns them into the committed PNGs. These checks
// keep the three in step, so that the next person who changes the artwork
// starts from sources that really produce what ships.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "BuildPaths.h"
#include "PngFile.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSourceFolder = fs::path(build_paths::SourceFolder()) / "plugin-folder";

struct Render {
    std::string svg;
    // Stands for both width and height in pixels, as the tests expect square pictures.
    std::uint32_t size;
};

// PNG name -> where it comes from, as listed in art/renders.txt.
std::map<std::string, Render> ReadRenderList(const fs::path& file) {
    // A file that cannot be opened gives an empty map rather than an error, so the tests have to
    // notice that themselves.
    std::map<std::string, Render> renders;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string svg, png;
        std::uint32_t size = 0;
        fields >> svg >> png >> size;
        // A repeated name fails the running test but does not stop the reading; the later line
        // then replaces the earlier one.
        EXPECT_FALSE(renders.count(png)) << png << " is rendered twice";
        renders[png] = {svg, size};
    }
    return renders;
}

// Lists the folder's own entries without going into subfolders, and throws if the folder does not
// exist. The extension includes its dot. Directory order is unspecified; the set makes two results
// comparable.
std::set<std::string> NamesIn(const fs::path& folder, const std::string& extension) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            names.insert(entry.path().filename().string());
        }
    }
    return names;
}

// Owns a new temporary folder and deletes it with its contents at the end of the scope, also when
// a failed ASSERT leaves the test early.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "vorlane-art-XXXXXX").string();
        // mkdtemp writes the unique suffix over the six X characters in place, which is why the
        // buffer is a non-const string.
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        // The overload with an error code does not throw for a failed removal, which would end the
        // program if it left a destructor.
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Returns the status from `std::system`, not the plain exit code: 0 means success, while an exit
// code of 1 arrives as 256 on Linux. Output is discarded, so run the command by hand to see why it
// failed.
int RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string Quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

}  // namespace

TEST(Artwork, RenderListMatchesTheCommittedPictures) {
    const auto renders = ReadRenderList(kSourceFolder / "art" / "renders.txt");
    std::set<std::string> listed;
    for (const auto& [png, render] : renders) {
        listed.insert(png);
        SCOPED_TRACE(png);
        EXPECT_TRUE(fs::is_regular_file(kSourceFolder / "art" / render.svg)) << render.svg;
        const PngFile file = InspectPng(ReadWholeFile(kSourceFolder / "Images" / png));
        EXPECT_TRUE(file.valid) << file.problem;
        EXPECT_EQ(file.width, render.size);
        EXPECT_EQ(file.height, render.size);
    }
    // The loop only covers listed names; this comparison also finds a PNG without a line in the
    // list. NamesIn stays at the top level, so a listed name with a subfolder in it would not
    // match.
    EXPECT_EQ(listed, NamesIn(kSourceFolder / "Images", ".png"))
        << "every committed picture must come from a listed source, and every listed one must "
           "exist";
}

#ifdef VORLANE_PYTHON3
TEST(Artwork, GeneratorReproducesTheCommittedSources) {
    ScratchFolder scratch;
    ASSERT_EQ(RunQuietly(std::string(VORLANE_PYTHON3) + " " +
                         Quoted(kSourceFolder / "art" / "generate.py") + " --out " +
                         Quoted(scratch.path())),
              0);
    std::set<std::string> generated = NamesIn(scratch.path(), ".svg");
    // Comparing the names first catches a committed SVG that the generator no longer writes, which
    // the loop over generated names would miss.
    EXPECT_EQ(generated, NamesIn(kSourceFolder / "art", ".svg")) << "stale or missing SVG sources";
    generated.insert("renders.txt");
    for (const auto& name : generated) {
        // Comparing inside EXPECT_TRUE keeps whole file contents out of the failure message.
        EXPECT_TRUE(ReadWholeFile(scratch.path() / name) ==
                    ReadWholeFile(kSourceFolder / "art" / name))
            << "art/" << name
            << " differs from what generate.py writes; edit the generator, not the SVG";
    }
}
#endif

#ifdef VORLANE_RSVG_CONVERT
// Checks that each picture is valid and has its size; the pixels are not compared with the
// committed PNGs.
TEST(Artwork, RenderScriptDrawsEveryListedPictureAtItsSize) {
    ScratchFolder scratch;
    // The converter's folder goes first in PATH for this command only, so programs the script
    // looks up by name are sought there first.
    ASSERT_EQ(
        RunQuietly("PATH=" + fs::path(VORLANE_RSVG_CONVERT).parent_path().string() + ":$PATH " +
                   Quoted(kSourceFolder / "render.sh") + " --out " + Quoted(scratch.path())),
        0);
    const auto renders = ReadRenderList(kSourceFolder / "art" / "renders.txt");
    // With an empty list and an empty output folder the counts below would agree and the loop
    // would check nothing.
    ASSERT_FALSE(renders.empty());
    EXPECT_EQ(NamesIn(scratch.path(), ".png").size(), renders.size());
    for (const auto& [png, render] : renders) {
        const PngFile file = InspectPng(ReadWholeFile(scratch.path() / png));
        EXPECT_TRUE(file.valid) << png << ": " << file.problem;
        EXPECT_EQ(file.width, render.size) << png;
        EXPECT_EQ(file.height, render.size) << png;
    }
}
#endif
