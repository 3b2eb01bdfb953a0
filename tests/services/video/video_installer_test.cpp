/*
 * Runs the video tool installation end to end against a local test server. The fixture packs small
 * fake tools with the real tar, publishes them through a release document and calls enable_video;
 * the tests then look at the reply, the tools folder and VELMOR_FFMPEG_DIR. A test first builds
 * the archive bytes, then serves them, then calls enable(), and changes route faults after
 * serving, because serving registers the route anew. Failure cases also check what stays behind:
 * the earlier tools, the partial download or nothing. The later tests compile a real program and
 * library to check that installed tools find their own libraries.
 */
#include "app/native/services/video/sha256_stream.hpp"
#include "app/native/services/video/video_installer.hpp"
#include "app/native/services/video/video_tools.hpp"
#include "engine/media/ffmpeg/find_tool.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "tests/services/services_fixture.hpp"

#include <fstream>
#include <set>
#include <thread>

namespace velmor::testing {
namespace {

// Hashes the whole string in one go. The digest comes back in lower case, which is the form
// SOURCE.txt is expected to show.
std::string sha256_of(const std::string& data) {
    services::Sha256Stream digest;
    digest.add(data);
    return digest.finish();
}

// Lists direct children without descending; the set makes the result independent of directory
// order. The iterator throws on a missing folder, so comparing with an empty set still demands
// that the folder exists.
std::set<std::string> names_in(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class VideoInstallerTest : public ServicesTest {
  protected:
    VideoInstallerTest() {
        // The name has to be in the settings before the services are built from them;
        // serve_release later reads the same field, so both sides agree on the asset.
        settings.video.asset_name = "ffmpeg-test-linux64-lgpl-shared.tar.xz";
        installer = std::make_unique<services::AppServices>(settings);
    }

    std::filesystem::path tools() const { return local_data() / "ffmpeg"; }
    // The part up to /download/ is the prefix that a release's download address must stay under,
    // as the address tests below show.
    std::string asset_path() const {
        return "/build/releases/download/latest/" + settings.video.asset_name;
    }

    // Writes `files` (name → content) under a staging folder and packs them with tar;
    // `renames` are tar's --transform expressions for names a folder cannot hold.
    std::string pack(const std::map<std::string, std::string>& files,
                     const std::string& renames = "", bool compressed = true) {
        const auto staging = archive_folder / "staging";
        // A second pack in the same test may reuse names. create_symlink throws on a name that
        // exists, and writing through a leftover link would change its target instead. Removing a
        // folder that is not there yet is no error.
        std::filesystem::remove_all(staging);
        // -P keeps a leading "/" and ".." in member names, which tar would otherwise strip, so the
        // absolute and climbing entries reach the installer unchanged. The output name is the same
        // for a plain tar.
        std::vector<std::string> args = {compressed ? "-cJf" : "-cf",
                                         (archive_folder / "out.tar.xz").string(), "-C",
                                         staging.string(), "-P"};
        if (!renames.empty()) {
            args.push_back("--transform=" + renames);
        }
        for (const auto& [name, content] : files) {
            // These folders are needed for staging alone: tar is given just file and link names,
            // so the archive has no folder entries and the installer must create bin and lib
            // itself.
            std::filesystem::create_directories((staging / name).parent_path());
            // "->libavcodec.so.61.1.100" becomes a link whose target is the text after the first
            // two characters. The target need not exist.
            if (content.starts_with("->")) {
                std::filesystem::create_symlink(content.substr(2), staging / name);
            } else {
                // The temporary stream closes at the end of the statement, so the content is on
                // disk before tar reads it.
                std::ofstream(staging / name) << content;
            }
            args.push_back(name);
        }
        run_tool("/usr/bin/tar", args);
        return platform::read_whole_file(archive_folder / "out.tar.xz").value();
    }

    // The last three parameters are raw JSON fragments, quotes included, so a test can publish
    // null, a number or a string. An empty url_json or size_json selects the real address or the
    // true size.
    void serve_release(const std::string& archive, const std::string& digest_json,
                       const std::string& url_json = "", const std::string& size_json = "") {
        const std::string url = url_json.empty() ? "\"" + front.url(asset_path()) + "\"" : url_json;
        const std::string size = size_json.empty() ? std::to_string(archive.size()) : size_json;
        // The wanted asset comes second, after one without address or digest, so the lookup has to
        // go by name and not take the first entry.
        serve_json("/repos/build/releases/tags/latest",
                   R"({"assets":[{"name":"other.zip"},{"name":")" + settings.video.asset_name +
                       R"(","browser_download_url":)" + url + R"(,"size":)" + size +
                       R"(,"digest":)" + digest_json + "}]}");
        // The archive is served at asset_path() whatever address the document names, so a request
        // count there tells whether a download took place.
        server.route(asset_path(), Route{.body = make_body(archive)});
    }
    void serve_archive(const std::string& archive) {
        serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"");
    }

