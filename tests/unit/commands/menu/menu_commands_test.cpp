// The menu group's commands that run on the GUI thread, called the way the
// bridge calls them. No menu is shown here, so no display is needed.
#include <gtest/gtest.h>

#include <array>
#include <regex>

#include "bridge/channel.hpp"
#include "commands/image/arg.hpp"
#include "commands/menu/group.hpp"
#include "commands/shared/resource_table.hpp"
#include "config/shell_context.hpp"
#include "group_fixture.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;

// Drives the menu plugin through its commands and reads the results back through further commands,
// so the tests see a menu as a page does: as arrays that start with a resource id and an item id.
// New objects go into the resource table of the calling web view, and menus refer to existing
// items by id and kind. SetUp has to run first, because it builds the application and registers
// the recorder for channel scripts. The tests cover item order, nesting limits, which kinds a
// command takes, icons, and when a handler's channel ends.
class MenuCommands : public ::testing::Test {
 protected:
  // An ASSERT that fails here ends only SetUp, but GoogleTest then skips the test body, so no test
  // meets an empty m_app.
  void SetUp() override {
    auto context = config::build_shell_context();
    ASSERT_TRUE(context.has_value()) << context.error().message;
    // The handle needs the finished context, which is why m_app is an optional that is filled here
    // and not in its declaration.
    m_app.emplace(testing::make_app(std::make_shared<const config::ShellContext>(std::move(*context))));
    // Channel scripts are recorded instead of evaluated.
    m_app->state().manage(std::make_shared<bridge::ScriptEvaluator>(bridge::ScriptEvaluator{
        [scripts = m_scripts](const bridge::PageRef&, std::string script) { scripts->push_back(std::move(script)); }}));
  }

  // Menu items live in the table of one web view, so the label decides which ids a call can see.
  // The tests pass another one to show that an id is not valid there.
  testing::Answer menu(const std::string& command, json args, const std::string& webview = "main") {
    return testing::call(*m_plugin, *m_app, command, std::move(args), webview);
  }
  // [rid, id] of a new object.
  json make(const std::string& kind, json options = nullptr) {
    // Without options the argument is sent as null, not left out. Only a successful answer is
    // expected here; tests for refusals call menu directly.
    return menu("new", {{"kind", kind}, {"options", std::move(options)}}).ok();
  }
  // The kind has to be the container's own, Menu or Submenu. Element 1 of a listed item is its id,
  // after the resource id and before the kind.
  std::vector<std::string> item_ids(const json& container, const std::string& kind) {
    std::vector<std::string> ids;
    for (const auto& item : menu("items", {{"rid", container[0]}, {"kind", kind}}).ok())
      ids.push_back(item[1].get<std::string>());
    return ids;
  }
  // Relies on manage handing back the tables the application already has; the new, empty ones
  // passed in count only if there are none yet. Otherwise an image added here could not be found
  // by a command.
  ResourceTable& table() { return m_app->state().manage(std::make_shared<ResourceTables>())->webview("main"); }

  // Shared with the recording lambda, which holds its own pointer, so a script sent while the
  // application is being destroyed still has a place to go.
  std::shared_ptr<std::vector<std::string>> m_scripts = std::make_shared<std::vector<std::string>>();
  std::optional<app::AppHandle> m_app;
  std::shared_ptr<app::Plugin> m_plugin = make_menu_plugin();
};

TEST_F(MenuCommands, NewStoresInTheCallingWebViewsTable) {
  const json item = make("MenuItem", {{"id", "open"}, {"text", "Open"}});
  EXPECT_EQ(item[1], "open");
  EXPECT_EQ(menu("text", {{"rid", item[0]}, {"kind", "MenuItem"}}).ok(), "Open");
  EXPECT_EQ(menu("text", {{"rid", item[0]}, {"kind", "MenuItem"}}, "other").error(),
            fmt::format("The resource id {} is invalid.", item[0].get<ResourceId>()));

  // No options at all: the ids are then generated, and they must differ between kinds too, since
  // get looks items up by id alone.
  const json a = make("MenuItem"), b = make("Check");
  const std::regex generated("__shell_item_[0-9]+__");
  EXPECT_TRUE(std::regex_match(a[1].get<std::string>(), generated)) << a;
  EXPECT_NE(a[1], b[1]);
  EXPECT_FALSE(testing::call(*m_plugin, *m_app, "no_such_command", json::object()).handled);
}

