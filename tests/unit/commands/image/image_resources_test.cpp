// Images in the calling web view's resource table, the image argument's four
// forms, and resources|close across the three tables.
#include <gtest/gtest.h>

#include "bridge/ipc_request.hpp"
#include "commands/image/arg.hpp"
#include "commands/image/group.hpp"
#include "commands/resources/group.hpp"
#include "group_fixture.hpp"

namespace ostrel::commands {
namespace {

using nlohmann::json;
using testing::call;

// Calls the image and resources plugins on one application handle, so an image that one stores can
// be closed through the other. A command answers with a resource id, and later calls find the
// object by that id in the tables of the web view and window they are made from; an id that does
// not resolve there gives one fixed message. Argument errors are checked with bodies given as
// parsed JSON and as checked text, which must end in the same message. The last test leaves the
// plugins out and resolves image arguments against a table of its own.
struct Groups : ::testing::Test {
  app::AppHandle app = testing::make_app(std::make_shared<const config::ShellContext>());
  std::shared_ptr<app::Plugin> image = make_image_plugin();
  std::shared_ptr<app::Plugin> resources = make_resources_plugin();

  // Four numbers per pixel, counting up from 0: pixels(1) is [0,1,2,3]. The values are not cut to
  // a byte, so counts above 64 would go past 255; the tests here stay at 4 or below.
  static json pixels(int count) {
    json bytes = json::array();
    for (int i = 0; i < count * 4; ++i) bytes.push_back(i);
    return bytes;
  }
  // Used for an id that was closed, one that belongs to another table and one whose object has the
  // wrong type: the answer does not tell these apart.
  std::string invalid(ResourceId id) const { return "The resource id " + std::to_string(id) + " is invalid."; }
  // A body as the bridge keeps a large one: checked, its arguments read from
  // the text when the command asks for them.
  static app::InvokeBody checked_text(std::string_view text) {
    // The limit of 0 makes the check take a text of any size, so a short literal can stand in for
    // a large request.
    auto body = bridge::parse_json_body(std::vector<std::uint8_t>(text.begin(), text.end()), 0);
    // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot be used in
    // a function that returns one. On failure the caller goes on with an empty body.
    EXPECT_TRUE(body && std::holds_alternative<app::JsonMembers>(*body)) << text;
    return body ? std::move(*body) : app::InvokeBody{};
  }
  static app::InvokeBody checked(const json& value) { return checked_text(value.dump()); }
};

using ImageGroup = Groups;
using ResourcesGroup = Groups;

TEST_F(ImageGroup, NewSizeRgbaThenCloseInvalidatesTheId) {
  const auto made = call(*image, app, "new", json{{"rgba", pixels(4)}, {"width", 2}, {"height", 2}});
  ASSERT_TRUE(made.handled);
  const auto rid = made.ok().get<ResourceId>();
  // Exactly one entry, in the table of the web view that call uses when no other is named.
  EXPECT_EQ(resource_tables(app)->webview("main").size(), 1u);

  EXPECT_EQ(call(*image, app, "size", json{{"rid", rid}}).ok(), (json{{"width", 2}, {"height", 2}}));
  EXPECT_EQ(call(*image, app, "rgba", json{{"rid", rid}}).ok(), pixels(4));
  // Another web view's table does not hold it.
  EXPECT_EQ(call(*image, app, "size", json{{"rid", rid}}, "other").error(), invalid(rid));

  // The id came from the image plugin and is closed by the resources plugin, which works only
  // because both look in the tables kept with the application.
  EXPECT_EQ(call(*resources, app, "close", json{{"rid", rid}}).ok(), nullptr);
  EXPECT_EQ(call(*image, app, "size", json{{"rid", rid}}).error(), invalid(rid));
  EXPECT_EQ(call(*image, app, "rgba", json{{"rid", rid}}).error(), invalid(rid));
  // Closing is not repeatable: the second close of an id fails like any other use of it.
  EXPECT_EQ(call(*resources, app, "close", json{{"rid", rid}}).error(), invalid(rid));
}

TEST_F(ImageGroup, PixelsMustFillTheSize) {
  struct Case {
    json body;
    std::string error;
  };
  // Each row breaks one rule with the other arguments in order. 65536 × 65536 is 2^32, which is 0
  // in 32 bits and would then equal the 0 pixels supplied. In the last row the height is absent,
  // and the message names the key.
  const std::vector<Case> cases = {
      {{{"rgba", json{1, 2, 3, 4, 5}}, {"width", 1}, {"height", 1}},
       "The length of the `rgba` argument (5) isn't divisible by 4, making it impossible to interpret as 32bpp "
       "RGBA pixels."},
      {{{"rgba", pixels(3)}, {"width", 2}, {"height", 2}},
       "The specified dimensions (2x2) don't match the number of pixels supplied by the `rgba` argument (3). For "
       "those dimensions, the expected pixel count is 4."},
      // width × height beyond 32 bits does not wrap around to a match.
      {{{"rgba", json::array()}, {"width", 65536}, {"height", 65536}},
       "The specified dimensions (65536x65536) don't match the number of pixels supplied by the `rgba` argument "
       "(0). For those dimensions, the expected pixel count is 4294967296."},
      {{{"rgba", json{0, 256, 0, 0}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid value: 256, expected a byte from 0 to 255"},
      {{{"rgba", pixels(1)}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid value: -1, expected an integer from 0 to 4294967295"},
      {{{"rgba", pixels(1)}, {"width", 1}},
       "invalid args `height` for command `new`: command new missing required key height"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call(*image, app, "new", c.body).error(), c.error) << c.body.dump();
    // The same body as a large request brings it: checked text whose pixels
    // are read straight from it.
    EXPECT_EQ(call(*image, app, "new", checked(c.body)).error(), c.error) << c.body.dump();
  }
  // Written as text because a parsed value loses its spelling: 1e0 would be dumped as 1.0. No
  // message is fixed here; what counts is that the checked body fails with the same one as the
  // parsed body.
  for (const char* rgba : {"[1.0,2,3,4]", "[-1,2,3,4]", "[1e0,2,3,4]", "\"1234\"", "null"}) {
    const std::string text = std::string(R"({"width":1,"height":1,"rgba":)") + rgba + "}";
    EXPECT_EQ(call(*image, app, "new", checked_text(text)).error(), call(*image, app, "new", json::parse(text)).error())
        << text;
  }
  // None of the failed calls above may leave an image behind.
  EXPECT_EQ(resource_tables(app)->webview("main").size(), 0u);
  // An empty image of size 0 × 0 is consistent.
  EXPECT_TRUE(call(*image, app, "new", json{{"rgba", json::array()}, {"width", 0}, {"height", 0}}).ok().is_number());
}

TEST_F(ImageGroup, PixelsOfACheckedBodyAreTheBytesTheTextNames) {
  json rgba = json::array();
  // 64 × 64 pixels make 16384 numbers. The odd factor 7919 runs through the 256 byte values out of
  // order, so a lost or shifted entry shows.
  for (int i = 0; i < 64 * 64 * 4; ++i) rgba.push_back((i * 7919) % 256);
  // Whitespace as another writer might put it.
  const std::string text = R"({ "width" : 64, "height" : 64, "rgba" : )" + rgba.dump(1) + " }";
  // dump(1) puts each number on a line of its own, so line breaks and spaces stand between the
  // entries that the command reads from the text.
  const auto made = call(*image, app, "new", checked_text(text));
  ASSERT_TRUE(made.handled);
  EXPECT_EQ(call(*image, app, "rgba", json{{"rid", made.ok().get<ResourceId>()}}).ok(), rgba);
}

TEST_F(ImageGroup, FixedAnswersAndUnknownCommands) {
  // The arguments are well formed, and the answer is still the fixed refusal. The command counts
  // as handled, unlike decode below, which the plugin does not know.
  EXPECT_EQ(call(*image, app, "from_bytes", json{{"bytes", json{1}}}).error(),
            "from_bytes is only supported if the `image-ico` or `image-png` build features are enabled");
  EXPECT_EQ(call(*image, app, "from_path", json{{"path", "/x.png"}}).error(),
            "from_path is only supported if the `image-ico` or `image-png` build features are enabled");
  EXPECT_FALSE(call(*image, app, "decode").handled);
  EXPECT_EQ(call(*image, app, "size", json::object()).error(),
            "invalid args `rid` for command `size`: command size missing required key rid");
  // A bytes body has no keys at all, so the message differs from the one for an object that lacks
  // rid.
  EXPECT_EQ(call(*image, app, "size", app::RawBytes{1}).error(),
            "invalid args `rid` for command `size`: command size expected a value for key rid but the IPC call used "
            "a bytes payload");
}

// A stored object that is not an image.
struct Other final : Resource {};

TEST_F(ImageGroup, ResourceOfAnotherTypeIsInvalid) {
  // The object goes into the table that the calls below search, so the id is found there and only
  // its type can make it invalid.
  const ResourceId rid = resource_tables(app)->webview("main").add(std::make_shared<Other>());
  EXPECT_EQ(call(*image, app, "size", json{{"rid", rid}}).error(), invalid(rid));
  // close takes any type.
  EXPECT_EQ(call(*resources, app, "close", json{{"rid", rid}}).ok(), nullptr);
}

// Each object is put in a table the calling web view does not own, to see how far the search goes
// from a call made by web view view in window win.
TEST_F(ResourcesGroup, CloseLooksInWebviewThenWindowThenApplication) {
  auto tables = resource_tables(app);
  const ResourceId in_window = tables->window("win").add(std::make_shared<Other>());
  const ResourceId in_app = tables->application().add(std::make_shared<Other>());
  const ResourceId other_window = tables->window("elsewhere").add(std::make_shared<Other>());

  EXPECT_EQ(call(*resources, app, "close", json{{"rid", in_window}}, "view", "win").ok(), nullptr);
  EXPECT_EQ(tables->window("win").size(), 0u);
  // The window's table is empty by now, so the search has to go on to the application's table.
  EXPECT_EQ(call(*resources, app, "close", json{{"rid", in_app}}, "view", "win").ok(), nullptr);
  EXPECT_EQ(tables->application().size(), 0u);
  // Both tables behind the caller's own are empty at this point, so a success could only mean that
  // another window's table had been searched.
  EXPECT_EQ(call(*resources, app, "close", json{{"rid", other_window}}, "view", "win").error(), invalid(other_window));
  EXPECT_EQ(tables->window("elsewhere").size(), 1u);

  // rfind with position 0 tests for a prefix; the end of the message, about the string "7", is
  // left open.
  EXPECT_EQ(
      call(*resources, app, "close", json{{"rid", "7"}}).error().rfind("invalid args `rid` for command `close`: ", 0),
      0u);
  EXPECT_FALSE(call(*resources, app, "close_all").handled);
}

TEST(ImageArgument, FourFormsAndTheirMessages) {
  ResourceTable table;
  auto stored = Image::from_rgba({1, 2, 3, 4}, 1, 1);
  ASSERT_TRUE(stored.has_value());
  const ResourceId rid = table.add(*stored);
  const ResourceId other = table.add(std::make_shared<Other>());

  // Two steps as one: read_image_arg sorts the JSON value into one of the forms, resolve_image
  // turns that form into an image and needs the table for an id. An error from either comes back
  // the same way, so a row below does not say which step refused it.
  auto resolved = [&](const json& value) -> Result<std::shared_ptr<const Image>> {
    auto arg = read_image_arg(value);
    if (!arg) return std::unexpected(arg.error());
    return resolve_image(*arg, table);
  };

  // The same pointer, not just equal pixels: an id gives the stored image itself and no copy.
  EXPECT_EQ(resolved(rid).value().get(), stored->get());
  const auto pixels = resolved(json{{"rgba", json{9, 8, 7, 6, 5, 4, 3, 2}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(pixels.has_value()) << pixels.error().message;
  EXPECT_EQ((*pixels)->width(), 2u);
  EXPECT_EQ((*pixels)->rgba(), (std::vector<std::uint8_t>{9, 8, 7, 6, 5, 4, 3, 2}));

  const auto no_image = [](std::string_view what) {
    return fmt::format(
        "invalid value: {}, expected an image: a resource id, an object with `rgba`, `width` and `height`, a file "
        "path or an array of bytes",
        what);
  };
  // The id rid ^ 1u differs from rid in its lowest bit. Whether it is unused or happens to be the
  // id of the Other object, the message is the same. [1,300] is not taken as raw bytes because 300
  // is no byte, and is described by its length. Objects are described by their keys in sorted
  // order, which is how nlohmann::json keeps them.
  const std::vector<std::pair<json, std::string>> failures = {
      {"/icons/a.png", "expected RGBA image data, found a file path"},
      {json{137, 80, 78, 71}, "expected RGBA image data, found raw bytes"},
      {other, "The resource id " + std::to_string(other) + " is invalid."},
      {json(rid ^ 1u), "The resource id " + std::to_string(rid ^ 1u) + " is invalid."},
      {json{{"rgba", json{1, 2, 3}}, {"width", 1}, {"height", 1}},
       "The length of the `rgba` argument (3) isn't divisible by 4, making it impossible to interpret as 32bpp RGBA "
       "pixels."},
      {json{{"rgba", json{1, 2, 3, 4}}, {"width", 2}, {"height", 1}},
       "The specified dimensions (2x1) don't match the number of pixels supplied by the `rgba` argument (1). For "
       "those dimensions, the expected pixel count is 2."},
      // None of the shapes: what came, and the forms expected.
      {-1, no_image("-1")},
      {1.5, no_image("1.5")},
      {true, no_image("true")},
      {nullptr, no_image("null")},
      {json{1, 300}, no_image("an array of 2 elements")},
      {json{{"rgba", json{1, 2, 3, 4}}, {"width", 1}}, no_image("an object with the keys `rgba`, `width`")},
      {json{{"rgba", "abcd"}, {"width", 1}, {"height", 1}},
       no_image("an object with the keys `height`, `rgba`, `width`")},
  };
  for (const auto& [value, message] : failures) {
    const auto got = resolved(value);
    ASSERT_FALSE(got.has_value()) << value.dump();
    EXPECT_EQ(got.error().message, message) << value.dump();
  }
}

}  // namespace
}  // namespace ostrel::commands