    // Blocks until the installation ends. Success is a null reply; failure carries the
    // user-visible text that the tests compare.
    manager::ReplyValue enable() { return installer->enable_video(shell); }

    // The scripts ignore their arguments, print one line and exit with 0, which is enough to pass
    // the trial run made before tools are accepted.
    static constexpr const char* ffmpeg_program = "#!/bin/sh\necho ffmpeg version test\n";
    static constexpr const char* ffprobe_program = "#!/bin/sh\necho ffprobe version test\n";
    // The top folder T is dropped on installation: T/bin/ffmpeg ends up as bin/ffmpeg. With no lib
    // entries, the installed lib folder stays empty.
    std::map<std::string, std::string> tool_files() const {
        return {{"T/bin/ffmpeg", ffmpeg_program},
                {"T/bin/ffprobe", ffprobe_program},
                {"T/LICENSE.txt", "LGPL"}};
    }

    // Tools that work, installed the way a user gets them.
    void install_working_tools() {
        serve_archive(pack(tool_files()));
        // A failed ASSERT returns from this helper alone, so the calling test would still go on.
        ASSERT_EQ(enable(), manager::ReplyValue(nullptr));
    }

    TempDir archive_folder;
    // Held by pointer so that a test can change the settings and build the services again.
    std::unique_ptr<services::AppServices> installer;
};

TEST_F(VideoInstallerTest, InstallsOnlyTheToolsLibrariesAndLicence) {
    auto files = tool_files();
    // Of these entries, just the two libavcodec ones may arrive. The others fall away for a
    // different reason each time: a program that is not wanted, a deeper path, another folder, a
    // link whose target is not a plain file name beside it, a name that is no shared library, or a
    // path without the top folder.
    files.insert({{"T/bin/ffplay", "player"},
                  {"T/bin/sub/x", "deep"},
                  {"T/doc/x", "doc"},
                  {"T/lib/libavcodec.so.61.1.100", "codec"},
                  {"T/lib/libavcodec.so.61", "->libavcodec.so.61.1.100"},
                  {"T/lib/libup.so.1", "->../bin/ffmpeg"},
                  {"T/lib/libroot.so.1", "->/etc/passwd"},
                  {"T/lib/libdot.so.1", "->."},
                  {"T/lib/pkgconfig.pc", "pc"},
                  {"T/bin/link", "->/etc/passwd"},
                  {"T/bin/abs", "absolute"},
                  {"T/bin/up", "climbing"},
                  {"T/bin/drive", "drive"},
                  {"bin/top", "two components"}});
    // tar renames while packing, so names that cannot be staged get into the archive: /T/bin/abs,
    // ../bin/up and C:/bin/drive. Commas delimit the expressions because the names contain
    // slashes.
    const std::string archive = pack(
        files, "s,^T/bin/abs$,/T/bin/abs,;s,^T/bin/up$,../bin/up,;s,^T/bin/drive$,C:/bin/drive,");
    std::string digest = sha256_of(archive);
    // The published digest is in upper case and must still match; SOURCE.txt is checked below
    // against the lower-case form.
    std::ranges::transform(digest, digest.begin(), ::toupper);
    serve_release(archive, "\"sha256:" + digest + "\"");
    std::filesystem::create_directories(tools() / "bin");
    // bin is replaced as a whole and not merged, so this file has to be gone afterwards.
    std::ofstream(tools() / "bin" / "stale") << "from an earlier installation";

    ASSERT_EQ(enable(), manager::ReplyValue(nullptr));

    EXPECT_EQ(names_in(tools()),
              (std::set<std::string>{"bin", "lib", "LICENSE.txt", "SOURCE.txt"}));
    EXPECT_EQ(names_in(tools() / "bin"), (std::set<std::string>{"ffmpeg", "ffprobe"}));
    EXPECT_EQ(names_in(tools() / "lib"),
              (std::set<std::string>{"libavcodec.so.61", "libavcodec.so.61.1.100"}));
    EXPECT_EQ(std::filesystem::read_symlink(tools() / "lib" / "libavcodec.so.61"),
              "libavcodec.so.61.1.100");
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
    EXPECT_EQ(platform::read_whole_file(tools() / "LICENSE.txt"), "LGPL");
    // pack() writes its files without an execute bit, so the bit found here was set by the
    // installer.
    const auto mode = std::filesystem::status(tools() / "bin" / "ffprobe").permissions();
    EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
    EXPECT_EQ(platform::read_whole_file(tools() / "SOURCE.txt"),
              "FFmpeg (LGPL) — https://ffmpeg.org\nنُزّل من: " + front.url(asset_path()) +
                  "\nSHA-256: " + sha256_of(archive) +
                  "\nالمصدر البرمجي: https://github.com/BtbN/FFmpeg-Builds و "
                  "https://git.ffmpeg.org/ffmpeg.git\n");
    // The variable names the bin folder inside the tools folder, not the tools folder itself.
    EXPECT_EQ(platform::environment_variable("VELMOR_FFMPEG_DIR"), (tools() / "bin").string());
    EXPECT_EQ(installer->video_status(shell).value().dump(), R"({"ready":true,"source":"velmor"})");
}

