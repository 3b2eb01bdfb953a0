/*
 * Runs the in-app update from end to end against a local HTTPS server, with real archives made by
 * tar and real signatures made by minisign. A test shapes the old program folder, the new version
 * or the settings, then packs, signs and offers a package. It then installs through the services
 * and compares the reply, the files on disk, the events and the restarts. Packing and signing
 * share one package file, so a signature belongs to whatever was packed last. Settings must be
 * changed before the services are made from them.
 */
#include "app/native/manager/list_file.hpp"
#include "app/native/services/update/update_command.hpp"
#include "platform/file.hpp"
#include "tests/services/services_fixture.hpp"

#include <fstream>
#include <set>
#include <thread>
#include <unistd.h>

namespace velmor::testing {
namespace {

// Collects the bits in `buffer` and emits a letter for each full six. At most 4 bits wait when the
// next 8 arrive, so old bits shifted out of the top are never needed. The single byte 0x4D gives
// 19 (T), then its last two bits 01 widened to 010000, 16 (Q), and padding: "TQ==". Empty input
// gives an empty string.
std::string base64(const std::string& data) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const unsigned char byte : data) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += alphabet[(buffer >> bits) & 0x3f];
        }
    }
    // Two or four bits are left when the length is no multiple of three; they move to the top of a
    // last group filled with zeros.
    if (bits > 0) {
        out += alphabet[(buffer << (6 - bits)) & 0x3f];
    }
    while (out.size() % 4 != 0) {
        out += '=';
    }
    return out;
}

// Maps each file's path relative to `folder` to its contents, so two trees compare equal whatever
// order the directory is read in. Folders have no entry of their own: an empty one, such as the
// old program's data, does not show in the result.
std::map<std::string, std::string> tree_of(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files[entry.path().lexically_relative(folder).string()] =
                platform::read_whole_file(entry.path()).value();
        }
    }
    return files;
}

// A folder as the refusals name it: one isolated left-to-right run.
std::string isolated(const std::filesystem::path& folder) {
    return "\u2066" + folder.string() + "\u2069";
}

// One text for a changed package, another key's signature, an empty signature and an unreadable
// one.
const std::string rejected =
    "رُفض التحديث: توقيعه لا يطابق توقيع توبري، فلم يُثبَّت. قد يكون الملف معدّلًا";

// Lays out an old portable program in the program folder and a newer one in a temporary folder,
// with one key pair the settings trust and one they do not. The base class has already filled the
// settings when this constructor changes them.
class UpdateInstallTest : public ServicesTest {
  protected:
    UpdateInstallTest() {
        make_key("key");
        make_key("other");
        // The setting holds the base64 of the whole .pub file, comment line included. The key line
        // alone or the plain file text is refused as a bad key.
        settings.update.public_key = base64(read(keys / "key.pub"));
        std::filesystem::create_directories(program() / "data");
        write(program() / "velmor", "old program");
        write(program() / "old-only.txt", "gone after the update");
        write(program() / "velmor-package.txt", old_marker);
        std::filesystem::create_directories(new_version / "data");
        write(new_version / "velmor", "new program");
        write(new_version / "velmor-package.txt", new_marker);
        write(new_version / "data" / "page.html", "<p>new</p>");
        // A file made by `write` is not executable. Setting the bit here lets tar record it, so
        // that the install can be checked for keeping it.
        std::filesystem::permissions(new_version / "velmor", std::filesystem::perms::owner_all);
        manager::load_download_list(shell.downloads(), home.data_dir());
    }

