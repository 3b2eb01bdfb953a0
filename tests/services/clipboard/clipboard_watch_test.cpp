#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/clipboard/clipboard_watch.hpp"
#include "app/native/services/clipboard/file_link.hpp"
#include "platform/desktop/clipboard_text.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/services/clipboard/xvfb_display.hpp"

#include <deque>
#include <gtest/gtest.h>
#include <mutex>

namespace velmor::services {
namespace {

TEST(FileLink, AcceptsHttpLinksToListedFileTypes) {
    const std::string long_path(4096 - std::string("https://h/.zip").size(), 'a');
    const std::string two_byte_name = std::string(100, 'a') + [] {
        std::string letters;
        for (int i = 0; i < 100; ++i) {
            letters += "ب";
        }
        return letters;
    }();
    struct Case {
        std::string text;
        bool link;
    };
    const Case cases[] = {
        {"https://h/a.ZIP", true},
        {"http://h/archive.tar.gz", true},
        {"https://h/setup.exe?x=1#y", true},
        {"https://h/v/a.mp4", true},
        {"  https://h/v/a.mp4\r\n", true},
        {"\u00a0https://h/a.pdf\u3000", true},
        {"https://h/a.m3u8#t=1", true},
        {"https://h/download?file=a.zip", false},
        {"https://h/.zip", false},
        {"https://h/a.zip/", false},
        {"https://h/a.txt", false},
        {"https://h/my file.zip", false},
        {"https://h/my\u00a0file.zip", false},
        {"https://h/my\u3000file.zip", false},
        {"HTTPS://h/a.zip", false},
        {"ftp://h/a.zip", false},
        {"https://a.zip", false},
        {"https://h/a.", false},
        {"https://h/a", false},
        {"", false},
        {" \t ", false},
        {"https://h/" + long_path + ".zip", true},
        {"https://h/" + long_path + "a.zip", false},
        {"https://h/" + two_byte_name + std::string(3800, 'c') + ".zip", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(looks_like_file_link(c.text), c.link) << c.text.substr(0, 60);
    }
}

// A clipboard that hands out scripted reads: a text, or nothing for a failed read.
class ScriptedClipboard {
  public:
    void copy(std::optional<std::string> text) { current_ = std::move(text); }
    int reads() const { return reads_; }
    ClipboardReader reader() {
        return [this] {
            ++reads_;
            return current_;
        };
    }

  private:
    std::optional<std::string> current_;
    int reads_ = 0;
};

class ClipboardWatchTest : public ::testing::Test {
  protected:
    void set_watch(bool on) {
        auto record = manager::prefs(shell);
        record.clip_watch = on;
        manager::save_prefs(shell, record);
    }
    std::vector<std::string> offered() {
        std::vector<std::string> links;
        for (const auto& event : shell.events()) {
            EXPECT_EQ(event.name, "clip");
            links.push_back(manager::parse_strict(event.payload)->get<std::string>());
        }
        return links;
    }
    // Copies `text` (nothing: something that is not text) and lets the watch look once.
    void copy_and_look(std::optional<std::string> text) {
        clipboard.copy(std::move(text));
        watch.pass(shell);
    }

    testing::TempHome home;
    testing::FakeShell shell;
    ScriptedClipboard clipboard;
    ClipboardWatch watch{clipboard.reader()};
};

TEST_F(ClipboardWatchTest, OffersEachNewlyCopiedLinkOnceAfterTheFirstText) {
    copy_and_look("https://h/first.zip");
    EXPECT_TRUE(offered().empty());
    copy_and_look("https://h/second.zip");
    copy_and_look("https://h/second.zip");
    copy_and_look("some words");
    copy_and_look("https://h/second.zip");
    copy_and_look(std::nullopt);
    copy_and_look("https://h/second.zip");
    copy_and_look("  https://h/second.zip\r\n");
    EXPECT_EQ(offered(), (std::vector<std::string>{"https://h/second.zip", "https://h/second.zip",
                                                   "https://h/second.zip"}));
}

TEST_F(ClipboardWatchTest, AFailedFirstReadDoesNotPrime) {
    copy_and_look(std::nullopt);
    copy_and_look("https://h/a.zip");
    copy_and_look("https://h/b.zip");
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/b.zip"});
}

TEST_F(ClipboardWatchTest, ASwitchedOffWatchReadsNothingAndKeepsItsState) {
    copy_and_look("primer");
    set_watch(false);
    copy_and_look("https://h/a.zip");
    EXPECT_EQ(clipboard.reads(), 1);
    EXPECT_TRUE(offered().empty());
    set_watch(true);
    watch.pass(shell);
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/a.zip"});

    // Off from the start: the first read after it is turned on primes.
    ClipboardWatch off_from_start(clipboard.reader());
    set_watch(false);
    off_from_start.pass(shell);
    set_watch(true);
    off_from_start.pass(shell);
    clipboard.copy("https://h/b.zip");
    off_from_start.pass(shell);
    EXPECT_EQ(offered(), (std::vector<std::string>{"https://h/a.zip", "https://h/b.zip"}));
}

TEST_F(ClipboardWatchTest, TheThreadSleepsFirstAndStopsOnRequest) {
    std::jthread thread([this](std::stop_token stop) {
        clipboard_watch_thread(shell, stop, clipboard.reader(), std::chrono::hours(1));
    });
    thread = {};
    EXPECT_EQ(clipboard.reads(), 0);
}

// The real clipboard of an X display, set by xclip and read on this thread's main loop.
class DesktopClipboard : public ClipboardWatchTest {
  protected:
    static testing::XvfbDisplay& display() {
        static testing::XvfbDisplay shared;
        return shared;
    }

    // One read from another thread, as the watch does it, while this thread runs the loop.
    std::optional<std::string> read_clipboard() {
        std::optional<std::optional<std::string>> result;
        std::mutex mutex;
        std::jthread reader([&] {
            auto text = platform::read_clipboard_text();
            std::scoped_lock lock(mutex);
            result = std::move(text);
        });
        EXPECT_TRUE(display().pump_until([&] {
            std::scoped_lock lock(mutex);
            return result.has_value();
        }));
        reader.join();
        return result.value_or(std::nullopt);
    }
};

TEST_F(DesktopClipboard, ReadsTextUpToItsFirstNulAndNothingElse) {
    display().set_clipboard("  https://h/a.zip\r\n");
    EXPECT_EQ(read_clipboard(), "  https://h/a.zip\r\n");
    display().set_clipboard(std::string("https://h/b.zip\0tail", 20));
    EXPECT_EQ(read_clipboard(), "https://h/b.zip");
    display().set_clipboard("\x89PNG\r\n\x1a\n", "image/png");
    EXPECT_EQ(read_clipboard(), std::nullopt);
}

TEST_F(DesktopClipboard, TheWatchThreadOffersALinkCopiedAfterThePrimer) {
    display().set_clipboard("https://h/already-there.zip");
    std::mutex mutex;
    std::vector<std::optional<std::string>> reads;
    std::jthread thread([&](std::stop_token stop) {
        clipboard_watch_thread(
            shell, stop,
            [&, stop] {
                auto text = platform::read_clipboard_text(stop);
                std::scoped_lock lock(mutex);
                reads.push_back(text);
                return text;
            },
            std::chrono::milliseconds(20));
    });
    ASSERT_TRUE(display().pump_until([&] {
        std::scoped_lock lock(mutex);
        return !reads.empty() && reads.back() == "https://h/already-there.zip";
    }));
    display().set_clipboard(" https://h/new.mp4\n");
    ASSERT_TRUE(display().pump_until([&] { return !shell.events().empty(); }));
    thread.request_stop();
    display().pump_until([&] { return true; });
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/new.mp4"});
}

} // namespace
} // namespace velmor::services