TEST_F(VideoInstallerTest, ReportsItsStagesInOrder) {
    const std::string archive = pack(tool_files());
    serve_archive(archive);
    ASSERT_TRUE(enable().has_value());
    const auto events = events_named("video-setup");
    // Guards the index size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE(events.size(), 3u);
    const auto size = archive.size();
    // The check stage comes before the release has been read, so both numbers are still 0.
    EXPECT_EQ(events.front(), (nlohmann::json{{"done", 0}, {"stage", "check"}, {"total", 0}}));
    EXPECT_EQ(events[events.size() - 2],
              (nlohmann::json{{"done", size}, {"stage", "extract"}, {"total", size}}));
    EXPECT_EQ(events.back(), (nlohmann::json{{"done", size}, {"stage", "done"}, {"total", size}}));
    std::uint64_t last = 0;
    // Skips the first event and the last two: with five events, i takes 1 and 2. Adding 2 on the
    // left avoids unsigned subtraction.
    for (std::size_t i = 1; i + 2 < events.size(); ++i) {
        EXPECT_EQ(events[i]["stage"], "download");
        // Strictly greater, starting from 0: a download event that repeats a value or reports 0
        // bytes fails the test.
        EXPECT_GT(events[i]["done"].get<std::uint64_t>(), last);
        last = events[i]["done"];
    }
}

TEST_F(VideoInstallerTest, AMissingSizeCountsAsZero) {
    const std::string archive = pack(tool_files());
    // The size is the JSON string "12" and not a number, so it counts as missing. The installation
    // still succeeds, but the last event reports 0 for both done and total.
    serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"", "", "\"12\"");
    ASSERT_TRUE(enable().has_value());
    EXPECT_EQ(events_named("video-setup").back(),
              (nlohmann::json{{"done", 0}, {"stage", "done"}, {"total", 0}}));
}

TEST_F(VideoInstallerTest, AWrongDigestDeletesTheArchiveAndKeepsTheOldTools) {
    const std::string archive = pack(tool_files());
    // Well formed at 64 hex digits, so the release is accepted and the mismatch shows after the
    // download.
    const std::string wrong(64, 'a');
    serve_release(archive, "\"sha256:" + wrong + "\"");
    std::filesystem::create_directories(tools() / "bin");
    std::ofstream(tools() / "bin" / "ffmpeg") << "old";

    EXPECT_EQ(enable().error(), "البصمة لا تطابق المعلنة، فحُذف الملف (المتوقع " + wrong +
                                    "، الفعلي " + sha256_of(archive) + ")");
    // The download has this fixed name even though the asset is a .tar.xz.
    EXPECT_FALSE(std::filesystem::exists(tools() / "download.zip"));
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), "old");
}