    // Read from the settings at each call, so a test that points the settings at another folder
    // moves this and `nothing_left_behind` with it.
    std::filesystem::path program() const { return settings.update.program_folder; }
    static std::string read(const std::filesystem::path& file) {
        return platform::read_whole_file(file).value();
    }
    // Replaces any earlier contents. The stream is a temporary that closes at the end of the
    // statement, so the text is on disk before the next step. The parent folder must exist, or
    // nothing is written and no error is raised.
    static void write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
    }

    // -W makes a key without a password, so neither this nor the later signing stops to ask for
    // one.
    void make_key(const std::string& name) {
        run_tool("/usr/bin/minisign", {"-G", "-W", "-p", (keys / (name + ".pub")).string(), "-s",
                                       (keys / (name + ".key")).string()});
    }

    // The package as the packaging writes it: the folder velmor at its top.
    std::string pack() { return pack_in(new_version.parent_path(), {"velmor"}); }
    // A tar of these names of `folder`.
    std::string pack_in(const std::filesystem::path& folder,
                        const std::vector<std::string>& names) {
        // -C makes the names relative to `folder`, so the archive's entries begin with "velmor/"
        // and not with the temporary path.
        std::vector<std::string> args = {"-cf", package_file().string(), "-C", folder.string()};
        args.insert(args.end(), names.begin(), names.end());
        run_tool("/usr/bin/tar", args);
        return read(package_file());
    }
    // The one file that `pack_in` overwrites and `sign` signs. Packing again before signing
    // changes what the signature covers.
    std::filesystem::path package_file() const { return keys / "package.tar"; }

    // The base64 of the package's .minisig made with `key`.
    std::string sign(const std::string& key, bool legacy = false) {
        // minisign writes its result beside the package as package.tar.minisig, replacing the one
        // before. Callers keep the returned text, so signatures by two keys can be held at once.
        std::vector<std::string> args = {
            "-S", "-s",          (keys / (key + ".key")).string(), "-m", package_file().string(),
            "-t", "velmor 0.6.0"};
        // The legacy form signs the file itself, the default one a hash of it.
        if (legacy) {
            args.push_back("-l");
        }
        run_tool("/usr/bin/minisign", args);
        return base64(read(keys / "package.tar.minisig"));
    }

    // Package and signature come separately so that a test can serve a pair that does not match.
    // The route may bring a status, a fault or a missing length, but its body is always replaced
    // by `package`.
    void offer(const std::string& package, const std::string& signature, Route route = {}) {
        route.body = make_body(package);
        server.route("/pkg.tar", std::move(route));
        // The doubled braces matter: nlohmann::json reads a list as an object only when each
        // element is a pair that starts with a string.
        serve_json("/velmor/update.json",
                   nlohmann::json{{"version", "0.6.0"},
                                  {"platforms",
                                   {{"linux-x86_64",
                                     {{"url", front.url("/pkg.tar")}, {"signature", signature}}}}}}
                       .dump());
    }

    // A package of new_version signed with the trusted key, offered as 0.6.0.
    void offer_signed() {
        // Kept as a separate statement because the order in which arguments are evaluated is
        // unspecified: inside the call below, `sign` could run before the package exists.
        const std::string package = pack();
        offer(package, sign("key"));
    }

    // Makes new services on each call, so they take the settings as they are now. The shell is
    // shared, so its events and restarts add up over the calls of one test.
    manager::ReplyValue install() { return make_services().install_update(shell); }

    // No package kept in the work folder, and nothing but the program folder beside it.
    bool nothing_left_behind() const {
        // The work folder may be missing or empty. The count of one beside it also catches a
        // staging folder left next to the program, but it holds only while the test itself puts
        // nothing else in that parent folder.
        const auto work = local_data() / "updates";
        const bool no_package = !std::filesystem::exists(work) || std::filesystem::is_empty(work);
        const auto beside =
            std::distance(std::filesystem::directory_iterator(program().parent_path()),
                          std::filesystem::directory_iterator());
        return no_package && beside == 1;
    }

    // No download may be stopped before the answer; a reply and that check at once.
    std::string refusal() {
        // Registers a running download and expects its flag to stay unset. The lock on the list is
        // a temporary released at the end of its statement, so it is not held while the install
        // runs.
        const engine::StopFlag running;
        shell.downloads().running.lock()->emplace(7, running);
        const auto reply = install();
        EXPECT_FALSE(running.is_set());
        // Without this, a second call in the same test would find id 7 taken, its new flag would
        // not go in, and the check above would prove nothing.
        shell.downloads().running.lock()->clear();
        // Both counts cover the whole test, so this helper cannot follow an install that fetched
        // the package or restarted.
        EXPECT_EQ(server.request_count("/pkg.tar"), 0u);
        EXPECT_EQ(shell.restarts(), 0);
        // An unexpected success becomes a plain word, so the caller's comparison fails with
        // readable text.
        return reply.has_value() ? "answered" : reply.error();
    }

    // The form comes first, then the names of the program's entries. Anything in the folder that
    // is not listed counts as another program's, except the marker itself.
    const std::string old_marker = "form portable\nvelmor\ndata\nold-only.txt\n";
    const std::string new_marker = "form portable\nvelmor\ndata\n";
    // Must stay above `new_version`, whose initialiser uses it; members are initialised in the
    // order they are declared.
    TempDir keys;
    std::filesystem::path new_version = keys / "new" / "velmor";
};

