// The layers of src/: which library may include (and link) which. The build
// already refuses an include of a library that is not linked; this test keeps
// the links themselves in order, so that a lower layer never comes to use a
// higher one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string name;               // the folder under src/; the library is ostrel_<name>
  std::vector<std::string> uses;  // the layers whose headers it includes
};

// Lowest first: a layer uses only layers listed before it. A layer may
// include its own headers, those of the layers it uses and whatever those may
// include.
const std::vector<Layer> k_layers = {
    {"core", {}},
    {"permissions", {"core"}},
    {"config", {"core", "permissions"}},
    {"update", {"core"}},
    {"app", {"core", "config"}},
    {"schemes", {"core"}},
    {"js", {"core"}},
    {"window", {"core", "app", "schemes"}},
    {"bridge", {"core", "permissions", "config", "app", "schemes", "js", "window"}},
    {"commands", {"core", "config", "app", "js", "window", "bridge"}},
    {"shell", {"core", "config", "update", "app", "js", "window", "bridge", "commands"}},
};

using Faults = std::vector<std::string>;
using Reach = std::map<std::string, std::set<std::string>, std::less<>>;

// What each layer may include. A layer used before its own row adds nothing
// here; TableGoesUpOnly reports it.
Reach reach_of(const std::vector<Layer>& layers) {
  Reach reach;
  for (const auto& layer : layers) {
    std::set<std::string> mine{layer.name};
    for (const auto& used : layer.uses) {
      if (const auto it = reach.find(used); it != reach.end()) mine.insert(it->second.begin(), it->second.end());
    }
    reach[layer.name] = std::move(mine);
  }
  return reach;
}

bool is_source(const fs::path& path) {
  static const std::set<std::string, std::less<>> k_extensions = {".c", ".cpp", ".h", ".hpp", ".in"};
  return k_extensions.contains(path.extension().string());
}

void check_includes(const fs::path& file, const std::string& shown, const std::string& layer, const Reach& reach,
                    Faults& faults) {
  static const std::regex k_include(R"(^\s*#\s*include\s*"([^"]*)\")");
  const auto fault = [&](std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    faults.push_back(std::move(text));
  };
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, k_include)) continue;
    const std::string target = match[1];
    const auto slash = target.find('/');
    if (slash == std::string::npos || target.starts_with('.') || target.find("..") != std::string::npos) {
      fault({shown, ": \"", target, "\" is not spelled folder/file"});
      continue;
    }
    const std::string used = target.substr(0, slash);
    // A quoted include is looked for beside the including file first, so
    // "window/x.hpp" in src/commands/ would find src/commands/window/x.hpp.
    if (fs::exists(file.parent_path() / target)) {
      fault({shown, ": ", target, " is found beside the file before its layer's"});
    } else if (!reach.contains(used)) {
      fault({shown, ": ", target, " names no layer"});
    } else if (!reach.at(layer).contains(used)) {
      fault({shown, ": ", layer, " may not include ", target});
    }
  }
}

// Whether a file of `layer` may open the namespace `name`: the layer's own,
// ostrel::<layer>, or one nested in it; for core, ostrel itself and what is
// nested in it but named after no other layer. A name that does not start at
// ostrel is nested in the namespace the file opened before it.
bool namespace_allowed(std::string_view name, const std::string& layer, const Reach& reach, bool nested) {
  if (!name.starts_with("ostrel") || (name.size() > 6 && !name.substr(6).starts_with("::"))) return nested;
  if (name == "ostrel") return layer == "core";
  std::string_view rest = name.substr(8);
  const std::string_view first = rest.substr(0, rest.find("::"));
  if (layer == "core") return !reach.contains(first);
  return first == layer;
}

void check_namespaces(const fs::path& file, const std::string& shown, const std::string& layer, const Reach& reach,
                      Faults& faults) {
  // A named namespace being opened; `namespace {` and aliases are not.
  static const std::regex k_namespace(R"(^\s*(?:inline\s+)?namespace\s+([A-Za-z_][A-Za-z0-9_:]*)\s*\{)");
  std::ifstream in(file);
  std::string line;
  bool opened = false;
  while (std::getline(in, line)) {
    std::smatch match;
    if (!std::regex_search(line, match, k_namespace)) continue;
    const std::string name = match[1];
    if (namespace_allowed(name, layer, reach, opened)) {
      opened = true;
    } else {
      std::string fault = shown;
      fault.append(": namespace ").append(name).append(" is not ostrel");
      if (layer != "core") fault.append("::").append(layer);
      faults.push_back(fault.append(" or nested in it"));
    }
  }
}

