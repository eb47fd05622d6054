// The shell's layers as shell/shell.h names them: every file of shell/ has
// one, no include points to a higher layer unless ARCHITECTURE.md lists it
// as an upward call, no arrow listed there is stale, and ARCHITECTURE.md
// gives the layers in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// The tests read the source tree at run time, so KX_SOURCE_DIR has to be a string literal naming a
// directory that still exists when they run.
const std::string source_dir = KX_SOURCE_DIR;

// A file that cannot be opened gives an empty list and no error, which is why the tests below
// check that they found something before relying on it.
std::vector<std::string> read_lines(const std::string& path) {
    std::ifstream f(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> words_of(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Layers {
    // A layer's index in names is its height, and patterns refer to layers by that index, so the
    // order of the lines in shell.h decides which includes point up.
    std::vector<std::string> names;                       // lowest first
    std::vector<std::pair<std::string, size_t>> patterns;  // file or prefix*, layer
};

// The "//   name: file file..." lines of shell/shell.h's top comment.
Layers read_layers() {
    Layers l;
    for (const std::string& line : read_lines(source_dir + "/shell/shell.h")) {
        // rfind with position 0 is a prefix test. The first line that is not a comment ends the
        // search, so later comments in the header cannot add layers.
        if (line.rfind("//", 0) != 0) break;
        if (line.rfind("//   ", 0) != 0) continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // The 5 skips the two slashes and three blanks. A line "//   a: x.h y*" as the first layer
        // gives the name "a" and the patterns x.h and y*, both with layer 0.
        std::string name = line.substr(5, colon - 5);
        // Indented prose may contain a colon too; a blank before the colon marks it as prose and
        // not as a layer's name.
        if (name.empty() || name.find(' ') != std::string::npos) continue;
        l.names.push_back(name);
        for (const std::string& f : words_of(line.substr(colon + 1))) l.patterns.push_back({f, l.names.size() - 1});
    }
    return l;
}

// The layer of a file of shell/, or -1 when none names it.
int layer_of(const Layers& l, const std::string& file) {
    // Patterns are tried in the order of the header and the first match wins, so a file's own name
    // must come before a wildcard of another layer that would also cover it.
    for (const auto& [pattern, layer] : l.patterns) {
        if (pattern == file) return (int)layer;
        size_t star = pattern.find('*');
        // For the pattern a*.h the file must start with "a" and end in ".h". The length test, at
        // least 3 here, keeps the two parts from overlapping and the subtraction below from
        // wrapping around, so it has to come first. Only the first star acts as a wildcard.
        if (star != std::string::npos && file.size() >= pattern.size() - 1 &&
            file.compare(0, star, pattern, 0, star) == 0 &&
            file.compare(file.size() - (pattern.size() - star - 1), std::string::npos, pattern, star + 1) == 0)
            return (int)layer;
    }
    return -1;
}

std::vector<std::string> shell_files() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(source_dir + "/shell")) {
        std::string ext = e.path().extension().string();
        if (ext == ".h" || ext == ".cpp") files.push_back(e.path().filename().string());
    }
    // Directory order is unspecified; sorting keeps the failure messages in the same order from
    // run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// The shell headers a file includes.
std::vector<std::string> shell_includes(const std::string& file) {
    std::vector<std::string> out;
    // Only includes written exactly this way at the start of a line count. The part between this
    // lead and the closing quote is returned, so "shell/jobs.h" becomes jobs.h, the form layer_of
    // expects.
    const std::string lead = "#include \"shell/";
    for (const std::string& line : read_lines(source_dir + "/shell/" + file))
        if (line.rfind(lead, 0) == 0) out.push_back(line.substr(lead.size(), line.find('"', lead.size()) - lead.size()));
    return out;
}

// ARCHITECTURE.md's "- `from` → `to`: ..." lines.
std::vector<std::pair<std::string, std::string>> listed_arrows() {
    std::vector<std::pair<std::string, std::string>> arrows;
    const std::string arrow = "` → `";
    for (const std::string& line : read_lines(source_dir + "/ARCHITECTURE.md")) {
        if (line.rfind("- `", 0) != 0) continue;
        size_t mid = line.find(arrow);
        if (mid == std::string::npos) continue;
        size_t end = line.find('`', mid + arrow.size());
        // The 3 skips the dash, blank and backquote. The arrow takes several bytes in UTF-8, but
        // find and size both count bytes, so the cut still falls right: "- `a.cpp` → `b.h`" gives
        // a.cpp and b.h.
        arrows.push_back({line.substr(3, mid - 3), line.substr(mid + arrow.size(), end - mid - arrow.size())});
    }
    return arrows;
}

TEST(ShellLayers, EveryFileHasALayer) {
    Layers l = read_layers();
    ASSERT_GE(l.names.size(), 10u) << "shell/shell.h names no layers";
    for (const std::string& f : shell_files()) EXPECT_GE(layer_of(l, f), 0) << "shell/" << f << " is in no layer of shell/shell.h";
}

TEST(ShellLayers, ArchitectureGivesTheSameOrder) {
    Layers l = read_layers();
    std::string expected;
    for (const std::string& n : l.names) {
        // The layer "lists" is left out of the expected line, so ARCHITECTURE.md has to give the
        // other names alone, joined by arrows and with nothing else on that line.
        if (n == "lists") continue;
        expected += (expected.empty() ? "" : " → ") + n;
    }
    bool found = false;
    for (const std::string& line : read_lines(source_dir + "/ARCHITECTURE.md")) found |= line == expected;
    EXPECT_TRUE(found) << "ARCHITECTURE.md has no line \"" << expected << "\"";
}

TEST(ShellLayers, NoIncludePointsUpUnlisted) {
    Layers l = read_layers();
    auto arrows = listed_arrows();
    for (const std::string& f : shell_files()) {
        int from = layer_of(l, f);
        for (const std::string& h : shell_includes(f)) {
            int to = layer_of(l, h);
            ASSERT_GE(to, 0) << "shell/" << f << " includes shell/" << h << ", which is in no layer";
            // Includes within the same layer or down to a lower one need no entry.
            if (to <= from) continue;
            bool listed = std::find(arrows.begin(), arrows.end(), std::make_pair(f, h)) != arrows.end();
            // Being listed is not enough: the including file must also be a .cpp, so an entry for
            // a header does not excuse it.
            EXPECT_TRUE(listed && f.ends_with(".cpp"))
                << "shell/" << f << " (" << l.names[from] << ") includes shell/" << h << " (" << l.names[to]
                << "), a higher layer" << (f.ends_with(".h") ? "; a header never includes up" : "; ARCHITECTURE.md does not list it");
        }
    }
}

TEST(ShellLayers, EveryListedArrowPointsUp) {
    Layers l = read_layers();
    auto arrows = listed_arrows();
    // Without this check a missing document or a changed list format would leave the loop with
    // nothing to do and the test would pass.
    EXPECT_FALSE(arrows.empty()) << "ARCHITECTURE.md lists no arrows";
    for (const auto& [f, h] : arrows) {
        auto inc = shell_includes(f);
        EXPECT_NE(std::find(inc.begin(), inc.end(), h), inc.end()) << "ARCHITECTURE.md lists " << f << " → " << h << ", which it does not include";
        // The comparison is strict, so an entry between two files of the same layer fails as well.
        EXPECT_LT(layer_of(l, f), layer_of(l, h)) << "ARCHITECTURE.md lists " << f << " → " << h << ", which does not point up";
    }
}
}  // namespace