TEST_F(MenuCommands, AppendPrependInsertRemoveKeepTheOrder) {
  const json menu_pair = make("Menu");
  // The position is added only when it is given, as append and prepend are called without one.
  const auto add = [&](const char* command, json items, std::optional<int> position = std::nullopt) {
    json args{{"rid", menu_pair[0]}, {"kind", "Menu"}, {"items", std::move(items)}};
    if (position) args["position"] = *position;
    return menu(command, args).ok();
  };
  EXPECT_EQ(add("append", {{{"id", "a"}, {"text", "A"}}, {{"id", "b"}, {"text", "B"}}}), nullptr);
  add("prepend", {{{"id", "c"}, {"text", "C"}}});
  // Several items go in together and keep their order: c, a, b becomes c, d, e, a, b. Inserting
  // them one by one at position 1 would give e before d.
  add("insert", {{{"id", "d"}, {"text", "D"}}, {{"id", "e"}, {"text", "E"}}}, 1);
  add("insert", {{{"id", "z"}, {"text", "Z"}}}, 99);  // past the end: at the end
  EXPECT_EQ(item_ids(menu_pair, "Menu"), (std::vector<std::string>{"c", "d", "e", "a", "b", "z"}));

  // Items keep their resource id between calls.
  const json first = menu("items", {{"rid", menu_pair[0]}, {"kind", "Menu"}}).ok();
  // Listing the items must not register them again under new ids, or ids a page already holds
  // would stop matching.
  EXPECT_EQ(menu("items", {{"rid", menu_pair[0]}, {"kind", "Menu"}}).ok(), first);
  EXPECT_EQ(first[0][2], "MenuItem");

  // The item is named by its resource id and kind. first[1] is d, so c, e, a, b, z remain.
  EXPECT_EQ(menu("remove", {{"rid", menu_pair[0]}, {"kind", "Menu"}, {"item", {first[1][0], "MenuItem"}}}).ok(),
            nullptr);
  // Removes c and answers with the same triple the listing gave for it, resource id included.
  const json removed = menu("remove_at", {{"rid", menu_pair[0]}, {"kind", "Menu"}, {"position", 0}}).ok();
  EXPECT_EQ(removed, first[0]);
  // Four items are left, at positions 0 to 3, so 4 is just past the end: nothing is removed and
  // the answer is null, not an error.
  EXPECT_EQ(menu("remove_at", {{"rid", menu_pair[0]}, {"kind", "Menu"}, {"position", 4}}).ok(), nullptr);
  EXPECT_EQ(item_ids(menu_pair, "Menu"), (std::vector<std::string>{"e", "a", "b", "z"}));
  // An item that is not in the menu (any more).
  EXPECT_EQ(menu("remove", {{"rid", menu_pair[0]}, {"kind", "Menu"}, {"item", {first[0][0], "MenuItem"}}}).error(),
            "the item is not an item of this menu");
}