// Every fault of the tree under `src`, sorted: a file outside the layers'
// folders, a folder that is not in the table or a layer without its folder,
// every include that is not spelled "folder/file", that a folder beside the
// file would shadow, or that goes to a layer this one may not include, and
// every namespace a file opens that is not its layer's.
Faults layer_faults(const fs::path& src, const std::vector<Layer>& layers) {
  const Reach reach = reach_of(layers);
  const fs::path base = src.parent_path();
  Faults faults;
  for (const auto& entry : fs::directory_iterator(src)) {
    const std::string name = entry.path().filename().string();
    const std::string shown = entry.path().lexically_relative(base).string();
    if (!entry.is_directory()) {
      if (name != "CMakeLists.txt") faults.push_back(shown + ": not in a library folder");
      continue;
    }
    if (!reach.contains(name)) {
      faults.push_back(shown + ": folder is not in the layer table");
      continue;
    }
    for (const auto& file : fs::recursive_directory_iterator(entry.path())) {
      if (file.is_regular_file() && is_source(file.path())) {
        const std::string shown_file = file.path().lexically_relative(base).string();
        check_includes(file.path(), shown_file, name, reach, faults);
        check_namespaces(file.path(), shown_file, name, reach, faults);
      }
    }
  }
  for (const auto& layer : layers) {
    if (!fs::is_directory(src / layer.name))
      faults.push_back("src/" + layer.name + ": in the layer table but not in src");
  }
  std::sort(faults.begin(), faults.end());
  return faults;
}

// `links` holds one line per library, "layer:item;item;…", the items being
// what the build links it with. A library may link only the layers its row
// uses, and the build's libraries are the table's.
Faults link_faults(std::istream& links, const std::vector<Layer>& layers) {
  std::map<std::string, const Layer*, std::less<>> rows;
  for (const auto& layer : layers) rows[layer.name] = &layer;
  std::set<std::string, std::less<>> seen;
  Faults faults;
  std::string line;
  while (std::getline(links, line)) {
    if (line.empty()) continue;
    const auto colon = line.find(':');
    const std::string name = line.substr(0, colon);
    const auto row = rows.find(name);
    if (colon == std::string::npos || row == rows.end()) {
      faults.push_back("ostrel_" + name + ": a library that is not in the layer table");
      continue;
    }
    seen.insert(name);
    std::istringstream items(line.substr(colon + 1));
    std::string item;
    while (std::getline(items, item, ';')) {
      if (!item.starts_with("ostrel_")) continue;
      const std::string used = item.substr(7);
      if (!rows.contains(used)) continue;  // ostrel_warnings and other helpers that are no layer
      const auto& uses = row->second->uses;
      if (std::find(uses.begin(), uses.end(), used) == uses.end()) {
        std::string fault = "ostrel_";
        fault.append(name).append(" links ").append(item).append(", which its row does not use");
        faults.push_back(std::move(fault));
      }
    }
  }
  for (const auto& layer : layers) {
    if (!seen.contains(layer.name)) faults.push_back("ostrel_" + layer.name + ": not built");
  }
  std::sort(faults.begin(), faults.end());
  return faults;
}

// Every CMake file of the tree under `root` (build trees aside) that globs for
// files: a list names each source, so a missing one stops the build instead
// of dropping out of it.
Faults glob_faults(const fs::path& root) {
  static const std::regex k_glob(R"(\bfile\s*\(\s*GLOB)", std::regex::icase);
  Faults faults;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() && (name == "build" || name.starts_with('.'))) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || (name != "CMakeLists.txt" && it->path().extension() != ".cmake")) continue;
    std::ifstream in(it->path());
    std::string line;
    while (std::getline(in, line)) {
      line = line.substr(0, line.find('#'));
      if (std::regex_search(line, k_glob)) faults.push_back(it->path().lexically_relative(root).string() + ": globs");
    }
  }
  std::sort(faults.begin(), faults.end());
  return faults;
}

// The shell's own tree.

TEST(Layers, TableGoesUpOnly) {
  std::set<std::string> below;
  for (const auto& layer : k_layers) {
    for (const auto& used : layer.uses) {
      EXPECT_TRUE(below.contains(used)) << layer.name << " uses " << used << ", which is not below it";
    }
    EXPECT_TRUE(below.insert(layer.name).second) << layer.name << " appears twice";
  }
}