TEST_F(VideoInstallerTest, RefusesAReleaseWithoutAUsableDigest) {
    const std::string archive = pack(tool_files());
    // No digest, a prefix in the wrong case with a short value, a number, and another algorithm:
    // all four end in the same refusal.
    for (const std::string digest : {"null", "\"SHA256:abc\"", "12", "\"md5:abc\""}) {
        serve_release(archive, digest);
        EXPECT_EQ(enable().error(), "الإصدار بلا بصمة SHA-256، فلن يُنزَّل") << digest;
    }
    // The refusal comes from the release document alone, before the archive is asked for.
    EXPECT_EQ(server.request_count(asset_path()), 0u);
}

TEST_F(VideoInstallerTest, RefusesAnAddressOutsideTheDownloadPrefix) {
    const std::string archive = pack(tool_files());
    // Same server and same file name, but the path lies outside the releases of the build
    // repository.
    const std::string elsewhere = front.url("/elsewhere/" + settings.video.asset_name);
    serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"", "\"" + elsewhere + "\"");
    EXPECT_EQ(enable().error(), "رابط غير متوقع: " + elsewhere);
    serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"", "null");
    // A null address is treated as empty text, so the message ends right after the colon.
    EXPECT_EQ(enable().error(), "رابط غير متوقع: ");
    EXPECT_FALSE(std::filesystem::exists(tools() / "download.zip"));
}

TEST_F(VideoInstallerTest, AnAssetNamedOtherwiseIsNotFound) {
    // Differs from the published name in letter case alone, which must not match. New services are
    // built below because the installer member was made with the earlier name.
    settings.video.asset_name = "FFMPEG-test-linux64-lgpl-shared.tar.xz";
    serve_json("/repos/build/releases/tags/latest",
               R"({"assets":[{"name":"ffmpeg-test-linux64-lgpl-shared.tar.xz"}]})");
    EXPECT_EQ(services::AppServices(settings).enable_video(shell).error(),
              "لم يُعثر على FFMPEG-test-linux64-lgpl-shared.tar.xz في الإصدار الرسمي");
}

TEST_F(VideoInstallerTest, AReleaseThatIsNoJsonIsReported) {
    serve_json("/repos/build/releases/tags/latest", "<html>");
    EXPECT_TRUE(enable().error().starts_with("قراءة إصدار FFmpeg: ")) << enable().error();
    // The body is valid JSON, yet the status decides: the HTTP error is reported without the
    // prefix used for unreadable documents.
    serve_json("/repos/build/releases/tags/latest", "{}", 404);
    EXPECT_TRUE(enable().error().starts_with("HTTP status client error (404 Not Found)"))
        << enable().error();
}

TEST_F(VideoInstallerTest, APackageWithoutFfprobeIsReportedAfterUnpacking) {
    auto files = tool_files();
    files.erase("T/bin/ffprobe");
    serve_archive(pack(files));
    EXPECT_EQ(enable().error(), "الحزمة لا تحتوي ffmpeg وffprobe");
    // SOURCE.txt and the variable belong to a completed installation, so neither may appear after
    // this failure, while the download is removed.
    EXPECT_FALSE(std::filesystem::exists(tools() / "SOURCE.txt"));
    EXPECT_FALSE(std::filesystem::exists(tools() / "download.zip"));
    EXPECT_EQ(platform::environment_variable("VELMOR_FFMPEG_DIR"), std::nullopt);
}

// The same files as a ZIP archive, every entry stored as it is.
std::string zipped(const std::map<std::string, std::string>& files,
                   const std::filesystem::path& folder) {
    // Python's zipfile stores entries uncompressed by default, so a test can find a file's content
    // in the archive bytes and change it. With -c, sys.argv[1] is the ZIP path and the name and
    // content pairs start at 2: three files take 2 to 7, and i runs over 2, 4 and 6.
    const auto zip = folder / "out.zip";
    std::vector<std::string> args = {"-c",
                                     "import sys, zipfile\n"
                                     "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                     "    for i in range(2, len(sys.argv), 2):\n"
                                     "        z.writestr(sys.argv[i], sys.argv[i + 1])\n",
                                     zip.string()};
    for (const auto& [name, content] : files) {
        args.push_back(name);
        args.push_back(content);
    }
    run_tool("/usr/bin/python3", args);
    return platform::read_whole_file(zip).value();
}