TEST_F(MenuCommands, ExistingItemsSubmenusAndGet) {
  // An item list takes two forms, seen in the next lines: an array of resource id and kind for an
  // object that exists, or an object with options for one to be made on the spot.
  const json check = make("Check", {{"id", "bold"}, {"text", "Bold"}, {"checked", true}});
  const json file = make("Submenu", {{"id", "file"}, {"text", "File"}, {"items", {{check[0], "Check"}}}});
  const json root = make("Menu", {{"items", {{file[0], "Submenu"}, {{"item", "Quit"}}}}});
  EXPECT_EQ(item_ids(root, "Menu")[0], "file");
  // The search goes down into submenus, since bold is an item of file and not of root. The answer
  // carries the resource id that check was created with.
  const json found = menu("get", {{"rid", root[0]}, {"kind", "Menu"}, {"id", "bold"}}).ok();
  EXPECT_EQ(found, json({check[0], "bold", "Check"}));
  EXPECT_EQ(menu("get", {{"rid", root[0]}, {"kind", "Menu"}, {"id", "nothing"}}).ok(), nullptr);

  // No menu inside itself, and a menu is never an item.
  EXPECT_EQ(menu("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {{file[0], "Submenu"}}}}).error(),
            "a submenu cannot be an item of itself");
  // The loop is now one step longer: outer holds file, so putting outer into file would close it
  // even though the two are different objects.
  const json outer = make("Submenu", {{"text", "Outer"}, {"items", {{file[0], "Submenu"}}}});
  EXPECT_EQ(menu("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {{outer[0], "Submenu"}}}}).error(),
            "a submenu cannot be an item of itself");
  EXPECT_EQ(menu("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {{root[0], "Menu"}}}}).error(),
            "unexpected menu item kind");
  EXPECT_EQ(menu("append", {{"rid", file[0]}, {"kind", "Submenu"}, {"items", {{12345, "Check"}}}}).error(),
            "The resource id 12345 is invalid.");
}

// How a page may try to nest menus without end: appending each new submenu to
// the last one (as 350,000 appends once did, until looking an item up
// overflowed the stack), or putting the last top into a new submenu. Either
// stops at the limit with an answer, and the menu built so far still works.
TEST_F(MenuCommands, MenusNestNoDeeperThanTheLimit) {
  const std::string too_deep = "menus cannot nest more than 64 levels deep";
  for (const bool downward : {true, false}) {
    SCOPED_TRACE(downward ? "each new submenu into the last" : "the last top into each new submenu");
    const json first = make("Submenu", {{"id", "first"}, {"text", "0"}});
    json last = first;
    std::size_t appended = 0;
    testing::Answer refused;
    // The bound only ends the loop if no append is ever refused; the expected exit is the break.
    for (; appended < 350000; ++appended) {
      const json next = make("Submenu", {{"id", fmt::format("s{}", appended)}, {"text", "s"}});
      // Either way the two names say which submenu receives and which is put in. They refer to
      // last and next, so they must be bound afresh each time round.
      const json& into = downward ? last : next;
      const json& item = downward ? next : last;
      refused = menu("append", {{"rid", into[0]}, {"kind", "Submenu"}, {"items", {{item[0], "Submenu"}}}});
      // An answer that is not JSON is the refusal. The loop ends before last changes, so the
      // submenu that was turned down does not become part of the chain checked below.
      if (!std::holds_alternative<app::InvokeJson>(*refused.response)) break;
      last = next;
    }
    EXPECT_EQ(appended, 63U);  // the top then nests 64 levels
    EXPECT_EQ(refused.error(), too_deep);
    // Going down, the first submenu stays on top and the last one is the deepest; going up it is
    // the other way round.
    const json& top = downward ? first : last;
    const json& bottom = downward ? last : first;
    // Finding the deepest submenu from the top goes through the whole chain; the search for an
    // unknown id after it must also come to an end.
    EXPECT_EQ(menu("get", {{"rid", top[0]}, {"kind", "Submenu"}, {"id", bottom[1]}}).ok()[1], bottom[1]);
    EXPECT_EQ(menu("get", {{"rid", top[0]}, {"kind", "Submenu"}, {"id", "nothing"}}).ok(), nullptr);
  }
}

// Nesting counts from the outermost container: an item too deep for where it
// would go is refused even when neither it nor its new container is deep
// alone, through every container that holds it, and fits again once the
// containers above have lost levels.
TEST_F(MenuCommands, NestingCountsEveryContainerAboveAndShrinksWithRemovals) {
  const std::string too_deep = "menus cannot nest more than 64 levels deep";
  // Takes arrays of three, resource id, id and kind. A new object answers with two, so submenu and
  // the two menus below add the kind themselves.
  const auto append = [&](const json& into, const json& item) {
    return menu("append", {{"rid", into[0]}, {"kind", into[2]}, {"items", {{item[0], item[2]}}}});
  };
  const auto submenu = [&] {
    json made = make("Submenu", {{"text", "s"}});
    made.push_back("Submenu");
    return made;
  };
  // A chain of `levels` submenus: its top and the submenu `at` levels below it.
  const auto chain = [&](int levels, int at) {
    const json top = submenu();
    json inner = top, bottom = top;
    // The top is level 0 and is made before the loop, so levels submenus come out in total. With
    // at set to 0 the condition inside never holds and the second result is the top itself.
    for (int level = 1; level < levels; ++level) {
      const json next = submenu();
      EXPECT_EQ(append(bottom, next).ok(), nullptr);
      bottom = next;
      if (level == at) inner = next;
    }
    return std::pair{top, inner};
  };
  // a_deep has 35 submenus above it, which makes 36 with itself. The 30 of the second chain would
  // bring that to 66, already over 64, while 40 and 30 are both allowed alone.
  const auto [a_top, a_deep] = chain(40, 35);
  const auto [b_top, b_unused] = chain(30, 0);
  json root = make("Menu", {{"items", {{a_top[0], "Submenu"}}}});
  root.push_back("Menu");
  // 35 levels above the submenu, 30 in the chain, one for the root.
  EXPECT_EQ(append(a_deep, b_top).error(), too_deep);
  // The same chain fits directly under the root, beside the longer one: depth is the longest way
  // down, not the sum over neighbours.
  EXPECT_EQ(append(root, b_top).ok(), nullptr);

  // A submenu in a small menu and deep in a long chain grows only as far as
  // the chain allows.
  const json shared = submenu();
  json small = make("Menu", {{"items", {{shared[0], "Submenu"}}}});
  small.push_back("Menu");
  EXPECT_EQ(append(a_deep, shared).ok(), nullptr);
  // Seen from small alone this would fit easily. Through the first chain shared is the 37th
  // submenu, and 30 more make 67.
  EXPECT_EQ(append(shared, b_top).error(), too_deep);
  // 37 and 20 make 57, which stays under 64 even with the root added.
  EXPECT_EQ(append(shared, chain(20, 0).first).ok(), nullptr);

  // With the chain below A's top gone, B fits under it.
  EXPECT_EQ(menu("remove_at", {{"rid", a_top[0]}, {"kind", "Submenu"}, {"position", 0}}).ok()[2], "Submenu");
  // b_top is already an item of the root, and being in a second container is allowed. The longest
  // way down is now the root, a_top and the 30 submenus, 32 levels.
  EXPECT_EQ(append(a_top, b_top).ok(), nullptr);
}

// One submenu put twice into the next, forty times over: a search that went
// down every way to each item would look at 2^40 of them.
TEST_F(MenuCommands, GetSearchesASharedSubmenuOnce) {
  json below = make("Submenu", {{"text", "bottom"}, {"items", {{{"id", "leaf"}, {"text", "Leaf"}}}}});
  for (int level = 0; level < 40; ++level) {
    // The same resource id is given twice, so each level adds one submenu but doubles the number
    // of ways to the leaf. The 41 levels stay under the nesting limit.
    below = make("Submenu", {{"text", "s"}, {"items", {{below[0], "Submenu"}, {below[0], "Submenu"}}}});
  }
  // The search for an unknown id cannot stop early, so this is the call that would not come back
  // if submenus already looked at were searched again.
  EXPECT_EQ(menu("get", {{"rid", below[0]}, {"kind", "Submenu"}, {"id", "nothing"}}).ok(), nullptr);
  EXPECT_EQ(menu("get", {{"rid", below[0]}, {"kind", "Submenu"}, {"id", "leaf"}}).ok()[1], "leaf");
}

TEST_F(MenuCommands, EachCommandAcceptsOnlyItsKinds) {
  // One object for each kind, keyed by the kind's name, so that the loop below can send a kind
  // that matches its object. A refusal then comes from the command and not from a mismatch.
  const std::map<std::string, json> objects{
      {"Menu", make("Menu")},
      {"MenuItem", make("MenuItem", {{"text", "x"}})},
      {"Predefined", make("Predefined", {{"item", "Copy"}})},
      {"Submenu", make("Submenu", {{"text", "x"}})},
      {"Check", make("Check", {{"text", "x"}})},
      {"Icon", make("Icon", {{"text", "x"}, {"icon", "Add"}})},
  };
  // extra holds what the command needs besides rid and kind, so that a call with an accepted kind
  // does not fail for a missing argument.
  struct Case {
    const char* command;
    json extra;
    std::set<std::string> kinds;
  };
  const auto cases = std::to_array<Case>({
      {"text", json::object(), {"MenuItem", "Predefined", "Submenu", "Check", "Icon"}},
      {"set_text", {{"text", "y"}}, {"MenuItem", "Predefined", "Submenu", "Check", "Icon"}},
      {"is_enabled", json::object(), {"MenuItem", "Submenu", "Check", "Icon"}},
      {"set_enabled", {{"enabled", false}}, {"MenuItem", "Submenu", "Check", "Icon"}},
      {"set_accelerator", {{"accelerator", "Ctrl+K"}}, {"MenuItem", "Check", "Icon"}},
      {"set_icon", {{"icon", nullptr}}, {"Icon", "Submenu"}},
      {"items", json::object(), {"Menu", "Submenu"}},
      {"append", {{"items", json::array()}}, {"Menu", "Submenu"}},
      {"get", {{"id", "x"}}, {"Menu", "Submenu"}},
  });
  // Nine commands with six objects, 54 calls. The objects are shared and some calls change them,
  // which does no harm, since only acceptance is checked and not the value returned.
  for (const auto& c : cases) {
    for (const auto& [kind, object] : objects) {
      json args = c.extra;
      args["rid"] = object[0];
      args["kind"] = kind;
      auto answer = menu(c.command, args);
      if (c.kinds.contains(kind)) {
        EXPECT_TRUE(answer.response && std::holds_alternative<app::InvokeJson>(*answer.response))
            << c.command << " " << kind;
      } else {
        EXPECT_EQ(answer.error(), "unexpected menu item kind") << c.command << " " << kind;
      }
    }
  }
  // The kind must name the object's own kind.
  EXPECT_EQ(menu("text", {{"rid", objects.at("Check")[0]}, {"kind", "MenuItem"}}).error(),
            fmt::format("The resource id {} is invalid.", objects.at("Check")[0].get<ResourceId>()));
  // is_checked is sent no kind, so the object itself has to show that it is not a Check, and the
  // answer is that of an invalid id.
  EXPECT_EQ(menu("is_checked", {{"rid", objects.at("MenuItem")[0]}}).error(),
            fmt::format("The resource id {} is invalid.", objects.at("MenuItem")[0].get<ResourceId>()));
}

TEST_F(MenuCommands, ItemStateChanges) {
  // enabled is given and checked is not, so the next read also shows that an item starts
  // unchecked.
  const json check = make("Check", {{"text", "Bold"}, {"enabled", false}});
  const json rid_kind{{"rid", check[0]}, {"kind", "Check"}};
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).ok(), false);
  EXPECT_EQ(menu("set_checked", {{"rid", check[0]}, {"checked", true}}).ok(), nullptr);
  EXPECT_EQ(menu("is_checked", {{"rid", check[0]}}).ok(), true);
  EXPECT_EQ(menu("is_enabled", rid_kind).ok(), false);
  json enable = rid_kind;
  enable["enabled"] = true;
  menu("set_enabled", enable);
  EXPECT_EQ(menu("is_enabled", rid_kind).ok(), true);
  json text = rid_kind;
  // The ampersand has to come back as it was sent; text is not cleaned of it on the way in or out.
  text["text"] = "&Heavy";
  menu("set_text", text);
  EXPECT_EQ(menu("text", rid_kind).ok(), "&Heavy");

  json accelerator = rid_kind;
  accelerator["accelerator"] = "Ctrl+Nope";
  EXPECT_EQ(menu("set_accelerator", accelerator).error(), "invalid accelerator `Ctrl+Nope`");
  // Null is a valid accelerator argument, while an unknown key name is an error. Creating an item
  // applies the same check, as the call after it shows.
  accelerator["accelerator"] = nullptr;
  EXPECT_EQ(menu("set_accelerator", accelerator).ok(), nullptr);
  EXPECT_EQ(menu("new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Hyper+X"}}}}).error(),
            "invalid accelerator `Hyper+X`");
}

