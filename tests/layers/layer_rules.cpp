/*
 * Holds a source tree to the layering that its own README files state. Layer lines in the READMEs
 * become layers and globs, the names they may include become indices of other layers, and the
 * CMake files give the folders where includes are looked up. Source files are then placed in
 * layers by glob, and their #include lines are resolved and judged against the rule of the
 * including layer. These steps share the Checker's tables and each reads what earlier ones filled,
 * so their order matters. A broken rule is recorded in the report and the check goes on, so one
 * run shows as many problems as it can.
 */
#include "layer_rules.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string_view>

namespace layers {
namespace {

namespace fs = std::filesystem;

// The headers of the C and C++ standard libraries, always allowed. signal.h
// and time.h are left out: a file includes them for POSIX's sigaction and
// clock_gettime, so they count as os (<csignal> and <ctime> stay standard).
const std::set<std::string> standard_headers = {
    // C++
    "algorithm", "any", "array", "atomic", "barrier", "bit", "bitset", "charconv", "chrono",
    "codecvt", "compare", "complex", "concepts", "condition_variable", "coroutine", "deque",
    "exception", "execution", "expected", "filesystem", "format", "forward_list", "fstream",
    "functional", "future", "initializer_list", "iomanip", "ios", "iosfwd", "iostream",
    "istream", "iterator", "latch", "limits", "list", "locale", "map", "memory",
    "memory_resource", "mutex", "new", "numbers", "numeric", "optional", "ostream", "print",
    "queue", "random", "ranges", "ratio", "regex", "scoped_allocator", "semaphore", "set",
    "shared_mutex", "source_location", "span", "spanstream", "sstream", "stack", "stacktrace",
    "stdexcept", "stop_token", "streambuf", "string", "string_view", "syncstream",
    "system_error", "thread", "tuple", "type_traits", "typeindex", "typeinfo",
    "unordered_map", "unordered_set", "utility", "valarray", "variant", "vector", "version",
    // C, by their C++ names
    "cassert", "cctype", "cerrno", "cfenv", "cfloat", "cinttypes", "ciso646", "climits",
    "clocale", "cmath", "csetjmp", "csignal", "cstdarg", "cstddef", "cstdint", "cstdio",
    "cstdlib", "cstring", "ctime", "cuchar", "cwchar", "cwctype",
    // C, by their own names
    "assert.h", "complex.h", "ctype.h", "errno.h", "fenv.h", "float.h", "inttypes.h",
    "iso646.h", "limits.h", "locale.h", "math.h", "setjmp.h", "stdalign.h", "stdarg.h",
    "stdatomic.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h",
    "stdnoreturn.h", "string.h", "tgmath.h", "uchar.h", "wchar.h", "wctype.h"};

// Libraries, by the header or the folder of headers they are included as;
// a rule names one as lib:NAME. Any other angle-bracket header is os.
const std::vector<std::pair<std::string, std::string>> library_headers = {
    {"png.h", "png"},         {"pngconf.h", "png"},      {"simavr/", "simavr"},
    {"avr/", "avr"},          {"gtest/", "gtest"},       {"gmock/", "gmock"},
    {"benchmark/", "benchmark"}, {"zlib.h", "z"}};

// The UTF-8 bytes of the dash that a layer line needs before "may include"; a plain hyphen there
// does not match.
const std::string em_dash = "\xE2\x80\x94";

// A layer is identified by part and name together, since two parts may use the same layer name.
// The upper fields come straight from the README line, the lower ones from resolve_names.
struct Layer {
    std::string part;  // the top folder whose README states it
    std::string name;
    std::vector<std::string> globs;
    std::vector<std::string> may_include;  // as written
    std::string readme;
    // Counted from 1, for failure messages.
    int line = 0;
    // Filled from may_include once every README is read.
    std::set<std::size_t> reaches;
    // Allows angle-bracket headers that are neither project files, standard headers nor listed in
    // library_headers.
    bool reaches_os = false;
    // Names without their "lib:", so that they compare equal to the second item of a
    // library_headers pair.
    std::set<std::string> libraries;
};

// One pattern of one layer, where layer is an index into layers_. The count of matches includes
// files that a more specific glob won, so zero means that the pattern fits no file at all.
struct Glob {
    std::string pattern;
    std::size_t layer;
    std::string readme;
    int line;
    std::size_t matches = 0;
};

// The '\r' is in the set because read_lines leaves it on lines that end in CR LF. Text of blanks
// alone gives an empty string.
std::string trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// One item of a list, trimmed, without the backticks a README may put round it.
std::string list_item(std::string_view text) {
    std::string item = trim(text);
    // The size test leaves a lone backtick as it is, since it would otherwise count as both the
    // opening and the closing one.
    if (item.size() >= 2 && item.front() == '`' && item.back() == '`') {
        item = item.substr(1, item.size() - 2);
    }
    return item;
}

// Gives at least one item: empty text yields one empty string, and "a,,b" yields an empty one in
// the middle. The callers reject empty items, so a stray comma in a README is reported.
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // For the last item comma is npos, and the oversized length is clipped to the end of the
        // text.
        items.push_back(list_item(std::string_view(text).substr(start, comma - start)));
        if (comma == std::string::npos) {
            return items;
        }
        start = comma + 1;
    }
}