TEST_F(UpdateInstallTest, ASignedPackageReplacesTheProgramFolderAndRestarts) {
    for (const bool legacy : {false, true}) {
        const std::string package = pack();
        offer(package, sign("key", legacy));
        // The pass before left the new version in place. These two lines make it an old one again;
        // without the marker, old-only.txt would be unlisted and the update refused.
        write(program() / "old-only.txt", "gone after the update");
        write(program() / "velmor-package.txt", old_marker);

        ASSERT_EQ(install(), manager::ReplyValue(nullptr)) << legacy;
        EXPECT_EQ(tree_of(program()),
                  (std::map<std::string, std::string>{{"velmor", "new program"},
                                                      {"velmor-package.txt", new_marker},
                                                      {"data/page.html", "<p>new</p>"}}));
        // The mode has to come through the archive, or the restarted program could not be run.
        const auto mode = std::filesystem::status(program() / "velmor").permissions();
        EXPECT_NE(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
        EXPECT_TRUE(nothing_left_behind());
    }
    EXPECT_EQ(shell.restarts(), 2);
}

TEST_F(UpdateInstallTest, ReportsEveryChunkThenTheInstallStage) {
    const std::string package = pack();
    offer(package, sign("key"));
    ASSERT_TRUE(install().has_value());
    const auto events = events_named("update-progress");
    ASSERT_GE(events.size(), 2u);
    std::uint64_t last = 0;
    // Leaves out the last event, which is the install stage. `done` must grow with each event, so
    // an empty or repeated chunk would fail here.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["stage"], "download");
        EXPECT_EQ(events[i]["total"], package.size());
        EXPECT_GT(events[i]["done"].get<std::uint64_t>(), last);
        last = events[i]["done"];
    }
    EXPECT_EQ(last, package.size());
    EXPECT_EQ(shell.events().back().payload, R"({"stage":"install"})");
    const auto requests = server.requests();
    EXPECT_EQ(requests.back().header("accept"), "application/octet-stream");
}

TEST_F(UpdateInstallTest, WithoutALengthTheTotalIsNull) {
    const std::string package = pack();
    offer(package, sign("key"), Route{.content_length = false});
    ASSERT_TRUE(install().has_value());
    const auto events = events_named("update-progress");
    ASSERT_GE(events.size(), 2u);
    EXPECT_TRUE(events.front()["total"].is_null());
    // The last event is the install stage, so the one before it is the final chunk and carries the
    // full size.
    EXPECT_EQ(events[events.size() - 2]["done"], package.size());
}