TEST_F(MenuCommands, IconsTakeSystemNamesAndRgbaImages) {
  const json icon = make("Icon", {{"text", "x"}, {"icon", "Folder"}});
  const json rid_kind{{"rid", icon[0]}, {"kind", "Icon"}};
  // Starts from a copy of rid_kind on each call, so a refused icon leaves nothing behind for the
  // next one.
  const auto set_icon = [&](json value) {
    json args = rid_kind;
    args["icon"] = std::move(value);
    return menu("set_icon", args);
  };
  // 16 bytes are the 2 × 2 pixels of 4 bytes that the next lines state.
  std::vector<std::uint8_t> pixels(16, 200);
  EXPECT_EQ(set_icon({{"rgba", pixels}, {"width", 2}, {"height", 2}}).ok(), nullptr);
  auto stored = Image::from_rgba(pixels, 2, 2);
  ASSERT_TRUE(stored);
  // Stored from outside any command, in the table of main, which is where set_icon looks when menu
  // is called without a web view.
  const ResourceId image_rid = table().add(*stored);
  EXPECT_EQ(set_icon(image_rid).ok(), nullptr);
  EXPECT_EQ(set_icon(nullptr).ok(), nullptr);

  // A string that is not a system icon name is taken as a file path, and paths are refused. That
  // is why the unknown name Nope at the end gets the same message.
  EXPECT_EQ(set_icon("/icons/open.png").error(), "expected RGBA image data, found a file path");
  EXPECT_EQ(set_icon(json::array({137, 80})).error(), "expected RGBA image data, found raw bytes");
  EXPECT_EQ(set_icon({{"rgba", json::array({1, 2, 3})}, {"width", 1}, {"height", 1}}).error(),
            "The length of the `rgba` argument (3) isn't divisible by 4, making it impossible to interpret as 32bpp "
            "RGBA pixels.");
  // The id exists, but it belongs to a menu item and not to an image, so it counts as invalid.
  EXPECT_EQ(set_icon(icon[0]).error(), fmt::format("The resource id {} is invalid.", icon[0].get<ResourceId>()));
  EXPECT_EQ(set_icon(true).error(),
            "invalid args `icon` for command `set_icon`: invalid value: true, expected a menu icon: a system icon name "
            "or an image");
  EXPECT_EQ(menu("new", {{"kind", "Icon"}, {"options", {{"text", "x"}, {"icon", "Nope"}}}}).error(),
            "expected RGBA image data, found a file path");
}

