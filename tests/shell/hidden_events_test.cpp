/*
 * Checks which events reach the page while the window is hidden. The fixture numbers each event
 * from 1 and records what HiddenEvents lets through in two parallel lists, sent and numbers. An
 * item event with an unchanged status is held while hidden, the newest one per item, and goes out
 * when the window is shown again.
 */
#include "app/native/shell/hidden_events.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmor::shell {
namespace {

// The status is put in unescaped, so it must be plain text: item(1, "done", 9) gives
// {"id":1,"status":"done","done":9}.
std::string item(int id, std::string_view status, int done) {
    return "{\"id\":" + std::to_string(id) + ",\"status\":\"" + std::string(status) +
           "\",\"done\":" + std::to_string(done) + "}";
}

class HiddenEventsTest : public ::testing::Test {
  protected:
    std::vector<std::string> sent;
    std::vector<std::uint64_t> numbers;
    std::uint64_t emitted = 0;
    HiddenEvents hidden_events{
        [this](std::string_view event, std::string_view payload, std::uint64_t number) {
            sent.push_back(std::string(event) + " " + std::string(payload));
            numbers.push_back(number);
        }};

    void emit(std::string_view event, std::string payload) {
        hidden_events.emit(event, std::move(payload), ++emitted);
    }
};

TEST_F(HiddenEventsTest, ShownWindowGetsEveryEvent) {
    emit("item", item(1, "downloading", 1));
    emit("item", item(1, "downloading", 2));
    EXPECT_EQ(sent, (std::vector<std::string>{"item " + item(1, "downloading", 1),
                                              "item " + item(1, "downloading", 2)}));
}

TEST_F(HiddenEventsTest, HiddenWindowGetsStatusChangesAndOtherEventsAtOnce) {
    emit("item", item(1, "downloading", 1));
    emit("item", item(2, "downloading", 1));
    // Both items were already sent as downloading, so further events with that status count as
    // progress and not as a change.
    hidden_events.set_hidden(true);
    sent.clear();

    emit("item", item(1, "downloading", 5));
    emit("item", item(1, "downloading", 9));
    emit("item", item(2, "downloading", 3));
    emit("notice", "\"text\"");
    emit("countdown", "{\"action\":\"sleep\",\"seconds\":60}");
    emit("item", item(2, "done", 4));
    emit("item", item(3, "queued", 0));
    // Item 2's held progress of 3 is missing because its done event replaced it. Item 3 has no
    // earlier status to compare with, so it goes out at once.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "notice \"text\"", "countdown {\"action\":\"sleep\",\"seconds\":60}",
                        "item " + item(2, "done", 4), "item " + item(3, "queued", 0)}));

    sent.clear();
    hidden_events.set_hidden(false);
    EXPECT_EQ(sent, (std::vector<std::string>{"item " + item(1, "downloading", 9)}));
    // The held event keeps the number it was emitted with: 1 and 2 came before the hide, done 5
    // was 3 and done 9 was 4.
    EXPECT_EQ(numbers.back(), 4u);
    sent.clear();
    hidden_events.set_hidden(false);
    EXPECT_TRUE(sent.empty());
}

TEST_F(HiddenEventsTest, AnItemThatDoesNotReadGoesOut) {
    hidden_events.set_hidden(true);
    for (const std::string payload : {"x", "{\"id\":1}", "{\"id\":-1,\"status\":\"done\"}"}) {
        emit("item", payload);
        emit("item", payload);
    }
    // Each of the three texts is sent twice and the repeat is not held either, as there is no id
    // and status to compare: 3 x 2 = 6.
    EXPECT_EQ(sent.size(), 6u);
}

} // namespace
} // namespace velmor::shell