TEST_F(UpdateInstallTest, AnUntrustedPackageIsRefusedAndNothingIsReplaced) {
    const std::string package = pack();
    const std::string good = sign("key");
    const std::string by_other_key = sign("other");
    std::string changed = package;
    // Byte 600 is 88 bytes into the second 512-byte block, a header that follows the one for the
    // folder velmor. Its checksum is now wrong too, yet the reply speaks of the signature: that is
    // judged before the archive is read.
    changed[600] ^= 0x01;
    const std::pair<std::string, std::string> cases[] = {
        {changed, good}, {package, by_other_key}, {package, ""}, {package, base64("nonsense")}};
    const auto before = tree_of(program());
    for (const auto& [body, signature] : cases) {
        offer(body, signature);
        EXPECT_EQ(install().error(), rejected);
        EXPECT_EQ(tree_of(program()), before);
        EXPECT_TRUE(nothing_left_behind());
        // The install stage is announced before the signature is judged, so a refused package
        // sends it as well.
        EXPECT_EQ(shell.events().back().payload, R"({"stage":"install"})");
    }
    EXPECT_EQ(shell.restarts(), 0);
}

TEST_F(UpdateInstallTest, NoNewerVersionChangesNothing) {
    serve_json("/velmor/update.json",
               R"({"version":"0.5.0","url":"https://127.0.0.1/p","signature":"s"})");
    // With nothing to install, running downloads go on and the list is not saved; both happen only
    // once an update goes ahead.
    const engine::StopFlag running;
    shell.downloads().running.lock()->emplace(7, running);
    EXPECT_EQ(install().error(), "لا يوجد تحديث");
    EXPECT_FALSE(running.is_set());
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "downloads.json"));
    shell.downloads().running.lock()->clear();
}

TEST_F(UpdateInstallTest, AFailedDownloadStopsDownloadsSavesTheListAndSaysWhy) {
    const std::string package = pack();
    offer(package, sign("key"), Route{.status = 404});
    const engine::StopFlag running;
    shell.downloads().running.lock()->emplace(7, running);
    EXPECT_EQ(install().error(), "فشل التحديث: Download request failed with status: 404 Not Found");
    // Downloads are stopped and the list is saved even though the package never arrives, and no
    // chunk means no progress event.
    EXPECT_TRUE(running.is_set());
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "downloads.json"));
    EXPECT_TRUE(events_named("update-progress").empty());
    EXPECT_TRUE(nothing_left_behind());
    shell.downloads().running.lock()->clear();
}

TEST_F(UpdateInstallTest, APackageWithoutTheProgramOrWithUnsafeEntriesIsRefused) {
    std::filesystem::remove(new_version / "velmor");
    const std::string without_program = pack();
    offer(without_program, sign("key"));
    EXPECT_EQ(install().error(), "فشل التحديث: the update package does not hold velmor/velmor");

    // Puts the program back, so that the link is the only thing wrong with the second package. tar
    // stores the link itself, not the file it points to.
    write(new_version / "velmor", "new program");
    std::filesystem::create_symlink("/etc/passwd", new_version / "data" / "link");
    const std::string with_link = pack();
    offer(with_link, sign("key"));
    EXPECT_EQ(install().error(),
              "فشل التحديث: the update package holds an unsafe entry: velmor/data/link");
    EXPECT_EQ(read(program() / "velmor"), "old program");
}

TEST_F(UpdateInstallTest, ADamagedPackageFailsWithTheArchiveReadersText) {
    const std::string damaged = with_damaged_header(pack(), 1);
    // The damaged bytes go back into the package file before signing. The signature then matches,
    // and the failure comes from the archive reader.
    std::ofstream(package_file(), std::ios::binary | std::ios::trunc) << damaged;
    offer(damaged, sign("key"));
    EXPECT_EQ(install().error(), "فشل التحديث: Damaged tar archive");
    EXPECT_EQ(read(program() / "velmor"), "old program");
}