TEST_F(MenuCommands, DefaultMenuAndCommandsWithoutEffect) {
  const json root = menu("create_default", json::object()).ok();
  EXPECT_EQ(item_ids(root, "Menu").size(), 3U);
  const json submenus = menu("items", {{"rid", root[0]}, {"kind", "Menu"}}).ok();
  // These two ids are fixed, unlike the generated ones, so the submenus can be found by id.
  EXPECT_EQ(submenus[1][1], "__shell_window_menu__");
  EXPECT_EQ(submenus[2][1], "__shell_help_menu__");
  std::vector<std::string> window_texts;
  // Each text is asked for with the kind Predefined, so an item of another kind in this submenu
  // would fail the test here.
  for (const auto& item : menu("items", {{"rid", submenus[1][0]}, {"kind", "Submenu"}}).ok())
    window_texts.push_back(menu("text", {{"rid", item[0]}, {"kind", "Predefined"}}).ok());
  EXPECT_EQ(window_texts, (std::vector<std::string>{"Minimize", "Maximize", "Close Window"}));

  // Neither an unknown id nor a missing one is an error: both calls answer null.
  for (const char* command : {"set_as_help_menu_for_nsapp", "set_as_windows_menu_for_nsapp"}) {
    EXPECT_EQ(menu(command, {{"rid", 12345}}).ok(), nullptr) << command;
    EXPECT_EQ(menu(command, json::object()).ok(), nullptr) << command;
  }
}