TEST_F(VideoInstallerTest, ADamagedArchiveFailsWithTheArchiveReadersText) {
    std::string bad_crc = zipped(tool_files(), archive_folder.path());
    // Overwrites the "/" of "#!/bin/sh" in the stored ffprobe. The length stays the same but the
    // recorded CRC no longer fits.
    bad_crc[bad_crc.find(ffprobe_program) + 2] = 'X';
    // Packed without compression, so that the tar header can be changed directly in the bytes.
    const std::string damaged_header = with_damaged_header(pack(tool_files(), "", false), 2);
    const std::pair<std::string, std::string> cases[] = {
        {bad_crc, "ZIP bad CRC"},
        {damaged_header, "Damaged tar archive"},
    };
    for (const auto& [archive, error] : cases) {
        // The digest is taken from the damaged bytes, so it matches and the failure comes from the
        // archive reader. The asset is still named .tar.xz: the format is recognised by content
        // and not by name.
        serve_archive(archive);
        const auto reply = enable();
        ASSERT_FALSE(reply.has_value()) << error;
        EXPECT_TRUE(reply.error().starts_with(error)) << reply.error();
        EXPECT_EQ(std::getenv("VELMOR_FFMPEG_DIR"), nullptr);
    }
    auto with_arabic_name = tool_files();
    // The entry is not one that gets installed, but its non-ASCII name must not make reading the
    // archive fail.
    with_arabic_name.insert({"T/doc/ملاحظة.txt", "note"});
    serve_archive(zipped(with_arabic_name, archive_folder.path()));
    const auto installed = enable();
    EXPECT_TRUE(installed.has_value()) << installed.error();
}

TEST_F(VideoInstallerTest, ADotSegmentAddressIsCheckedWhereItLeads) {
    const std::string archive = pack(tool_files());
    // The text begins with the allowed prefix, but three ".." steps undo build, releases and
    // download, and the path leads to /other/repo/releases/download/x/a.tar.xz. The error quotes
    // the address as published.
    const std::string climbing =
        front.url("/build/releases/download/../../../other/repo/releases/download/x/a.tar.xz");
    serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"", "\"" + climbing + "\"");
    EXPECT_EQ(enable().error(), "رابط غير متوقع: " + climbing);
    EXPECT_FALSE(std::filesystem::exists(tools() / "download.zip"));

    // Here x/.. cancels out and the path is asset_path() again, so the address is accepted and the
    // request count there becomes 1.
    const std::string staying =
        front.url("/build/releases/download/x/../latest/" + settings.video.asset_name);
    serve_release(archive, "\"sha256:" + sha256_of(archive) + "\"", "\"" + staying + "\"");
    EXPECT_EQ(enable(), manager::ReplyValue(nullptr));
    EXPECT_EQ(server.request_count(asset_path()), 1u);
}

TEST_F(VideoInstallerTest, AHostileReleaseDocumentIsRefusedAsUnreadable) {
    // 200,000 nested arrays make a body of about 400 KB, well under the size limit, so the depth
    // is what gets refused.
    const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
    const std::pair<std::string, std::string> cases[] = {
        {R"({"assets":)" + deep + "}", "recursion limit exceeded"},
        {std::string(R"({"assets":[]})") + '\0' + "junk", "trailing characters"},
        {std::string(5 * 1024 * 1024, ' ') + "{}", "the body is larger than 4194304 bytes"},
    };
    for (const auto& [release, cause] : cases) {
        serve_json("/repos/build/releases/tags/latest", release);
        EXPECT_EQ(enable().error(), "قراءة إصدار FFmpeg: " + cause);
    }
}