// '*' stands for any run of characters but '/'; everything else is literal.
bool glob_matches(std::string_view pattern, std::string_view path) {
    // The pattern has to cover the whole path, so one that runs out early is no match.
    if (pattern.empty()) {
        return path.empty();
    }
    if (pattern.front() == '*') {
        for (std::size_t taken = 0;; ++taken) {
            if (glob_matches(pattern.substr(1), path.substr(taken))) {
                return true;
            }
            if (taken == path.size() || path[taken] == '/') {
                return false;
            }
        }
    }
    return !path.empty() && pattern.front() == path.front() &&
           glob_matches(pattern.substr(1), path.substr(1));
}

std::size_t literal_prefix(const std::string& pattern) {
    return std::min(pattern.find('*'), pattern.size());
}

bool is_hidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// A build tree inside the source tree is no part of the source, nor are the
// packages npm installs for the page.
bool is_build_tree(const fs::path& folder) {
    // CMake writes CMakeCache.txt at the top of a build folder, so such a folder is known whatever
    // its name.
    return fs::exists(folder / "CMakeCache.txt") || folder.filename() == "node_modules";
}

// Takes a bare file name; with a folder in front, "CMakeLists.txt" would no longer compare equal.
bool is_cmake_file(const std::string& name) {
    return name == "CMakeLists.txt" || name.ends_with(".cmake");
}

