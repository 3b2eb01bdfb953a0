#include "app/native/shell/hidden_events.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmor::shell {
namespace {

std::string item(int id, std::string_view status, int done) {
    return "{\"id\":" + std::to_string(id) + ",\"status\":\"" + std::string(status) +
           "\",\"done\":" + std::to_string(done) + "}";
}

class HiddenEventsTest : public ::testing::Test {
  protected:
    std::vector<std::string> sent;
    HiddenEvents events{[this](std::string_view event, std::string_view payload) {
        sent.push_back(std::string(event) + " " + std::string(payload));
    }};
};

TEST_F(HiddenEventsTest, ShownWindowGetsEveryEvent) {
    events.emit("item", item(1, "downloading", 1));
    events.emit("item", item(1, "downloading", 2));
    EXPECT_EQ(sent, (std::vector<std::string>{"item " + item(1, "downloading", 1),
                                              "item " + item(1, "downloading", 2)}));
}

TEST_F(HiddenEventsTest, HiddenWindowGetsStatusChangesAndOtherEventsAtOnce) {
    events.emit("item", item(1, "downloading", 1));
    events.emit("item", item(2, "downloading", 1));
    events.set_hidden(true);
    sent.clear();

    events.emit("item", item(1, "downloading", 5));
    events.emit("item", item(1, "downloading", 9));
    events.emit("item", item(2, "downloading", 3));
    events.emit("notice", "\"text\"");
    events.emit("countdown", "{\"action\":\"sleep\",\"seconds\":60}");
    events.emit("item", item(2, "done", 4));
    events.emit("item", item(3, "queued", 0));
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "notice \"text\"", "countdown {\"action\":\"sleep\",\"seconds\":60}",
                        "item " + item(2, "done", 4), "item " + item(3, "queued", 0)}));

    sent.clear();
    events.set_hidden(false);
    EXPECT_EQ(sent, (std::vector<std::string>{"item " + item(1, "downloading", 9)}));
    sent.clear();
    events.set_hidden(false);
    EXPECT_TRUE(sent.empty());
}

TEST_F(HiddenEventsTest, AnItemThatDoesNotReadGoesOut) {
    events.set_hidden(true);
    for (const std::string payload : {"x", "{\"id\":1}", "{\"id\":-1,\"status\":\"done\"}"}) {
        events.emit("item", payload);
        events.emit("item", payload);
    }
    EXPECT_EQ(sent.size(), 6u);
}

} // namespace
} // namespace velmor::shell
