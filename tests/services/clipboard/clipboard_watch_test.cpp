/*
 * Tests which copied texts count as file links and how the clipboard watch turns them into "clip"
 * events. A ClipboardSource is a pair of functions, one giving a count of owner changes and one
 * reading the text; the watch calls the second only when the first has moved. The first text it
 * reads primes it and is not offered. ClipboardWatchTest scripts the source and drives single
 * passes by hand, while DesktopClipboard puts the real clipboard of an X display behind it, filled
 * by xclip.
 */
#include "app/native/manager/prefs_store.hpp"
#include "app/native/services/clipboard/clipboard_watch.hpp"
#include "app/native/services/clipboard/file_link.hpp"
#include "platform/desktop/clipboard_owner.hpp"
#include "tests/manager/fake_shell.hpp"
#include "tests/manager/temp_home.hpp"
#include "tests/services/clipboard/xvfb_display.hpp"
#include "tests/support/eventually.hpp"

#include <atomic>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>

namespace velmor::services {
namespace {

TEST(FileLink, AcceptsHttpLinksToListedFileTypes) {
    // Sized so that the link made with it is exactly 4096 bytes long: 14 for the rest and 4082
    // here. One more letter, as in the case with "a.zip", makes 4097 and is refused.
    const std::string long_path(4096 - std::string("https://h/.zip").size(), 'a');
    // 200 characters but 300 bytes. The link built from it has 4014 characters and 4114 bytes, and
    // its refusal shows that the limit counts bytes.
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
    // The file type is taken from the path alone: a query or fragment after it is ignored, and
    // a.zip inside a query or as the host does not count. Blanks, including U+00A0 and U+3000, are
    // dropped at the ends but refused inside. The scheme has to be in lower case, the extension
    // does not.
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

// A clipboard that hands out scripted reads: a text, or nothing for a failed read. Each
// copy gives the clipboard a new owner.
class ScriptedClipboard {
  public:
    void copy(std::optional<std::string> text) {
        current_ = std::move(text);
        // Counts even when the text is the same as before, as a new copy of equal text also
        // changes the owner.
        ++owner_changes_;
    }
    int reads() const { return reads_; }
    // Both functions hold `this`, so the clipboard has to outlive each watch made from it.
    ClipboardSource source() {
        return {[this] { return owner_changes_; },
                [this] {
                    // Failed reads count as well.
                    ++reads_;
                    return current_;
                }};
    }

  private:
    std::optional<std::string> current_;
    std::uint64_t owner_changes_ = 0;
    int reads_ = 0;
};

class ClipboardWatchTest : public ::testing::Test {
  protected:
    void set_watch(bool on) {
        auto record = manager::prefs(shell);
        record.clip_watch = on;
        manager::save_prefs(shell, record);
    }
    // Gives the links of all events since the shell was made, not just the latest, so expected
    // lists grow through a test. Each payload is a JSON string and is decoded first.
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

    // The order of these members matters. `home` sets up the environment before the shell is built
    // and restores it after the shell is gone, and `clipboard` outlives the `watch` that calls
    // into it.
    testing::TempHome home;
    testing::FakeShell shell;
    ScriptedClipboard clipboard;
    ClipboardWatch watch{clipboard.source()};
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
    // One offer for the first copy of second.zip, one after "some words", and one for the two
    // copies that follow the failed read. The immediate repeat adds none, and the padded copy adds
    // no padded link.
    EXPECT_EQ(offered(), (std::vector<std::string>{"https://h/second.zip", "https://h/second.zip",
                                                   "https://h/second.zip"}));
}

TEST_F(ClipboardWatchTest, ReadsOnlyWhenTheOwnerHasChanged) {
    copy_and_look("https://h/first.zip");
    watch.pass(shell);
    watch.pass(shell);
    EXPECT_EQ(clipboard.reads(), 1);
    copy_and_look("https://h/second.zip");
    watch.pass(shell);
    EXPECT_EQ(clipboard.reads(), 2);
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/second.zip"});
}

TEST_F(ClipboardWatchTest, AFailedFirstReadDoesNotPrime) {
    copy_and_look(std::nullopt);
    // The failed read before this left the watch unprimed, so a.zip serves as the primer and only
    // b.zip is offered.
    copy_and_look("https://h/a.zip");
    copy_and_look("https://h/b.zip");
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/b.zip"});
}

TEST_F(ClipboardWatchTest, ASwitchedOffWatchReadsNothingAndKeepsItsState) {
    copy_and_look("primer");
    set_watch(false);
    copy_and_look("https://h/a.zip");
    // Still the one read of the primer. The owner change made while the watch was off stays
    // pending, so the pass after switching on offers a.zip without a new copy.
    EXPECT_EQ(clipboard.reads(), 1);
    EXPECT_TRUE(offered().empty());
    set_watch(true);
    watch.pass(shell);
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/a.zip"});

    // Off from the start: the first read after it is turned on primes.
    ClipboardWatch off_from_start(clipboard.source());
    set_watch(false);
    off_from_start.pass(shell);
    set_watch(true);
    // Primes on a.zip, which is still on the clipboard, so this second watch does not offer it
    // again; b.zip is its first offer.
    off_from_start.pass(shell);
    clipboard.copy("https://h/b.zip");
    off_from_start.pass(shell);
    EXPECT_EQ(offered(), (std::vector<std::string>{"https://h/a.zip", "https://h/b.zip"}));
}

TEST_F(ClipboardWatchTest, TheThreadSleepsFirstAndStopsOnRequest) {
    std::jthread thread([this](std::stop_token stop) {
        clipboard_watch_thread(shell, stop, clipboard.source(), std::chrono::hours(1));
    });
    // Assigning an empty jthread requests a stop and joins the old thread. The test ends soon only
    // if the stop breaks the hour of sleep, and after the join the count can be read without a
    // race.
    thread = {};
    EXPECT_EQ(clipboard.reads(), 0);
}

// The real clipboard of an X display, set by xclip.
class DesktopClipboard : public ClipboardWatchTest {
  protected:
    static testing::XvfbDisplay& display() {
        // Shared by all tests of the program, because GTK stays on the display it first opened.
        static testing::XvfbDisplay shared;
        return shared;
    }
    void SetUp() override {
        // Comes first, since building the display sets DISPLAY and opens GTK, before the owner is
        // opened.
        display();
        owner = platform::desktop::ClipboardOwner::open();
        ASSERT_TRUE(owner);
    }
    std::optional<std::string> read_clipboard() { return owner->read_text(clipboard_text_limit); }
    // The watch on its own thread, looking every 20 ms; `reads` counts its reads.
    std::jthread watch_in_thread(std::atomic<int>& reads) {
        return std::jthread([this, &reads](std::stop_token stop) {
            ClipboardSource source{[this] { return owner->changes(); },
                                   [this, &reads, stop] {
                                       // Passing the stop on lets a request end a slow read as
                                       // well as the sleep between looks. The count goes up after
                                       // the read, so a waiting test knows that the read is over.
                                       auto text = owner->read_text(clipboard_text_limit, stop);
                                       ++reads;
                                       return text;
                                   }};
            clipboard_watch_thread(shell, stop, std::move(source), std::chrono::milliseconds(20));
        });
    }
    // Lets xclip own the clipboard with `text`, without reading it.
    void own_clipboard(const std::string& text) {
        // Taken before xclip starts; a count taken later could already include the change, and the
        // loop would wait in vain.
        const auto before = owner->changes();
        display().own_clipboard(text);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (owner->changes() == before) {
            ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "xclip did not take it";
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    std::unique_ptr<platform::desktop::ClipboardOwner> owner;
};

// Waits a generous while for `done`.
template <typename Done> bool eventually(Done done) {
    return testing::eventually(done, std::chrono::seconds(20));
}

TEST_F(DesktopClipboard, ReadsTextUpToItsFirstNulAndNothingElse) {
    display().set_clipboard("  https://h/a.zip\r\n");
    EXPECT_EQ(read_clipboard(), "  https://h/a.zip\r\n");
    // 15 bytes of link, the NUL and 4 bytes of tail make 20. Without the explicit length the
    // string would end at the NUL and the tail would not reach the clipboard.
    display().set_clipboard(std::string("https://h/b.zip\0tail", 20));
    EXPECT_EQ(read_clipboard(), "https://h/b.zip");
    display().set_clipboard("\x89PNG\r\n\x1a\n", "image/png");
    EXPECT_EQ(read_clipboard(), std::nullopt);
    display().set_clipboard("\xff\xfe not UTF-8");
    EXPECT_EQ(read_clipboard(), std::nullopt);
}

TEST_F(DesktopClipboard, GivesUpOnTextsFarLongerThanALink) {
    // One that the owner sends at once, and one that it would send in pieces.
    for (const std::size_t size : {clipboard_text_limit + 1, std::size_t{4} * 1024 * 1024}) {
        display().set_clipboard(std::string(size, 'a'));
        EXPECT_EQ(read_clipboard(), std::nullopt) << size;
        // A short text right after the refused one shows that giving up leaves the reader usable.
        display().set_clipboard("https://h/after.zip");
        EXPECT_EQ(read_clipboard(), "https://h/after.zip") << size;
    }
    // The limit itself is still accepted; only one byte more is refused.
    display().set_clipboard(std::string(clipboard_text_limit, 'a'));
    EXPECT_EQ(read_clipboard(), std::string(clipboard_text_limit, 'a'));
}

// Over a megabyte: owners send it in pieces. Numbered, so that a lost or repeated piece shows.
std::string text_sent_in_pieces() {
    std::string text;
    while (text.size() < std::size_t{2} * 1024 * 1024) {
        // Each number is its own offset, so the text begins "0 2 4 6 8 10 13 16".
        text += std::to_string(text.size()) + ' ';
    }
    return text;
}

TEST_F(DesktopClipboard, TakesATextSentInPiecesToItsEndAndLeavesItsOwnerFree) {
    const std::string large = text_sent_in_pieces();
    // Does not paste the text back as set_clipboard() does, so the read below is the first one
    // that xclip serves.
    own_clipboard(large);
    EXPECT_EQ(owner->read_text(large.size()), large);
    EXPECT_EQ(display().paste(), large);

    own_clipboard(large);
    EXPECT_EQ(read_clipboard(), std::nullopt);
    // The read above gave up on a text over the limit, and the owner still has to serve the next
    // program in full.
    EXPECT_EQ(display().paste(), large);
}

TEST_F(DesktopClipboard, WatchingNeverKeepsOtherProgramsFromPastingLargeTexts) {
    display().set_clipboard("https://h/already-there.zip");
    std::atomic<int> reads = 0;
    std::jthread thread = watch_in_thread(reads);
    ASSERT_TRUE(eventually([&] { return reads > 0; }));

    const std::string large = text_sent_in_pieces();
    for (int copy = 0; copy < 2; ++copy) {
        // Noted before the copy, so that the wait below is for a read caused by it. The second
        // round copies the same text, yet has to be read again for its new owner.
        const int before = reads;
        display().own_clipboard(large);
        ASSERT_TRUE(eventually([&] { return reads > before; }));
        EXPECT_EQ(display().paste(), large) << copy;
    }
    display().set_clipboard(" https://h/new.mp4\n");
    ASSERT_TRUE(eventually([&] { return !shell.events().empty(); }));
    thread = {};
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/new.mp4"});
}

TEST_F(DesktopClipboard, TheWatchReadsOnlyWhenTheClipboardGetsANewOwner) {
    display().set_clipboard("https://h/already-there.zip");
    // A plain int is enough, since this watch runs on the test's own thread.
    int reads = 0;
    ClipboardWatch desktop_watch({[this] { return owner->changes(); },
                                  [this, &reads] {
                                      ++reads;
                                      return read_clipboard();
                                  }});
    const auto look_a_while = [&] {
        for (int pass = 0; pass < 20; ++pass) {
            desktop_watch.pass(shell);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    look_a_while();
    EXPECT_EQ(reads, 1);

    display().set_clipboard(" https://h/new.mp4\n");
    ASSERT_TRUE(eventually([&] {
        desktop_watch.pass(shell);
        return !shell.events().empty();
    }));
    look_a_while();
    // One read per owner, although set_clipboard() also pasted the text: pasting does not change
    // the owner.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/new.mp4"});
}

TEST_F(DesktopClipboard, TheWatchThreadOffersALinkCopiedAfterThePrimer) {
    display().set_clipboard("https://h/already-there.zip");
    std::atomic<int> reads = 0;
    std::jthread thread = watch_in_thread(reads);
    // Without this wait the new link could be the first text the thread reads, which would prime
    // the watch and never be offered.
    ASSERT_TRUE(eventually([&] { return reads > 0; }));
    display().set_clipboard(" https://h/new.mp4\n");
    ASSERT_TRUE(eventually([&] { return !shell.events().empty(); }));
    // Stops and joins the watch before the events are compared.
    thread = {};
    EXPECT_EQ(offered(), std::vector<std::string>{"https://h/new.mp4"});
}

} // namespace
} // namespace velmor::services