TEST_F(MenuCommands, ActivationsGoToTheHandlerChannelWhichEndsWithTheObject) {
  const json item =
      menu("new", {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}, {"handler", "__CHANNEL__:77"}}).ok();
  // The menu itself has no handler; the one inside it belongs to the item, which is made along
  // with the menu.
  const json nested = make("Menu", {{"items", {{{"text", "y"}, {"handler", "__CHANNEL__:78"}}}}});
  // Items made with a menu take its handler unless they bring their own.
  const json inherited =
      menu("new", {{"kind", "Menu"},
                   {"options", {{"items", {{{"text", "a"}}, {{"text", "b"}, {"handler", "__CHANNEL__:80"}}}}}},
                   {"handler", "__CHANNEL__:79"}})
          .ok();
  // A bare number is refused: the channel value needs its prefix.
  EXPECT_EQ(menu("new", {{"kind", "MenuItem"}, {"handler", "77"}}).error(),
            "invalid args `handler` for command `new`: invalid channel value `77`, expected a string in the "
            "`__CHANNEL__:ID` format");
  // No item was activated and the objects are still stored, so no channel has had a reason to send
  // a script.
  EXPECT_TRUE(m_scripts->empty());
  // Dropping the web view lets go of the table's objects. The JSON values above hold only their
  // ids, so nothing here keeps an object alive.
  m_app->state().manage(std::make_shared<ResourceTables>())->drop_webview("main");
  // Four channels, 77 to 80. The third menu and its first item share 79, which must end once and
  // not once for each of them.
  ASSERT_EQ(m_scripts->size(), 4U);
  // The order in which the objects go is not part of the test. The callback numbers have two
  // digits each, so sorting the scripts as text puts them in numeric order.
  std::sort(m_scripts->begin(), m_scripts->end());
  for (std::size_t i = 0; i < 4; ++i) {
    // The doubled braces are fmt's way to write single ones. Index 0 means that the end is the
    // first message on its channel, as nothing was sent before it.
    const std::string end = fmt::format("runCallback({}, {{ end: true, index: 0 }})", 77 + i);
    EXPECT_NE((*m_scripts)[i].find(end), std::string::npos) << (*m_scripts)[i];
  }
}

