/*
 * Checks that a page message is read into its command and arguments, and that a text which is too
 * deep, is not an object or goes on after its value gives no message.
 */
#include "app/native/shell/page_message.hpp"

#include <gtest/gtest.h>
#include <string>

namespace velmor::shell {
namespace {

TEST(PageMessage, AnInvokeGivesItsCommandAndArguments) {
    const auto message =
        read_page_message(R"({"kind":"invoke","cmd":"add","args":{"url":"http://h/a.zip"}})");
    ASSERT_TRUE(message);
    const auto* invoke = std::get_if<InvokeMessage>(&*message);
    ASSERT_NE(invoke, nullptr);
    EXPECT_EQ(invoke->command, "add");
    EXPECT_EQ(invoke->args, nlohmann::json({{"url", "http://h/a.zip"}}));
}

// Copying such arguments would take a stack frame per level; they are never read.
TEST(PageMessage, ArgumentsNestedTooDeepOrTextAfterTheValueGiveNoMessage) {
    constexpr std::size_t depth = 200'000;
    // As many closing as opening brackets keep the text valid JSON, so depth alone is the reason
    // to refuse it.
    const std::string deep = R"({"kind":"invoke","cmd":"add","args":)" + std::string(depth, '[') +
                             std::string(depth, ']') + "}";
    // The second text is joined as a std::string so that the zero byte is part of it; a reader
    // that took it as the end would miss the "x" behind it.
    const std::string cases[] = {deep,
                                 std::string(R"({"kind":"invoke","cmd":"ping"})") + '\0' + "x",
                                 R"({"kind":"invoke"} {})", "[]"};
    for (const auto& text : cases) {
        // Shows only the start of a failing text, as the deep one has over 400,000 characters.
        EXPECT_FALSE(read_page_message(text)) << text.substr(0, 40);
    }
}

} // namespace
} // namespace velmor::shell