// The files under folder (relative to root), leaving out hidden and build
// folders.
std::vector<std::string> files_under(const fs::path& root, const std::string& folder) {
    std::vector<std::string> files;
    // The start folder itself is not tested for being hidden or a build tree, only what lies below
    // it.
    const fs::path start = folder.empty() ? root : root / folder;
    if (!fs::is_directory(start)) {
        return files;
    }
    for (auto entry = fs::recursive_directory_iterator(start); entry != fs::recursive_directory_iterator();
         ++entry) {
        if (entry->is_directory()) {
            if (is_hidden(entry->path()) || is_build_tree(entry->path())) {
                // Affects only the entry the iterator stands on, so it has to come before the
                // loop's next increment.
                entry.disable_recursion_pending();
            }
            continue;
        }
        if (entry->is_regular_file() && !is_hidden(entry->path())) {
            // Paths relative to the root, with '/' on every platform, are the form that globs and
            // file_layers_ use.
            files.push_back(entry->path().lexically_relative(root).generic_string());
        }
    }
    // Directory iteration has no defined order; sorting keeps the failures and the include roots
    // in the same order from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

// "src/net/a.h" gives "src/net", and a file at the top gives an empty string, by which read_readme
// knows the top README.
std::string folder_of(const std::string& file) {
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// "src/net" gives "src". Without a '/' find returns npos and the whole text is the part.
std::string part_of(const std::string& file) {
    return file.substr(0, file.find('/'));
}

std::vector<std::string> read_lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The word for an empty list is the one a README may write for it.
std::string joined(const std::vector<std::string>& names) {
    if (names.empty()) {
        return "nothing";
    }
    std::string text;
    for (const auto& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

std::string shown(const Layer& layer) {
    return "layer " + layer.name + " (" + layer.part + ")";
}

// Good for a single run, since run moves the report out. Layers are referred to by their index in
// layers_, which therefore only grows, and only while READMEs are read.
class Checker {
public:
    // The weak form of canonical resolves links and ".." but accepts a path that does not exist,
    // where the plain form would throw.
    Checker(const fs::path& root, const std::vector<std::string>& expected_parts)
        : root_(fs::weakly_canonical(root)), expected_parts_(expected_parts) {}

    // Names are resolved once all READMEs are read, because a rule may name a layer of a README
    // that comes later. Includes are checked once all files are placed, because the layer of the
    // included file is needed too.
    Report run() {
        read_rules();
        resolve_names();
        read_include_roots();
        place_files();
        // Has to follow place_files, which counts the matches. A glob left behind after its files
        // moved shows up here.
        for (const auto& glob : globs_) {
            if (glob.matches == 0) {
                fail(glob.readme, glob.line,
                     "the glob " + glob.pattern + " of " + shown(layers_[glob.layer]) + " matches no file");
            }
        }
        for (const auto& [file, layer] : file_layers_) {
            check_includes(file, layer);
        }
        // A member is not moved on return by itself, so without std::move the report would be
        // copied.
        return std::move(report_);
    }

private:
    void fail(const std::string& file, int line, const std::string& text) {
        report_.failures.push_back({file, line, text});
    }

    void read_rules() {
        for (const auto& file : files_under(root_, "")) {
            // The '/' in the suffix keeps out names that merely end in README.md, such as
            // "OLD_README.md".
            if (file == "README.md" || file.ends_with("/README.md")) {
                read_readme(file);
            }
        }
        for (const auto& part : expected_parts_) {
            // Only add_layer fills parts_, so a README whose layer lines were all rejected counts
            // as stating no rules.
            if (!parts_.contains(part)) {
                fail(part + "/README.md", 0, "the folder " + part + "/ states no layer rules");
            }
        }
    }

    void read_readme(const std::string& readme) {
        // The name ends at the first colon. The glob list is greedy, so it runs to the last dash
        // followed by "may include:" on the line. A rule has to fit on one line, as lines are
        // matched singly.
        static const std::regex layer_line("^\\s*- layer ([^:]*): (.*) " + em_dash + " may include:(.*)$");
        static const std::regex layer_name("^[a-z][a-z0-9-]*$");
        static const std::regex included_name("^(lib:)?[a-z][a-z0-9-]*$");
        const std::string folder = folder_of(readme);
        const auto lines = read_lines(root_ / readme);
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const int line = static_cast<int>(index) + 1;
            const std::string text = trim(lines[index]);
            // The start alone marks a line as a rule, so one that is misspelt further on is
            // reported below instead of being passed over as prose.
            if (!text.starts_with("- layer ")) {
                continue;
            }
            std::smatch parts;
            if (!std::regex_match(text, parts, layer_line)) {
                fail(readme, line,
                     "a layer line reads \"- layer NAME: GLOB, GLOB " + em_dash +
                         " may include: NAME, NAME\", not \"" + text + "\"");
                continue;
            }
            if (folder.empty()) {
                fail(readme, line, "layer rules belong in a folder's README, not in the top one");
                continue;
            }
            Layer layer;
            layer.part = part_of(folder);
            layer.name = trim(parts[1].str());
            layer.readme = readme;
            layer.line = line;
            // Goes false at the first bad piece, but reading goes on so that all problems of the
            // line are reported. Only a layer without any is added.
            bool sound = true;
            // "os" is reserved because resolve_names tries a part's own layers first, and a layer
            // of that name would hide the operating system's headers.
            if (!std::regex_match(layer.name, layer_name) || layer.name == "os") {
                fail(readme, line, "\"" + layer.name + "\" cannot name a layer (lower case, digits and '-'; not os)");
                sound = false;
            }
            for (const auto& glob : split_list(parts[2].str())) {
                // A README may claim only files below its own folder: one in src/net has to start
                // its globs with "src/net/". Globs are compared as text with normalised paths, so
                // ".." has no use in them.
                if (glob.empty() || glob.find(' ') != std::string::npos || glob.find("..") != std::string::npos ||
                    !glob.starts_with(folder + "/")) {
                    fail(readme, line, "the glob \"" + glob + "\" of layer " + layer.name + " is not a path under " +
                                           folder + "/");
                    sound = false;
                }
                layer.globs.push_back(glob);
            }
            const std::string included = trim(parts[3].str());
            // Handled before splitting, because an empty list would give one empty name, and
            // "nothing" would pass as a name and be looked up as a layer.
            if (!included.empty() && included != "nothing") {
                for (const auto& name : split_list(included)) {
                    if (!std::regex_match(name, included_name)) {
                        fail(readme, line, "\"" + name + "\" in what layer " + layer.name + " may include is no name");
                        sound = false;
                    }
                    layer.may_include.push_back(name);
                }
            }
            if (sound) {
                add_layer(std::move(layer));
            }
        }
    }

    // A layer may be stated in more than one README of its part, alike.
    void add_layer(Layer layer) {
        // Both sets are filled before the search for a known layer, so the folder of a README that
        // only repeats a layer is checked too.
        parts_.insert(layer.part);
        checked_folders_.insert(folder_of(layer.readme));
        for (const auto& known : layers_) {
            if (known.part != layer.part || known.name != layer.name) {
                continue;
            }
            // Takes the names by value and sorts the copy, so lists that differ only in order
            // count as alike.
            const auto sorted = [](std::vector<std::string> names) {
                std::sort(names.begin(), names.end());
                return names;
            };
            if (sorted(known.globs) != sorted(layer.globs) ||
                sorted(known.may_include) != sorted(layer.may_include)) {
                fail(layer.readme, layer.line,
                     "layer " + layer.name + " is stated otherwise in " + known.readme + ":" +
                         std::to_string(known.line));
            }
            // The first statement stays in force, whether or not the second agreed with it.
            return;
        }
        // The index the new layer gets at the push_back below. The globs are stored first because
        // they copy from layer, which is moved from afterwards.
        const std::size_t index = layers_.size();
        for (const auto& glob : layer.globs) {
            globs_.push_back({glob, index, layer.readme, layer.line});
        }
        layers_.push_back(std::move(layer));
    }

    // At most one layer can match, since add_layer keeps one for each part and name.
    std::optional<std::size_t> find_layer(const std::string& part, const std::string& name) const {
        for (std::size_t index = 0; index < layers_.size(); ++index) {
            if (layers_[index].part == part && layers_[index].name == name) {
                return index;
            }
        }
        return std::nullopt;
    }

    // A name in a rule is, in this order: a layer of the rule's own part; os;
    // lib:NAME; another part's name, for that part's public layers (public
    // and public-NAME); or the
    // name of a layer that one other part alone states.
    void resolve_names() {
        for (auto& layer : layers_) {
            for (const auto& name : layer.may_include) {
                // Going first, a part's own layer wins over a part or a foreign layer of the same
                // name.
                if (const auto own = find_layer(layer.part, name)) {
                    layer.reaches.insert(*own);
                } else if (name == "os") {
                    layer.reaches_os = true;
                } else if (name.starts_with("lib:")) {
                    layer.libraries.insert(name.substr(4));
                } else if (parts_.contains(name)) {
                    // The face: its layer public, and the layers public-NAME
                    // of what the face itself stands on.
                    bool found = false;
                    // Does not stop at the first hit, since a part may state "public" and several
                    // "public-" layers, and all of them become reachable.
                    for (std::size_t index = 0; index < layers_.size(); ++index) {
                        const Layer& other = layers_[index];
                        if (other.part == name && (other.name == "public" || other.name.starts_with("public-"))) {
                            layer.reaches.insert(index);
                            found = true;
                        }
                    }
                    if (!found) {
                        fail(layer.readme, layer.line,
                             "layer " + layer.name + " may include " + name + ", but " + name +
                                 "/ states no layer public");
                    }
                } else {
                    // The rule's own part was ruled out above, so these are layers of other parts.
                    // If two parts both state "util", the bare name is ambiguous and the rule
                    // fails.
                    std::vector<std::size_t> elsewhere;
                    for (std::size_t index = 0; index < layers_.size(); ++index) {
                        if (layers_[index].name == name) {
                            elsewhere.push_back(index);
                        }
                    }
                    if (elsewhere.size() == 1) {
                        layer.reaches.insert(elsewhere.front());
                    } else {
                        fail(layer.readme, layer.line,
                             "layer " + layer.name + " may include " + name + ", which " +
                                 (elsewhere.empty() ? "no README states" : "more than one part states"));
                    }
                }
            }
        }
    }

    // The folders that target_include_directories and include_directories
    // name, in the top CMakeLists.txt and the CMake files of the checked
    // folders: the roots a quoted include is looked for under.
    void read_include_roots() {
        std::vector<std::string> cmake_files;
        // Put first so that its folders lead include_roots_, where the first root that holds a
        // header wins.
        if (fs::exists(root_ / "CMakeLists.txt")) {
            cmake_files.push_back("CMakeLists.txt");
        }
        for (const auto& folder : checked_folders_) {
            for (const auto& file : files_under(root_, folder)) {
                // Checked folders may lie inside one another, such as src and src/net, and would
                // then list the same CMake file twice.
                if (is_cmake_file(file.substr(file.rfind('/') + 1)) &&
                    std::find(cmake_files.begin(), cmake_files.end(), file) == cmake_files.end()) {
                    cmake_files.push_back(file);
                }
            }
        }
        // The argument list may span lines, because the text is joined before the search; it ends
        // at the first ')'.
        static const std::regex call("\\b(target_)?include_directories\\s*\\(([^)]*)\\)");
        static const std::set<std::string> keywords = {"SYSTEM", "BEFORE", "AFTER", "PUBLIC", "PRIVATE", "INTERFACE"};
        for (const auto& cmake : cmake_files) {
            std::string text;
            for (const auto& line : read_lines(root_ / cmake)) {
                // Drops CMake comments, so that a call commented out adds no root. The line feed
                // keeps words of neighbouring lines apart.
                text += line.substr(0, line.find('#')) + "\n";
            }
            const std::string folder = folder_of(cmake);
            for (auto found = std::sregex_iterator(text.begin(), text.end(), call); found != std::sregex_iterator();
                 ++found) {
                std::istringstream arguments((*found)[2].str());
                // Only the target_ form has a target as its first word, which must not be taken
                // for a folder. In target_include_directories(app PUBLIC
                // "${PROJECT_SOURCE_DIR}/src"), app and PUBLIC are skipped and the last word gives
                // the root "src".
                bool target_named = !(*found)[1].matched;
                for (std::string argument; arguments >> argument;) {
                    if (!target_named) {
                        target_named = true;
                        continue;
                    }
                    argument.erase(std::remove(argument.begin(), argument.end(), '"'), argument.end());
                    if (keywords.contains(argument)) {
                        continue;
                    }
                    if (const auto root = include_root(folder, argument)) {
                        include_roots_.push_back(*root);
                    }
                }
            }
        }
    }

    // A folder as CMake names it, relative to the root; nothing for a folder
    // outside the tree (a library's) or one only CMake can work out.
    static std::optional<std::string> include_root(const std::string& cmake_folder, const std::string& argument) {
        // A relative folder counts from the folder of the CMake file, unless the argument starts
        // at the top of the project.
        std::string base = cmake_folder;
        std::string rest = argument;
        bool anchored = false;
        for (const std::string top : {"${PROJECT_SOURCE_DIR}", "${CMAKE_SOURCE_DIR}"}) {
            if (!anchored && rest.starts_with(top)) {
                base.clear();
                rest = rest.substr(top.size());
                anchored = true;
            }
        }
        for (const std::string here : {"${CMAKE_CURRENT_SOURCE_DIR}", "${CMAKE_CURRENT_LIST_DIR}"}) {
            if (!anchored && rest.starts_with(here)) {
                rest = rest.substr(here.size());
                anchored = true;
            }
        }
        // A '$' still present is a variable or expression that is not worked out here. A leading
        // '/' is an absolute path only if no known variable was cut off in front of it.
        if (rest.find('$') != std::string::npos || (!anchored && rest.starts_with("/"))) {
            return std::nullopt;
        }
        // After "${PROJECT_SOURCE_DIR}" the rest is "/src"; joined with its slash, it would
        // replace base instead of extending it.
        while (rest.starts_with("/")) {
            rest = rest.substr(1);
        }
        // From src/app, "../lib" becomes "src/lib", while "../../../lib" still starts with ".."
        // and is dropped as outside the tree.
        const std::string root = (fs::path(base) / rest).lexically_normal().generic_string();
        if (root.starts_with("..")) {
            return std::nullopt;
        }
        // The top folder itself is kept as an empty string, to which project_file can join a name
        // directly.
        return root == "." || root.empty() ? std::string() : root;
    }

    void place_files() {
        // A set, because nested checked folders list the same file more than once, and it should
        // be placed and counted once.
        std::set<std::string> files;
        for (const auto& folder : checked_folders_) {
            for (const auto& file : files_under(root_, folder)) {
                const std::string name = file.substr(file.rfind('/') + 1);
                // Documentation and CMake files need no layer; any other file found must be
                // matched by a glob.
                if (!name.ends_with(".md") && !is_cmake_file(name)) {
                    files.insert(file);
                }
            }
        }
        for (const auto& file : files) {
            std::vector<std::size_t> best;  // indices into globs_
            std::size_t best_prefix = 0;
            for (std::size_t index = 0; index < globs_.size(); ++index) {
                if (!glob_matches(globs_[index].pattern, file)) {
                    continue;
                }
                ++globs_[index].matches;
                const std::size_t prefix = literal_prefix(globs_[index].pattern);
                if (best.empty() || prefix > best_prefix) {
                    best = {index};
                    best_prefix = prefix;
                } else if (prefix == best_prefix) {
                    best.push_back(index);
                }
            }
            if (best.empty()) {
                fail(file, 0, "no layer's glob matches it, in a folder with layer rules");
                continue;
            }
            std::set<std::size_t> layers;
            std::string rivals;
            for (const auto index : best) {
                // Adds a layer to the message only once, so two equally specific globs of the same
                // layer are no conflict.
                if (layers.insert(globs_[index].layer).second) {
                    rivals += (rivals.empty() ? "" : " and ") + shown(layers_[globs_[index].layer]) + " (" +
                              globs_[index].pattern + ")";
                }
            }
            if (layers.size() > 1) {
                fail(file, 0, "matched alike by " + rivals);
                continue;
            }
            // Reached only with exactly one layer. Files that failed above stay out of the map:
            // their includes are not checked, and an include of them is reported as being in no
            // layer.
            file_layers_[file] = *layers.begin();
        }
        report_.files_checked = file_layers_.size();
    }

    std::optional<std::string> project_file(const std::string& folder, const std::string& name) const {
        // Normalising turns "src/net/../util/a.h" into "src/util/a.h", the spelling under which
        // place_files stored the file.
        const std::string path = (fs::path(folder) / name).lexically_normal().generic_string();
        if (path.starts_with("..") || path.starts_with("/") || !fs::is_regular_file(root_ / path)) {
            return std::nullopt;
        }
        return path;
    }

    // The roots of all targets are pooled, and the first one that holds the header decides.
    std::optional<std::string> through_roots(const std::string& name) const {
        for (const auto& root : include_roots_) {
            if (const auto path = project_file(root, name)) {
                return path;
            }
        }
        return std::nullopt;
    }

    void check_includes(const std::string& file, std::size_t layer_index) {
        // Lines are matched as text without preprocessing, so an include in an inactive #if branch
        // is checked as well.
        static const std::regex include_line("^\\s*#\\s*include\\b\\s*(.*)$");
        static const std::regex header("^(\"([^\"]+)\"|<([^>]+)>).*$");
        const Layer& layer = layers_[layer_index];
        const auto lines = read_lines(root_ / file);
        for (std::size_t index = 0; index < lines.size(); ++index) {
            const int line = static_cast<int>(index) + 1;
            std::smatch found;
            if (!std::regex_match(lines[index], found, include_line)) {
                continue;
            }
            ++report_.includes_checked;
            const std::string rest = trim(found[1].str());
            std::smatch named;
            // Text may follow the closing quote or bracket, such as a comment. An include through
            // a macro has neither form and is reported.
            if (!std::regex_match(rest, named, header)) {
                fail(file, line, "an #include the check cannot read: " + rest);
                continue;
            }
            const bool quoted = named[2].matched;
            const std::string name = quoted ? named[2].str() : named[3].str();
            const std::string include = "#include " + named[1].str();
            // A quoted name is tried beside the including file first, then under the roots; one in
            // angle brackets only under the roots.
            std::optional<std::string> target = quoted ? project_file(folder_of(file), name) : std::nullopt;
            if (!target) {
                target = through_roots(name);
            }
            // Project files are asked for before the standard headers, so a header found under a
            // root counts as the project's even in angle brackets.
            if (target) {
                check_project_include(file, line, include, layer, *target);
            } else if (quoted) {
                fail(file, line, include + " is no file of the project");
            } else if (!standard_headers.contains(name)) {
                check_system_include(file, line, include, layer, name);
            }
        }
    }

    void check_project_include(const std::string& file, int line, const std::string& include, const Layer& layer,
                               const std::string& target) {
        const auto placed = file_layers_.find(target);
        if (placed == file_layers_.end()) {
            fail(file, line, include + " reaches " + target + ", which is in no layer");
            return;
        }
        const std::size_t reached = placed->second;
        // Files of one layer may include each other without the rule saying so. Comparing
        // addresses works because layer refers to an element of layers_, which no longer changes
        // here.
        if (&layers_[reached] == &layer || layer.reaches.contains(reached)) {
            return;
        }
        fail(file, line,
             include + " (" + target + "): " + shown(layer) + " includes " + shown(layers_[reached]) +
                 ", which its rule does not name (may include: " + joined(layer.may_include) + ")");
    }

    void check_system_include(const std::string& file, int line, const std::string& include, const Layer& layer,
                              const std::string& name) {
        for (const auto& [header, library] : library_headers) {
            // An entry ending in '/' stands for a folder, so "avr/" covers "avr/io.h"; the others
            // have to match the whole name.
            if (header.ends_with("/") ? name.starts_with(header) : name == header) {
                if (!layer.libraries.contains(library)) {
                    fail(file, line,
                         include + ": " + shown(layer) + " includes lib:" + library +
                             ", which its rule does not name (may include: " + joined(layer.may_include) + ")");
                }
                // Leaves even when the library is allowed, so that its header is not judged as os
                // below.
                return;
            }
        }
        if (!layer.reaches_os) {
            fail(file, line,
                 include + ": " + shown(layer) + " includes os, which its rule does not name (may include: " +
                     joined(layer.may_include) + ")");
        }
    }

    fs::path root_;
    std::vector<std::string> expected_parts_;
    Report report_;
    // Append only: globs, reaches and file_layers_ hold positions in it.
    std::vector<Layer> layers_;
    std::vector<Glob> globs_;
    std::set<std::string> parts_;
    std::set<std::string> checked_folders_;
    // In the order of the search; an empty string is the top folder.
    std::vector<std::string> include_roots_;
    // Layer index by path relative to the root. The map is sorted, so includes are checked in path
    // order.
    std::map<std::string, std::size_t> file_layers_;
};

}  // namespace

// Broken rules come back in the report's failures; an empty list means that none was found.
Report check_layers(const std::filesystem::path& root, const std::vector<std::string>& expected_parts) {
    return Checker(root, expected_parts).run();
}

std::string describe(const Failure& failure) {
    return failure.file + (failure.line > 0 ? ":" + std::to_string(failure.line) : std::string()) + ": " +
           failure.text;
}

}  // namespace layers