TEST_F(MenuCommands, ItemsGivenOneCallbackShareOneChannel) {
  // The same callback is given three times, twice from main and once from another web view, to
  // separate sharing within a page from sharing across pages.
  const json args{{"kind", "MenuItem"}, {"options", {{"text", "x"}}}, {"handler", "__CHANNEL__:90"}};
  const json first = menu("new", args).ok();
  const json second = menu("new", args).ok();
  const json elsewhere = menu("new", args, "other").ok();
  (void)table().take(first[0].get<ResourceId>());
  EXPECT_TRUE(m_scripts->empty()) << "the channel ended while an item still used it";
  (void)table().take(second[0].get<ResourceId>());
  // One script for two items: the channel ends with the last item that uses it.
  ASSERT_EQ(m_scripts->size(), 1U);
  EXPECT_NE(m_scripts->front().find("runCallback(90, { end: true, index: 0 })"), std::string::npos);
  // Another web view's callback 90 is another page's function.
  m_app->state().manage(std::make_shared<ResourceTables>())->drop_webview("other");
  // Had the item in other shared main's channel, that channel could not have ended above and no
  // second script would follow here.
  EXPECT_EQ(m_scripts->size(), 2U);
  (void)elsewhere;
}

TEST_F(MenuCommands, ArgumentFailures) {
  EXPECT_EQ(menu("new", {{"kind", "Tray"}}).error(),
            "invalid args `kind` for command `new`: unknown variant `Tray`, expected one of `Menu`, `MenuItem`, "
            "`Predefined`, `Submenu`, `Check`, `Icon`");
  // The wrong item name is reported against options, the argument it is nested in, and the message
  // names the value.
  EXPECT_EQ(menu("new", {{"kind", "Predefined"}, {"options", {{"item", "Bogus"}}}}).error(),
            "invalid args `options` for command `new`: unknown predefined menu item `Bogus`");
  EXPECT_EQ(menu("text", {{"kind", "MenuItem"}}).error(),
            "invalid args `rid` for command `text`: command text missing required key rid");
}

}  // namespace
}  // namespace ostrel::commands
