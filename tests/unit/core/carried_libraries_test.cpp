/*
 * Checks how the program works when it runs from an AppDir that carries its own WebKitGTK.
 * carried_libraries_for decides from two paths whether that is the case and, if so, yields the
 * directories from which the environment variables and module cache templates are worked out.
 * Helper paths compiled into the library are redirected to the carried copy, and cache templates
 * get the real AppDir path filled in.
 */
#include "core/carried_libraries.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

namespace ostrel::carried {
namespace {

namespace fs = std::filesystem;

// Carried means that the program lies in usr/bin and the library in usr/lib of the same directory,
// and that this directory is more than the root. That is why /usr/bin with /usr/lib is refused
// although the two are neighbours, and /opt/ostrel is refused because its bin is not below a usr.
TEST(CarriedLibraries, OnlyAProgramBesideItsOwnWebKitRunsOnCarriedLibraries) {
  struct Case {
    const char* executable;
    const char* webkit;
    bool carried;
  };
  const auto cases = std::to_array<Case>({
      // An AppImage's mount, and an AppDir whose path has spaces.
      {"/tmp/.mount_OstrelAb12Cd/usr/bin/ostrel-desktop", "/tmp/.mount_OstrelAb12Cd/usr/lib/libwebkit2gtk-4.1.so.0",
       true},
      {"/home/u/My Apps/x.AppDir/usr/bin/ostrel-desktop", "/home/u/My Apps/x.AppDir/usr/lib/libwebkit2gtk-4.1.so.0",
       true},
      // A .deb or .rpm on the system's WebKitGTK.
      {"/usr/bin/ostrel-desktop", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0.19.9", false},
      // Arch Linux keeps the system's library in /usr/lib, beside /usr/bin.
      {"/usr/bin/ostrel-desktop", "/usr/lib/libwebkit2gtk-4.1.so.0", false},
      // A prefix of one's own that is not an AppDir's usr.
      {"/opt/ostrel/bin/ostrel-desktop", "/opt/ostrel/lib/libwebkit2gtk-4.1.so.0", false},
      // An AppDir's program that the loader gave the host's WebKitGTK.
      {"/tmp/.mount_X/usr/bin/ostrel-desktop", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0", false},
      // The build tree.
      {"/work/build/dev/ostrel-desktop", "/usr/lib/x86_64-linux-gnu/libwebkit2gtk-4.1.so.0", false},
  });
  for (const auto& c : cases) {
    const auto carried = carried_libraries_for(c.executable, c.webkit);
    EXPECT_EQ(carried.has_value(), c.carried) << c.executable;
  }
  const auto carried = carried_libraries_for("/home/u/My Apps/x.AppDir/usr/bin/ostrel-desktop",
                                             "/home/u/My Apps/x.AppDir/usr/lib/libwebkit2gtk-4.1.so.0");
  // Must stop the test, because the optional is dereferenced next. Taking usr/bin and the program
  // name off the executable's path leaves the AppDir, from which the other two directories follow.
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->appdir, fs::path("/home/u/My Apps/x.AppDir"));
  EXPECT_EQ(carried->lib_dir, fs::path("/home/u/My Apps/x.AppDir/usr/lib"));
  EXPECT_EQ(carried->webkit_helper_dir(), fs::path("/home/u/My Apps/x.AppDir/usr/lib/webkit2gtk-4.1"));
}

// An argument is rewritten only if it starts with the compiled-in directory followed by a slash;
// the rest of it is kept. The "-other" row shares the directory's text but not the slash, so it is
// left alone. An empty result means that the argument needs no change.
TEST(CarriedLibraries, HelperArgumentsMoveFromTheCompiledInDirectoryToTheCarriedOne) {
  const std::string compiled = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1";
  const std::string carried = "/tmp/my tmp/.mount_O1/usr/lib/webkit2gtk-4.1";
  const std::map<std::string, std::optional<std::string>> cases = {
      {compiled + "/WebKitWebProcess", carried + "/WebKitWebProcess"},
      {compiled + "/WebKitNetworkProcess", carried + "/WebKitNetworkProcess"},
      {compiled + "/injected-bundle/libwebkit2gtkinjectedbundle.so",
       carried + "/injected-bundle/libwebkit2gtkinjectedbundle.so"},
      // Everything else bubblewrap or WebKit passes stays as it is.
      {compiled, std::nullopt},
      {compiled + "/", carried + "/"},
      {compiled + "-other/WebKitWebProcess", std::nullopt},
      {"/usr/bin/bwrap", std::nullopt},
      {"--args", std::nullopt},
      {"13", std::nullopt},
      {"/usr/lib/x86_64-linux-gnu/webkit2gtk-4.0/WebKitWebProcess", std::nullopt},
      {"prefix" + compiled + "/WebKitWebProcess", std::nullopt},
  };
  for (const auto& [argument, expected] : cases)
    EXPECT_EQ(redirected_helper(argument, compiled, carried), expected) << argument;
  EXPECT_EQ(redirected_helper(compiled + "/WebKitWebProcess", "", carried), std::nullopt);
}

TEST(CarriedLibraries, ModuleCachesNameTheAppDirQuotedAsTheirReadersUnquote) {
  // The placeholder appears on two separate lines, so a replacement that stopped after the first
  // would fail.
  const std::string cache_template =
      "# GdkPixbuf Image Loader Modules file\n"
      "\"@APPDIR@/usr/lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so\"\n"
      "\"svg\" 6 \"gdk-pixbuf\" \"Scalable Vector Graphics\" \"LGPL\"\n"
      "\"@APPDIR@/usr/lib/gtk-3.0/3.0.0/immodules/im-xim.so\" \n";
  // On the left is the real directory, on the right the text that must stand between the quotes.
  // Quotes and backslashes gain a backslash and a line feed becomes the two characters \n, while
  // spaces and é stay as they are.
  const std::map<std::string, std::string> appdirs = {
      {"/tmp/.mount_OstrelAb12Cd", "/tmp/.mount_OstrelAb12Cd"},
      {"/home/u/my tmp/.mount_O", "/home/u/my tmp/.mount_O"},
      {"/home/u/\"quoted\"/.mount_O", R"(/home/u/\"quoted\"/.mount_O)"},
      {"/home/u/back\\slash/.mount_O", "/home/u/back\\\\slash/.mount_O"},
      {"/home/u/line\nfeed/.mount_O", "/home/u/line\\nfeed/.mount_O"},
      {"/home/José/.mount_O", "/home/José/.mount_O"},
  };
  for (const auto& [appdir, quoted] : appdirs) {
    std::string expected = "# GdkPixbuf Image Loader Modules file\n\"";
    expected.append(quoted)
        .append(
            "/usr/lib/gdk-pixbuf-2.0/2.10.0/loaders/libpixbufloader-svg.so\"\n"
            "\"svg\" 6 \"gdk-pixbuf\" \"Scalable Vector Graphics\" \"LGPL\"\n\"")
        .append(quoted)
        .append("/usr/lib/gtk-3.0/3.0.0/immodules/im-xim.so\" \n");
    EXPECT_EQ(module_cache_for(cache_template, appdir), expected) << appdir;
  }
  // An AppDir whose name holds the placeholder is not replaced twice.
  EXPECT_EQ(module_cache_for("\"@APPDIR@/a\"", "/x/@APPDIR@"), "\"/x/@APPDIR@/a\"");
}

// Uses an AppDir with a space in its path and checks which variables are to be set, given what the
// user already has in the environment. The result holds only the variables to set, not the whole
// environment.
TEST(CarriedLibraries, EnvironmentKeepsLibrariesToTheCarriedModules) {
  const CarriedLibraries carried{.appdir = "/tmp/a b/.mount_O", .lib_dir = "/tmp/a b/.mount_O/usr/lib"};
  // Runs carried_environment against a map instead of the real environment, so each call starts
  // from exactly the variables it is given. The result is turned into a map to compare it without
  // regard to order.
  const auto run = [&](std::map<std::string, std::string> env, bool host_fonts) {
    const auto vars = carried_environment(
        carried,
        [&env](std::string_view name) -> std::optional<std::string> {
          // A std::map with the default comparison can be searched only by its own key type, hence
          // the std::string made from the view.
          const auto found = env.find(std::string(name));
          if (found == env.end()) return std::nullopt;
          return found->second;
        },
        host_fonts);
    return std::map<std::string, std::string>(vars.begin(), vars.end());
  };
  // What is set when the user has none of these variables and the host has fonts; the later cases
  // are described as differences from it.
  const std::map<std::string, std::string> bare = {
      {"WEBKIT_INJECTED_BUNDLE_PATH", "/tmp/a b/.mount_O/usr/lib/webkit2gtk-4.1/injected-bundle"},
      {"GIO_MODULE_DIR", "/tmp/a b/.mount_O/usr/lib/gio/modules"},
      {"GSETTINGS_SCHEMA_DIR", "/tmp/a b/.mount_O/usr/share/glib-2.0/schemas"},
      {"GTK_PATH", "/tmp/a b/.mount_O/usr/lib/gtk-3.0"},
      {"GST_PLUGIN_SYSTEM_PATH_1_0", "/tmp/a b/.mount_O/usr/lib/gstreamer-1.0"},
  };
  EXPECT_EQ(run({}, true), bare);

  // Where the host has no fontconfig configuration, the carried one serves.
  auto without_fonts = bare;
  without_fonts["FONTCONFIG_FILE"] = "/tmp/a b/.mount_O/usr/etc/fonts/fonts.conf";
  EXPECT_EQ(run({}, false), without_fonts);
  // A user's own setting wins: the variable is missing from the result, so the carried file does
  // not replace it.
  EXPECT_EQ(run({{"FONTCONFIG_FILE", "/mine.conf"}}, false).count("FONTCONFIG_FILE"), 0U);

  // The user's schema and module directories come after the carried ones;
  // host module directories that would load into the carried GLib are replaced.
  const auto with_user =
      run({{"GSETTINGS_SCHEMA_DIR", "/opt/schemas"},
           {"GTK_PATH", "/opt/gtk"},
           {"GIO_MODULE_DIR", "/usr/lib/x86_64-linux-gnu/gio/modules"},
           {"WEBKIT_INJECTED_BUNDLE_PATH", "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/injected-bundle"}},
          true);
  // Joined with a colon, carried directory first, so a search through the list reaches the carried
  // files before the user's.
  EXPECT_EQ(with_user.at("GSETTINGS_SCHEMA_DIR"), "/tmp/a b/.mount_O/usr/share/glib-2.0/schemas:/opt/schemas");
  EXPECT_EQ(with_user.at("GTK_PATH"), "/tmp/a b/.mount_O/usr/lib/gtk-3.0:/opt/gtk");
  // Equal to the bare value, which means that the host's directory is not even appended.
  EXPECT_EQ(with_user.at("GIO_MODULE_DIR"), bare.at("GIO_MODULE_DIR"));
  EXPECT_EQ(with_user.at("WEBKIT_INJECTED_BUNDLE_PATH"), bare.at("WEBKIT_INJECTED_BUNDLE_PATH"));

  const auto caches = module_caches(carried);
  // Must stop the test if the count is wrong, because both elements are indexed below.
  ASSERT_EQ(caches.size(), 2U);
  // Compares the text of the C strings; EXPECT_EQ would compare the pointers.
  EXPECT_STREQ(caches[0].variable, "GDK_PIXBUF_MODULE_FILE");
  EXPECT_EQ(caches[0].template_file, fs::path("/tmp/a b/.mount_O/usr/lib/gdk-pixbuf-2.0/2.10.0/loaders.cache.in"));
  EXPECT_STREQ(caches[1].variable, "GTK_IM_MODULE_FILE");
  EXPECT_EQ(caches[1].template_file, fs::path("/tmp/a b/.mount_O/usr/lib/gtk-3.0/3.0.0/immodules.cache.in"));
}

}  // namespace
}  // namespace ostrel::carried