TEST_F(UpdateInstallTest, APackageThatIsNotOneFolderVelmorIsRefused) {
    const auto parent = new_version.parent_path();
    write(parent / "beside.txt", "not in the folder");
    std::filesystem::copy(new_version, parent / "velmor-0.6.0",
                          std::filesystem::copy_options::recursive);
    const auto before = tree_of(program());
    const std::string must = "فشل التحديث: the update package must hold one folder velmor and "
                             "nothing beside it: ";
    struct Case {
        std::filesystem::path folder;
        std::vector<std::string> names;
        std::string beside;
    };
    // The first archive is packed from inside the folder, so its velmor is a file at the top and
    // not a folder. The last one is named with a slash because tar writes folder names that way.
    const Case cases[] = {
        {new_version, {"velmor", "velmor-package.txt", "data"}, "velmor"},
        {parent, {"velmor", "beside.txt"}, "beside.txt"},
        {parent, {"velmor-0.6.0"}, "velmor-0.6.0/"},
    };
    for (const auto& [folder, names, beside] : cases) {
        const std::string package = pack_in(folder, names);
        offer(package, sign("key"));
        EXPECT_EQ(install().error(), must + beside);
        EXPECT_EQ(tree_of(program()), before);
        EXPECT_TRUE(nothing_left_behind());
    }
    EXPECT_EQ(shell.restarts(), 0);
}

// Locks `folder` against changes, also for root, and unlocks it when it ends.
class LockedFolder {
  public:
    // Root passes over permission bits, so for root the folder is made immutable instead.
    // Otherwise only the write bit goes: the folder can still be listed and entered, and just
    // changes fail.
    explicit LockedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        if (geteuid() == 0) {
            run_tool("/usr/bin/chattr", {"+i", folder_.string()});
        } else {
            std::filesystem::permissions(folder_, std::filesystem::perms::owner_read |
                                                      std::filesystem::perms::owner_exec);
        }
    }
    // The immutable flag must go first, as it also blocks the change of permissions. Left locked,
    // the folder could not be cleared away with the temporary home.
    ~LockedFolder() {
        if (geteuid() == 0) {
            run_tool("/usr/bin/chattr", {"-i", folder_.string()});
        }
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    // A copy would unlock the folder when the first of the two ended.
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;

  private:
    std::filesystem::path folder_;
};

TEST_F(UpdateInstallTest, AFolderThatCannotBeChangedIsRefusedBeforeAnythingStops) {
    const auto locked = home.root() / "locked";
    std::filesystem::create_directories(locked);
    std::filesystem::rename(program(), locked / "velmor");
    settings.update.program_folder = locked / "velmor";
    offer_signed();
    const auto before = tree_of(program());
    // Locks first the parent, then the program folder itself, and the refusal has to name the one
    // that is locked. Each lock ends with its pass, before the next begins.
    for (const auto& folder : {locked, program()}) {
        const LockedFolder lock(folder);
        const auto reply = refusal();
        const std::string said =
            "لا يمكن تحديث Velmor من داخله: المجلد " + isolated(folder) + " لا يُكتب فيه (";
        EXPECT_TRUE(reply.starts_with(said)) << reply;
        // The system's own words, then the page's advice.
        EXPECT_TRUE(reply.ends_with(")). نزّل النسخة الجديدة وضعها مكانه بنفسك")) << reply;
        EXPECT_NE(reply.find("(os error "), std::string::npos) << reply;
    }
    EXPECT_EQ(tree_of(program()), before);
    EXPECT_TRUE(events_named("update-progress").empty());
}

TEST_F(UpdateInstallTest, ASharedProgramFolderIsNeverSwappedOut) {
    settings.update.program_folder = home.root() / "usr" / "bin";
    std::filesystem::create_directories(settings.update.program_folder);
    write(settings.update.program_folder / "other-tool", "someone else's");
    // The marker lists only velmor, so other-tool is foreign. The reply names that file even
    // though the next test refuses this same path for being shared: unlisted files are reported
    // first.
    write(settings.update.program_folder / "velmor-package.txt", "form portable\nvelmor\n");
    const std::string package = pack();
    offer(package, sign("key"));
    EXPECT_EQ(refusal(), "لا يمكن تحديث Velmor من داخله: المجلد " +
                             isolated(settings.update.program_folder) +
                             " يضم ملفات برامج أخرى (other-tool). نزّل النسخة الجديدة وضعها "
                             "مكانه بنفسك");
    EXPECT_EQ(read(settings.update.program_folder / "other-tool"), "someone else's");
}