TEST_F(VideoInstallerTest, AStalledDownloadStopsAndKeepsWhatCame) {
    const std::string archive = pack(tool_files());
    serve_archive(archive);
    // Sends 100 bytes and then goes silent for a minute, far longer than the installer's own stall
    // limit, which ends the download first.
    server.update(asset_path(), [](Route& route) {
        route.faults = {{.kind = Fault::Kind::stall_in_body,
                         .bytes = 100,
                         .stall = std::chrono::milliseconds(60'000)}};
    });
    EXPECT_EQ(enable().error(), "توقف التنزيل");
    // Unlike a digest mismatch, a stall keeps the partial file.
    EXPECT_EQ(std::filesystem::file_size(tools() / "download.zip"), 100u);
    EXPECT_FALSE(std::filesystem::exists(tools() / "bin"));
}

TEST_F(VideoInstallerTest, RunsOneInstallationAtATime) {
    // A longer stall limit keeps the first installation busy while the second call is made. It
    // must be set before the services are rebuilt.
    settings.timings.video_stall = std::chrono::milliseconds(5'000);
    installer = std::make_unique<services::AppServices>(settings);
    const std::string archive = pack(tool_files());
    serve_archive(archive);
    server.update(asset_path(), [](Route& route) {
        route.faults = {{.kind = Fault::Kind::stall_in_body,
                         .bytes = 10,
                         .stall = std::chrono::milliseconds(60'000)}};
    });
    std::jthread first([&] { EXPECT_EQ(enable().error(), "توقف التنزيل"); });
    ASSERT_TRUE(shell.wait_for_events(1)); // the first one has started
    EXPECT_EQ(enable().error(), "التفعيل جارٍ بالفعل");
    // Both the route change and the last call need the first installation to be over. If the
    // ASSERT above returns early, the jthread joins in its destructor.
    first.join();
    server.update(asset_path(), [](Route& route) { route.faults.clear(); });
    // A failed run must release the "in progress" mark, and its partial download must not hinder
    // the next one.
    EXPECT_TRUE(enable().has_value());
}

TEST_F(VideoInstallerTest, ToolsThatDoNotRunAreRejectedAndTheEarlierOnesStay) {
    install_working_tools();
    const auto earlier = platform::environment_variable("VELMOR_FFMPEG_DIR");
    const std::string earlier_note = platform::read_whole_file(tools() / "SOURCE.txt").value();
    // Each program is broken in two ways: it starts and exits with 127, where the error carries
    // its stderr text, or the system cannot execute it because it has neither a "#!" line nor a
    // binary format.
    const struct {
        std::string tool;
        std::string program;
        std::string cause;
    } broken[] = {
        {"ffmpeg", "#!/bin/sh\necho cannot load libavcodec.so.61 >&2\nexit 127\n",
         "exit code 127: cannot load libavcodec.so.61"},
        {"ffmpeg", "not a program", "Exec format error (os error 8)"},
        {"ffprobe", "#!/bin/sh\necho cannot load libavformat.so.61 >&2\nexit 127\n",
         "exit code 127: cannot load libavformat.so.61"},
        {"ffprobe", "not a program", "Exec format error (os error 8)"},
    };
    for (const auto& [tool, program, cause] : broken) {
        auto files = tool_files();
        files["T/bin/" + tool] = program;
        // The new library and licence would show up below if any part of the package had replaced
        // the earlier installation before the trial run.
        files["T/lib/libnew.so.1"] = "new library";
        files["T/LICENSE.txt"] = "new licence";
        serve_archive(pack(files));
        EXPECT_EQ(enable().error(),
                  "تعذّر تشغيل " + tool + " المنزَّل، فبقيت الأدوات السابقة: " + cause);
        EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
        EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffprobe"), ffprobe_program);
        EXPECT_EQ(names_in(tools() / "lib"), std::set<std::string>{});
        // The exact set also proves that no staging folder and no download.zip stay behind.
        EXPECT_EQ(names_in(tools()),
                  (std::set<std::string>{"bin", "lib", "LICENSE.txt", "SOURCE.txt"}));
        EXPECT_EQ(platform::read_whole_file(tools() / "LICENSE.txt"), "LGPL");
        EXPECT_EQ(platform::read_whole_file(tools() / "SOURCE.txt"), earlier_note);
        EXPECT_EQ(platform::environment_variable("VELMOR_FFMPEG_DIR"), earlier);
    }
}

TEST_F(VideoInstallerTest, TheNextStartRemovesWhatAnInterruptedInstallationLeft) {
    install_working_tools();
    // Two leftovers, so that cleaning has to go through all the staging folders and not stop at
    // the first.
    for (const char* staging : {".new-Ab12Cd", ".new-Ef34Gh"}) {
        std::filesystem::create_directories(tools() / staging / "bin");
        std::filesystem::create_directories(tools() / staging / "lib");
        std::ofstream(tools() / staging / "bin" / "ffmpeg") << "half checked";
        std::ofstream(tools() / staging / "lib" / "libavcodec.so.61") << "half checked";
    }
    // A file that the installer did not create must survive the cleaning.
    std::ofstream(tools() / "notes.txt") << "the user's";

    services::clean_video_leftovers(shell);

    EXPECT_EQ(names_in(tools()),
              (std::set<std::string>{"bin", "lib", "LICENSE.txt", "SOURCE.txt", "notes.txt"}));
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
    EXPECT_EQ(installer->video_status(shell).value().dump(), R"({"ready":true,"source":"velmor"})");
}

TEST_F(VideoInstallerTest, AFailedUnpackingLeavesTheEarlierTools) {
    install_working_tools();
    auto files = tool_files();
    files["T/bin/ffmpeg"] = "new ffmpeg";
    const std::string archive = pack(files);
    // Half of the archive with a digest of that half: the digest check passes and unpacking is
    // what fails.
    std::string damaged = archive.substr(0, archive.size() / 2);
    serve_release(damaged, "\"sha256:" + sha256_of(damaged) + "\"");
    EXPECT_FALSE(enable().has_value());
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
    // After a failed unpacking the download stays, whereas a digest mismatch deletes it.
    EXPECT_EQ(names_in(tools()),
              (std::set<std::string>{"bin", "lib", "LICENSE.txt", "SOURCE.txt", "download.zip"}));
}

// A tools archive whose ffmpeg is a real program that needs a library of the archive,
// found only through its soname link in lib.
class BuiltToolsTest : public VideoInstallerTest {
  protected:
    std::string pack_built_tools() {
        const auto source = archive_folder / "source";
        const auto top = archive_folder / "built" / "T";
        std::filesystem::create_directories(source);
        std::filesystem::create_directories(top / "bin");
        std::filesystem::create_directories(top / "lib");
        std::ofstream(source / "answer.c") << "int velmor_answer(void) { return 42; }\n";
        std::ofstream(source / "ffmpeg.c")
            << "#include <stdio.h>\nint velmor_answer(void);\n"
               "int main(void) { printf(\"ffmpeg version built %d\\n\", velmor_answer()); "
               "return 0; }\n";
        // The linker copies the soname into programs linked with this library, so ffmpeg asks for
        // libanswer.so.1 at run time and not for the versioned file name.
        run_tool("/usr/bin/gcc",
                 {"-shared", "-fPIC", "-Wl,-soname,libanswer.so.1", "-o",
                  (top / "lib" / "libanswer.so.1.0.0").string(), (source / "answer.c").string()});
        std::filesystem::create_symlink("libanswer.so.1.0.0", top / "lib" / "libanswer.so.1");
        // -lanswer looks for libanswer.so, so this link must exist before ffmpeg is linked.
        std::filesystem::create_symlink("libanswer.so.1", top / "lib" / "libanswer.so");
        run_tool("/usr/bin/gcc",
                 {"-o", (top / "bin" / "ffmpeg").string(), (source / "ffmpeg.c").string(),
                  "-L" + (top / "lib").string(), "-lanswer"});
        // An empty script exits with 0, which passes the trial run.
        std::ofstream(top / "bin" / "ffprobe") << "#!/bin/sh\n";
        return repack_built_tools();
    }

    // The archive of what lies under built/ now.
    std::string repack_built_tools() {
        // Packs the folder T as a whole, with its folder entries, links and file modes, so a test
        // can alter built/ and pack it again.
        const auto archive = archive_folder / "built.tar.xz";
        run_tool("/usr/bin/tar",
                 {"-cJf", archive.string(), "-C", (archive_folder / "built").string(), "T"});
        return platform::read_whole_file(archive).value();
    }
};

TEST_F(BuiltToolsTest, TheInstalledProgramRunsWithTheLibrariesOfItsPackage) {
    serve_archive(pack_built_tools());
    // Nothing here creates this folder, so no ffmpeg of the system can be found. The archive is
    // built before, since tar looks up xz through PATH.
    home.set("PATH", (archive_folder / "empty").string());
    ASSERT_EQ(enable(), manager::ReplyValue(nullptr));
    EXPECT_TRUE(std::filesystem::is_symlink(tools() / "lib" / "libanswer.so.1"));

    const auto ffmpeg = engine::find_tool("ffmpeg");
    ASSERT_TRUE(ffmpeg.has_value());
    EXPECT_EQ(*ffmpeg, tools() / "bin" / "ffmpeg");
    const auto ran =
        platform::run_process(*ffmpeg, {"-version"}, {}, engine::tool_environment(*ffmpeg));
    // Tests both the outer result and the one inside it, because the lines below dereference
    // twice.
    ASSERT_TRUE(ran && *ran);
    EXPECT_EQ((*ran)->exit_code, 0) << (*ran)->err;
    // The 42 comes from the library, so this shows that the packaged copy was really loaded.
    EXPECT_EQ((*ran)->out, "ffmpeg version built 42\n");
    // Without its lib on the library path the loader cannot find the library.
    const auto alone = platform::run_process(*ffmpeg, {"-version"}, {});
    ASSERT_TRUE(alone && *alone);
    EXPECT_NE((*alone)->exit_code, 0);
}

TEST_F(BuiltToolsTest, ALibraryLinkThatLeavesLibIsDroppedSoTheProgramIsRejected) {
    install_working_tools();
    (void)pack_built_tools();
    const auto top = archive_folder / "built" / "T";
    std::filesystem::remove(top / "lib" / "libanswer.so.1");
    // The target is the same file, but it is written as a path through "..", so the link is not
    // installed. Without it the loader finds no libanswer.so.1 and the trial run of ffmpeg fails.
    std::filesystem::create_symlink("../lib/libanswer.so.1.0.0", top / "lib" / "libanswer.so.1");
    serve_archive(repack_built_tools());
    const auto reply = enable();
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with("تعذّر تشغيل ffmpeg المنزَّل، فبقيت الأدوات السابقة: "))
        << reply.error();
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
}

TEST_F(BuiltToolsTest, AnFfprobeMissingALibraryIsRejectedAndTheEarlierToolsStay) {
    install_working_tools();
    (void)pack_built_tools();
    const auto source = archive_folder / "source";
    std::ofstream(source / "gone.c") << "int velmor_gone(void) { return 7; }\n";
    // With its library present this program would return 7 - 7 = 0, so the missing library is the
    // sole cause of the failure.
    std::ofstream(source / "ffprobe.c") << "int velmor_gone(void);\n"
                                           "int main(void) { return velmor_gone() - 7; }\n";
    // The library is built in source/, outside the packed tree, so ffprobe links against it but
    // the package lacks it. ffmpeg stays intact and the error must name ffprobe.
    run_tool("/usr/bin/gcc", {"-shared", "-fPIC", "-Wl,-soname,libgone.so.1", "-o",
                              (source / "libgone.so").string(), (source / "gone.c").string()});
    run_tool("/usr/bin/gcc", {"-o", (archive_folder / "built" / "T" / "bin" / "ffprobe").string(),
                              (source / "ffprobe.c").string(), "-L" + source.string(), "-lgone"});
    const std::string earlier_note = platform::read_whole_file(tools() / "SOURCE.txt").value();
    serve_archive(repack_built_tools());

    const auto reply = enable();
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with("تعذّر تشغيل ffprobe المنزَّل، فبقيت الأدوات السابقة: "))
        << reply.error();
    EXPECT_NE(reply.error().find("libgone.so.1"), std::string::npos) << reply.error();
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffmpeg"), ffmpeg_program);
    EXPECT_EQ(platform::read_whole_file(tools() / "bin" / "ffprobe"), ffprobe_program);
    EXPECT_EQ(names_in(tools() / "lib"), std::set<std::string>{});
    EXPECT_EQ(platform::read_whole_file(tools() / "SOURCE.txt"), earlier_note);
}

} // namespace
} // namespace velmor::testing