TEST(Layers, EveryIncludeInSrcGoesToALayerBelowAndEveryNamespaceIsItsLayers) {
  EXPECT_EQ(layer_faults(fs::path(OSTREL_SOURCE_DIR) / "src", k_layers), Faults{});
}

TEST(Layers, EveryLibraryLinksOnlyTheLayersItUses) {
  std::ifstream links(OSTREL_LAYER_LINKS);
  ASSERT_TRUE(links) << OSTREL_LAYER_LINKS;
  EXPECT_EQ(link_faults(links, k_layers), Faults{});
}

TEST(Layers, NoCMakeFileGlobsForSources) { EXPECT_EQ(glob_faults(OSTREL_SOURCE_DIR), Faults{}); }

// The checks themselves, on small trees of their own.

class TempTree {
 public:
  TempTree() {
    std::string pattern = (fs::temp_directory_path() / "ostrel-layers-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
  }
  ~TempTree() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  void write(const fs::path& relative, std::string_view text) const {
    fs::create_directories((m_root / relative).parent_path());
    std::ofstream(m_root / relative) << text;
  }
  [[nodiscard]] fs::path src() const { return m_root / "src"; }

 private:
  fs::path m_root;
};

struct ScanCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // below src/
  Faults faults;
  const char* missing_layer = nullptr;  // a layer whose folder the tree lacks
};

const auto k_scan_cases = std::to_array<ScanCase>({
    {"one layer down", {{"window/a.hpp", "#include \"app/app_handle.hpp\"\n"}}, {}},
    {"several layers down", {{"shell/a.cpp", "#include \"core/error.hpp\"\n#include \"update/install.hpp\"\n"}}, {}},
    {"its own folder, a subfolder and system headers",
     {{"commands/menu/a.cpp",
       "#include <gtk/gtk.h>\n#include \"commands/menu/a.hpp\"\n#include \"bridge/args.hpp\"\n"}},
     {}},
    {"a commented-out include", {{"config/a.hpp", "// #include \"bridge/channel.hpp\"\n"}}, {}},
    {"an include up",
     {{"config/shell_context.hpp",
       "#pragma once\n\n#include \"core/error.hpp\"\n#include \"bridge/permissions.hpp\"\n"}},
     {"src/config/shell_context.hpp: config may not include bridge/permissions.hpp"}},
    {"an include up from a subfolder and a spaced directive",
     {{"commands/menu/b.cpp", "  #  include \"shell/run.hpp\"\n"}},
     {"src/commands/menu/b.cpp: commands may not include shell/run.hpp"}},
    {"an include sideways",
     {{"update/a.cpp", "#include \"schemes/asset.hpp\"\n"}},
     {"src/update/a.cpp: update may not include schemes/asset.hpp"}},
    {"an include of a layer that only a used layer may use",
     {{"app/a.cpp", "#include \"permissions/glob.hpp\"\n"}},
     {}},
    {"a relative include",
     {{"core/a.cpp", "#include \"../bridge/bridge.hpp\"\n"}},
     {"src/core/a.cpp: \"../bridge/bridge.hpp\" is not spelled folder/file"}},
    {"a bare include",
     {{"core/a.cpp", "#include \"a.hpp\"\n"}},
     {"src/core/a.cpp: \"a.hpp\" is not spelled folder/file"}},
    {"an include of a folder that is no layer",
     {{"core/a.cpp", "#include \"gui/view.hpp\"\n"}},
     {"src/core/a.cpp: gui/view.hpp names no layer"}},
    {"a new folder",
     {{"gui/view.cpp", "#include \"core/error.hpp\"\n"}},
     {"src/gui: folder is not in the layer table"}},
    {"an include that a subfolder beside the file shadows",
     {{"commands/group.cpp", "#include \"window/registry.hpp\"\n"}, {"commands/window/registry.hpp", ""}},
     {"src/commands/group.cpp: window/registry.hpp is found beside the file before its layer's"}},
    {"a file beside the folders",
     {{"loose.cpp", ""}, {"CMakeLists.txt", ""}},
     {"src/loose.cpp: not in a library folder"}},
    {"a layer without its folder", {}, {"src/js: in the layer table but not in src"}, "js"},
    {"its own namespace, one nested in it, an anonymous one and an alias",
     {{"commands/path/a.cpp",
       "namespace ostrel::commands::path {\nnamespace {\nnamespace fs = std::filesystem;\n}\n"
       "namespace detail {\n}\n}  // namespace ostrel::commands::path\n"},
      {"update/a.hpp", "namespace ostrel::update {\ninline namespace v1 {\n}\n}\n"}},
     {}},
    {"core in ostrel and in namespaces of its own",
     {{"core/a.hpp", "namespace ostrel {\n}\nnamespace ostrel::ascii {\n}\nnamespace ostrel::http {\n}\n"}},
     {}},
    {"the namespace of another layer",
     {{"permissions/a.hpp", "namespace ostrel::bridge {\n}\n"},
      {"commands/image/a.hpp", "namespace ostrel::commands {\n}\nnamespace ostrel::bridge {\n}\n"}},
     {"src/commands/image/a.hpp: namespace ostrel::bridge is not ostrel::commands or nested in it",
      "src/permissions/a.hpp: namespace ostrel::bridge is not ostrel::permissions or nested in it"}},
    {"a layer's name as a prefix, ostrel itself, a bare namespace first",
     {{"app/a.hpp", "namespace ostrel::application {\n}\n"},
      {"js/a.hpp", "namespace ostrel {\n}\n"},
      {"window/a.hpp", "namespace detail {\n}\n"},
      {"shell/a.hpp", "namespace ostrelx {\n}\n"}},
     {"src/app/a.hpp: namespace ostrel::application is not ostrel::app or nested in it",
      "src/js/a.hpp: namespace ostrel is not ostrel::js or nested in it",
      "src/shell/a.hpp: namespace ostrelx is not ostrel::shell or nested in it",
      "src/window/a.hpp: namespace detail is not ostrel::window or nested in it"}},
    {"core in the namespace of a layer",
     {{"core/a.hpp", "namespace ostrel::window {\n}\n"}},
     {"src/core/a.hpp: namespace ostrel::window is not ostrel or nested in it"}},
});