TEST_F(UpdateInstallTest, ASharedProgramFolderIsRefusedBeforeAnythingStops) {
    offer_signed();
    // Everything in these folders is listed and the form is portable, so it is the location alone
    // that gets them refused.
    for (const auto& shared : {home.root() / "usr" / "bin", home.root() / "sbin"}) {
        settings.update.program_folder = shared;
        std::filesystem::create_directories(shared);
        write(shared / "velmor", "old program");
        write(shared / "velmor-package.txt", "form portable\nvelmor\n");
        EXPECT_EQ(refusal(), "لا يمكن تحديث Velmor من داخله: المجلد " + isolated(shared) +
                                 " تتشاركه برامج أخرى. نزّل النسخة الجديدة وضعها مكانه بنفسك");
        EXPECT_EQ(read(shared / "velmor"), "old program");
    }
    EXPECT_TRUE(events_named("update-progress").empty());
}

TEST_F(UpdateInstallTest, FoldersThatAreNotAPortableVelmorAreRefusedBeforeAnythingStops) {
    const std::string package = pack();
    offer(package, sign("key"));
    const std::string not_here = "لا يمكن تحديث Velmor من داخله: المجلد " + isolated(program());
    const std::string yourself = ". نزّل النسخة الجديدة وضعها مكانه بنفسك";
    // No value stands for a missing marker file. In the last case the marker names only velmor,
    // which leaves data and old-only.txt over; data is reported although it is empty.
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, not_here + " ليس مجلد Velmor الخاص" + yourself},
        {"velmor\n", not_here + " ليس مجلد Velmor الخاص" + yourself},
        {"form unknown\nvelmor\n", not_here + " ليس مجلد Velmor الخاص" + yourself},
        {"form deb\nvelmor\n", "ثُبّت Velmor بمدير الحزم، فتحديثاته تأتي من مدير الحزم"},
        {"form install\nvelmor\n", not_here + " ثُبّت فيه Velmor من مصدره البرمجي" + yourself},
        {"form portable\nvelmor\n",
         not_here + " يضم ملفات برامج أخرى (data، old-only.txt)" + yourself},
    };
    const auto before = tree_of(program());
    for (const auto& [marker, text] : cases) {
        std::filesystem::remove(program() / "velmor-package.txt");
        if (marker) {
            write(program() / "velmor-package.txt", *marker);
        }
        EXPECT_EQ(refusal(), text) << marker.value_or("no marker");
        // Takes the marker away again so that the tree can be compared with the first one less its
        // marker, whichever case wrote it.
        std::filesystem::remove(program() / "velmor-package.txt");
        EXPECT_EQ(tree_of(program()), [&] {
            auto files = before;
            files.erase("velmor-package.txt");
            return files;
        }());
    }
    EXPECT_TRUE(events_named("update-progress").empty());
}

TEST_F(UpdateInstallTest, TheCheckStillReportsANewerVersionToAPackageManagerInstall) {
    // An install from a package manager may not update itself, but the check still answers.
    write(program() / "velmor-package.txt", "form deb\nvelmor\ndata\nold-only.txt\n");
    offer_signed();
    EXPECT_EQ(make_services().check_update(shell).value()["available"], true);
}

