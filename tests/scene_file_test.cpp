/*
 * Checks that scene text becomes a tree of directives and that its faults are reported with file
 * name, line and keyword. Broken syntax throws from ParseSceneText itself. A value of the wrong
 * kind passes the parser as plain text and throws later, from the accessor that reads it, so the
 * directive has to remember where it came from.
 */
#include "tools/scene_file.h"

#include <gtest/gtest.h>

namespace {

TEST(SceneFileTest, DirectivesBlocksQuotesAndOptions) {
    const auto scene = ParseSceneText(
        "# a room\n"
        "texture \"stone wall\" generator=bricks size=64x64 {\n"
        "    colour mortar 90,90,80   # trailing comment\n"
        "\n"
        "    note text=\"say \\\"hi\\\" \\\\ # not a comment\"\n"
        "}\n"
        "light 1 0,-50,0 radius=300\r\n"
        "empty {\n"
        "}",
        "demo.scene");
    ASSERT_EQ(scene.size(), 3u);
    const SceneDirective& tex = scene[0];
    EXPECT_EQ(tex.line, 2);
    EXPECT_EQ(tex.keyword, "texture");
    ASSERT_EQ(tex.args.size(), 1u);
    EXPECT_EQ(tex.args[0], "stone wall");
    EXPECT_EQ(tex.Text("generator", ""), "bricks");
    ASSERT_EQ(tex.children.size(), 2u);
    EXPECT_EQ(tex.children[0].args, (std::vector<std::string>{"mortar", "90,90,80"}));
    // ListOf takes the text itself, here a plain argument, and a name for its error message.
    EXPECT_EQ(tex.children[0].ListOf(tex.children[0].args[1], 3, "colour")[2], 80.0);
    EXPECT_EQ(tex.children[1].Text("text", ""), "say \"hi\" \\ # not a comment");
    EXPECT_EQ(tex.children[1].line, 5);
    EXPECT_EQ(scene[1].Number("radius", 0), 300.0);
    EXPECT_EQ(scene[1].Integer("absent", 7), 7);
    // The flag tells an empty block from a directive that has no block.
    EXPECT_TRUE(scene[2].block);
    EXPECT_TRUE(scene[2].children.empty());
}

TEST(SceneFileTest, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"ok\nroom {\n  wall\n", "demo.scene:2: room: the block opened here is not closed"},
        {"ok\n}\n", "demo.scene:2: '}' closes no block"},
        {"a {\n} x\n", "demo.scene:2: '}' must stand alone on its line"},
        {"light \"open\n", "demo.scene:1: a quoted text is not closed on its line"},
        {"a b=\n", "demo.scene:1: option \"b\" has no value"},
        {"a b=1 b=2\n", "demo.scene:1: option \"b\" is given twice"},
        {"a b=1 c\n", "demo.scene:1: arguments come before the options"},
        {"a { b\n", "demo.scene:1: '{' must end its line"},
        {"\n\n\"word\" x\n", "demo.scene:3: a line starts with a keyword, not a quoted text"},
        {"a \"\\n\"\n", "demo.scene:1: unknown escape \\n"},
        {"a =x\n", "demo.scene:1: unexpected '='"},
    };
    for (const Case& c : cases) {
        try {
            ParseSceneText(c.text, "demo.scene");
            // Reached when nothing was thrown; the remaining cases still run.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const SceneError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(SceneFileTest, ValueChecksReportTheDirective) {
    const auto scene = ParseSceneText("\nlight 1 pos=1,2 range=far count=1.5 big=1e999\n", "s");
    const SceneDirective& d = scene[0];
    auto message = [&](auto&& call) {
        try {
            call();
        } catch (const SceneError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message([&] { d.List("pos", 3); }),
              "s:2: light: pos \"1,2\" must hold 3 numbers separated by commas");
    EXPECT_EQ(message([&] { d.Number("range", 0); }), "s:2: light: range \"far\" is not a number");
    EXPECT_EQ(message([&] { d.Integer("count", 0); }),
              "s:2: light: count \"1.5\" is not a whole number");
    // 1e999 is beyond the range of a double and is refused instead of read as infinity.
    EXPECT_EQ(message([&] { d.Number("big", 0); }), "s:2: light: big \"1e999\" is not a number");
    EXPECT_EQ(message([&] { d.ExpectArgs(2); }), "s:2: light: takes 2 argument(s), not 1");
    EXPECT_EQ(message([&] {
                  d.ExpectOptions({"pos", "range", "count"});
              }),
              "s:2: light: unknown option \"big\"");
    EXPECT_EQ(message([&] { d.List("colour", 3); }), "s:2: light: needs the option \"colour\"");
}

}  // namespace