TEST(LayerScan, FindsEveryFaultOfATree) {
  for (const auto& c : k_scan_cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    for (const auto& layer : k_layers) {
      if (c.missing_layer == nullptr || layer.name != c.missing_layer)
        tree.write(fs::path("src") / layer.name / "CMakeLists.txt", "");
    }
    for (const auto& [path, text] : c.files) tree.write(fs::path("src") / path, text);
    EXPECT_EQ(layer_faults(tree.src(), k_layers), c.faults);
  }
}

TEST(LayerScan, FindsEveryFaultOfTheLinks) {
  std::string all;
  Faults all_but_core_missing;
  for (const auto& layer : k_layers) {
    all += layer.name + ":PkgConfig::GLIB;ostrel_warnings\n";
    if (layer.name != "core") all_but_core_missing.push_back("ostrel_" + layer.name + ": not built");
  }
  std::sort(all_but_core_missing.begin(), all_but_core_missing.end());
  struct Row {
    const char* what;
    std::string links;
    Faults faults;
  };
  const auto cases = std::to_array<Row>({
      {"the layers' own links", all + "window:ostrel_core;ostrel_app;ostrel_schemes;PkgConfig::GTK\n", {}},
      {"a link up",
       all + "config:ostrel_core;ostrel_bridge\n",
       {"ostrel_config links ostrel_bridge, which its row does not use"}},
      // The row is what counts, not what the layer might reach through it.
      {"a link to a layer only reached through another",
       all + "window:ostrel_config\n",
       {"ostrel_window links ostrel_config, which its row does not use"}},
      {"a library that is no layer",
       all + "gui:ostrel_core\n",
       {"ostrel_gui: a library that is not in the layer table"}},
      {"layers that are not built", "core:\n", all_but_core_missing},
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::istringstream links(c.links);
    EXPECT_EQ(link_faults(links, k_layers), c.faults);
  }
}

TEST(LayerScan, FindsEveryGlobOfACMakeFile) {
  TempTree tree;
  tree.write("CMakeLists.txt", "add_subdirectory(src)\n# file(GLOB in a comment)\n");
  tree.write("src/core/CMakeLists.txt", "file(GLOB _sources CONFIGURE_DEPENDS *.cpp)\n");
  tree.write("cmake/Sources.cmake", "  FILE( GLOB_RECURSE _all *.hpp)\n");
  tree.write("tests/CMakeLists.txt", "ostrel_unit_test(a SOURCES a.cpp)\n");
  tree.write("build/dev/CMakeLists.txt", "file(GLOB _generated *.cpp)\n");
  EXPECT_EQ(glob_faults(tree.src().parent_path()),
            (Faults{"cmake/Sources.cmake: globs", "src/core/CMakeLists.txt: globs"}));
}

}  // namespace