TEST_F(UpdateInstallTest, ABuildWithoutAKeyRefusesBeforeAnyRequest) {
    settings.update.public_key.clear();
    offer_signed();
    const std::string no_key =
        "هذه النسخة من Velmor بُنيت بلا مفتاح توقيع التحديثات، فلا تفحص التحديثات ولا تثبّتها";
    EXPECT_EQ(refusal(), no_key);
    EXPECT_EQ(make_services().check_update(shell).error(), no_key);
    // A valid offer is waiting on the server, so an empty list shows that neither call asked even
    // for the version.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(UpdateInstallTest, AKeyInAnotherFormRefusesBeforeAnyRequestAndIsNoTampering) {
    offer_signed();
    const std::string public_file = read(keys / "key.pub");
    // The second line of the .pub file: 42 bytes, which base64 turns into 56 characters.
    const std::string key_line = public_file.substr(public_file.find('\n') + 1, 56);
    const std::string bad_key = "مفتاح توقيع التحديثات الذي بُنيت به هذه النسخة من Velmor غير "
                                "صالح، فلا تفحص التحديثات ولا تثبّتها";
    // The bare key line, the file text without its outer base64, and a secret key in the right
    // wrapping. All get the bad key text, not the one for a signature that does not match.
    for (const auto& key : {key_line, public_file, base64(read(keys / "key.key"))}) {
        settings.update.public_key = key;
        EXPECT_EQ(refusal(), bad_key) << key;
        EXPECT_EQ(make_services().check_update(shell).error(), bad_key) << key;
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(read(program() / "velmor"), "old program");
}

TEST_F(UpdateInstallTest, APackageThatIsNoPortableFolderIsRefused) {
    std::filesystem::remove(new_version / "velmor-package.txt");
    offer_signed();
    EXPECT_TRUE(install().error().starts_with("فشل التحديث: the update package is no portable"));
    // A marker of another form is refused just like a missing one.
    write(new_version / "velmor-package.txt", "form deb\nvelmor\n");
    offer_signed();
    EXPECT_TRUE(install().error().starts_with("فشل التحديث: the update package is no portable"));
    EXPECT_EQ(read(program() / "velmor"), "old program");
    EXPECT_TRUE(nothing_left_behind());
}

TEST_F(UpdateInstallTest, TheNextStartRemovesWhatAnInterruptedUpdateLeft) {
    // The staging folder sits beside the program folder, so the clean-up has to pick it out by
    // name and leave neighbour.txt alone.
    const auto staging = program().parent_path() / ".velmor-update-Ab12Cd";
    std::filesystem::create_directories(staging / "data");
    write(staging / "velmor", "half unpacked");
    std::filesystem::create_directories(local_data() / "updates" / "update-x");
    write(local_data() / "updates" / "update-x" / "package", "half downloaded");
    write(program().parent_path() / "neighbour.txt", "the user's");

    services::clean_update_leftovers(shell, settings);

    EXPECT_FALSE(std::filesystem::exists(staging));
    EXPECT_FALSE(std::filesystem::exists(local_data() / "updates"));
    EXPECT_EQ(read(program().parent_path() / "neighbour.txt"), "the user's");
    EXPECT_EQ(read(program() / "velmor"), "old program");
}

TEST_F(UpdateInstallTest, RunsOneInstallAtATime) {
    // Much shorter than the 60-second stall, so the first install gives up after about three
    // seconds. It must be set before the services are made.
    settings.timings.update_request = std::chrono::milliseconds(3'000);
    // One object for both calls, unlike `install`, which makes a new one each time. Declared
    // before the thread, it also outlives it if the test ends early.
    services::AppServices updater(settings);
    const std::string package = pack();
    offer(package, sign("key"),
          Route{.faults = {{.kind = Fault::Kind::stall_in_body,
                            .bytes = 10,
                            .stall = std::chrono::milliseconds(60'000)}}});
    std::jthread first(
        [&] { EXPECT_TRUE(updater.install_update(shell).error().starts_with("فشل التحديث: ")); });
    ASSERT_TRUE(shell.wait_for_events(1)); // its first chunk has come
    EXPECT_EQ(updater.install_update(shell).error(), "التحديث جارٍ بالفعل");
    // The first install must have ended before the program is read, as it runs on its own thread.
    first.join();
    EXPECT_EQ(read(program() / "velmor"), "old program");
}

} // namespace
} // namespace velmor::testing
