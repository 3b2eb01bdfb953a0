/*
 * Installs the FFmpeg tools from a published release without disturbing the installed ones until
 * the new ones have run. install_video_tools reads the release document, picks the asset, streams
 * the archive to download.zip while hashing it, and compares the digest before anything is
 * unpacked. The unpacked files go through a staging folder inside the tools folder, where both
 * programs are started once, and are then exchanged with the earlier bin and lib. Each step
 * returns its failure text, which ends the installation. The staging prefix is shared with
 * clean_video_leftovers, which finds abandoned folders by it.
 */
#include "app/native/services/video/video_installer.hpp"

#include "app/native/manager/json_text.hpp"
#include "app/native/services/common/leftover_folders.hpp"
#include "app/native/services/common/web_fetch.hpp"
#include "app/native/services/common/white_space.hpp"
#include "app/native/services/common/work_folder.hpp"
#include "app/native/services/video/sha256_stream.hpp"
#include "app/native/services/video/video_release.hpp"
#include "app/native/services/video/video_tools.hpp"
#include "app/native/services/video/video_unpack.hpp"
#include "engine/http/client/http_errors.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"
#include "platform/folder.hpp"
#include "platform/folder_swap.hpp"
#include "platform/process.hpp"

#include <fmt/format.h>

namespace velmor::services {
namespace {

using Clock = std::chrono::steady_clock;
using Failure = std::unexpected<std::string>;

// total_timeout is left at its default here, as the archive download uses these options unchanged;
// read_release sets one on its own copy for the small release document.
WebOptions video_web_options(const ServiceSettings& settings) {
    return WebOptions{
        .user_agent = settings.user_agent,
        .connect_timeout = settings.timings.video_connect,
        .head_timeout = settings.timings.video_head,
        .stall_timeout = settings.timings.video_stall,
        .trusted_ca_file = settings.trusted_ca_file,
    };
}

// Used as the head callback of both fetches, so an error page is turned down by its status before
// its body is taken for a release document or an archive.
std::expected<void, std::string> refuse_error_status(const WebHead& head, const std::string& url) {
    if (auto error = engine::status_error(head.status, url)) {
        return Failure(error->alternate());
    }
    return {};
}

std::expected<nlohmann::json, std::string> read_release(const ServiceSettings& settings) {
    const std::string& url = settings.video.release_url;
    WebOptions options = video_web_options(settings);
    options.total_timeout = settings.timings.video_head;
    std::string body;
    auto head = fetch_streamed(
        url, options, [&](const WebHead& answer) { return refuse_error_status(answer, url); },
        [&](std::string_view piece) -> std::expected<void, std::string> {
            if (auto taken = append_document_piece(body, piece); !taken) {
                return Failure(fmt::format("قراءة إصدار FFmpeg: {}", taken.error()));
            }
            return {};
        });
    if (!head) {
        // The "reading" prefix is for failures while the body arrives. Failures before the head,
        // and refused ones, keep their own text; a failure of append_document_piece already got
        // the prefix in the callback above.
        const bool reading =
            head.error().after_head && head.error().kind != WebFailureKind::refused;
        return Failure(reading ? fmt::format("قراءة إصدار FFmpeg: {}", head.error().text)
                               : head.error().text);
    }
    auto release = manager::parse_strict(body);
    if (!release) {
        return Failure(fmt::format("قراءة إصدار FFmpeg: {}", release.error()));
    }
    return std::move(*release);
}

// Streams the archive into `archive`, hashing it on the way; the computed digest.
std::expected<std::string, std::string> download_archive(manager::ShellHandle& app,
                                                         const ServiceSettings& settings,
                                                         const VideoAsset& asset,
                                                         const std::filesystem::path& archive) {
    auto file = platform::File::open(archive, platform::OpenMode::replace_entry);
    if (!file) {
        return Failure(file.error().text());
    }
    // Hashing the pieces as they arrive saves reading the file again. The digest is complete once
    // the fetch has succeeded, and the caller must compare it before using the archive.
    Sha256Stream digest;
    std::uint64_t written = 0;
    Clock::time_point last_event = Clock::now();
    const auto on_head = [&](const WebHead& head) {
        // Restarts the progress gap, so time spent connecting does not count towards the first
        // event.
        last_event = Clock::now();
        return refuse_error_status(head, asset.fetch_url);
    };
    const auto on_piece = [&](std::string_view piece) -> std::expected<void, std::string> {
        digest.add(piece);
        // `written` is both the offset of the next piece and the progress figure: pieces of 1000
        // and 500 bytes go to offsets 0 and 1000 and leave it at 1500.
        if (auto stored = file->write_at(piece, written); !stored) {
            return Failure(stored.error().text());
        }
        written += piece.size();
        // Limits events to one per gap rather than one per piece. The last bytes may therefore go
        // unreported here; the "extract" event later gives the full size.
        if (Clock::now() - last_event > settings.timings.video_progress_gap) {
            last_event = Clock::now();
            emit_video_setup(app, "download", written, asset.size);
        }
        return {};
    };
    if (auto fetched =
            fetch_streamed(asset.fetch_url, video_web_options(settings), on_head, on_piece);
        !fetched) {
        const bool stalled = fetched.error().kind == WebFailureKind::stalled;
        return Failure(stalled ? std::string("توقف التنزيل") : fetched.error().text);
    }
    return digest.finish();
}

// Names the address as the release gives it, not the normalised fetch_url that was downloaded
// from.
std::string source_note(const ServiceSettings& settings, const VideoAsset& asset,
                        const std::string& digest) {
    return fmt::format("FFmpeg (LGPL) — {}\nنُزّل من: {}\nSHA-256: {}\nالمصدر البرمجي: {} و {}\n",
                       settings.video.ffmpeg_site, asset.url, digest, settings.video.project_page,
                       settings.video.ffmpeg_source);
}

// Drives both the creation of the staging folders and the exchange in adopt_tools, so the two
// steps cover the same names.
constexpr const char* tool_folders[] = {"bin", "lib"};
// The name of an installation's work folder in the tools folder begins with this.
constexpr std::string_view staging_prefix = ".new-";

std::expected<void, std::string> write_source_note(const ServiceSettings& settings,
                                                   const std::filesystem::path& folder,
                                                   const VideoAsset& asset,
                                                   const std::string& digest) {
    auto note = platform::File::open(folder / "SOURCE.txt", platform::OpenMode::replace_entry);
    if (!note) {
        return Failure(note.error().text());
    }
    if (auto written = note->write_all(source_note(settings, asset, digest)); !written) {
        return Failure(written.error().text());
    }
    return {};
}

bool tools_present(const std::filesystem::path& bin) {
    return is_file(bin / platform::executable_file_name("ffmpeg")) &&
           is_file(bin / platform::executable_file_name("ffprobe"));
}

// A new tool must start, with the package's own lib, before anything uses it.
std::expected<void, std::string> check_tool_runs(const std::filesystem::path& staging,
                                                 std::string_view name) {
    // Putting the staging lib first in the library path tests the programs with the libraries they
    // came with, before these have reached their final place.
    const auto ran =
        platform::run_process(staging / "bin" / platform::executable_file_name(name), {"-version"},
                              {}, platform::library_path_first(staging / "lib"));
    std::string cause;
    // Two failures are told apart: the program could not be run, with the system's text, or it ran
    // and exited with a code other than 0, with its trimmed error output. Exit code 0 is the sole
    // success.
    if (!ran) {
        cause = ran.error().text();
    } else if ((*ran)->exit_code != 0) {
        cause = fmt::format("exit code {}: {}", (*ran)->exit_code, trim_white_space((*ran)->err));
    } else {
        return {};
    }
    return Failure(fmt::format("تعذّر تشغيل {} المنزَّل، فبقيت الأدوات السابقة: {}", name, cause));
}

// Puts the checked bin and lib in place of the earlier ones, then the new licence and
// source note.
std::expected<void, std::string> adopt_tools(const std::filesystem::path& staging,
                                             const std::filesystem::path& folder) {
    for (const char* name : tool_folders) {
        // An exchange needs a folder on both sides, and on a first installation there is none yet
        // in the tools folder. Afterwards the earlier files lie in the staging folder.
        auto made = platform::create_folders(folder / name);
        if (made) {
            made = platform::exchange_folders(staging / name, folder / name);
        }
        if (!made) {
            return Failure(made.error().text());
        }
    }
    for (const char* name : {"LICENSE.txt", "SOURCE.txt"}) {
        // The package may lack a licence file, in which case an earlier LICENSE.txt stays.
        // SOURCE.txt was written into staging beforehand.
        if (!platform::path_exists(staging / name)) {
            continue;
        }
        if (auto moved = platform::replace_file(staging / name, folder / name); !moved) {
            return Failure(moved.error().text());
        }
    }
    return {};
}

// Unpacks into a fresh folder beside bin and lib, checks the tools there and only then
// swaps them in, so the tools in use, and the note on where they came from, stay until
// new ones are known to run.
std::expected<void, std::string> unpack_check_adopt(const ServiceSettings& settings,
                                                    const std::filesystem::path& folder,
                                                    const VideoAsset& asset,
                                                    const std::string& digest) {
    auto made = platform::make_private_folder_in(folder, staging_prefix);
    if (!made) {
        return Failure(made.error().text());
    }
    // Has to live until this function returns, because adopt_tools still moves files out of it in
    // the last statement.
    const WorkFolder staging(std::move(*made));
    // unpack_video_tools expects fresh bin and lib folders. Creating both also gives adopt_tools a
    // lib to exchange when the package brings no libraries.
    for (const char* name : tool_folders) {
        if (auto created = platform::create_folders(staging.path() / name); !created) {
            return Failure(created.error().text());
        }
    }
    // Must stay the same path that install_video_tools downloads to, since it is built separately
    // in both places.
    const std::filesystem::path archive = folder / "download.zip";
    if (auto unpacked = unpack_video_tools(archive, staging.path()); !unpacked) {
        return unpacked;
    }
    (void)platform::remove_file(archive);
    // The note goes into staging too, so an earlier SOURCE.txt keeps describing the earlier tools
    // if a check below fails.
    if (auto noted = write_source_note(settings, staging.path(), asset, digest); !noted) {
        return noted;
    }
    // Comes before the test runs so that an incomplete package is reported as such and not as a
    // program that cannot start.
    if (!tools_present(staging.path() / "bin")) {
        return Failure(fmt::format("الحزمة لا تحتوي {} و{}",
                                   platform::executable_file_name("ffmpeg"),
                                   platform::executable_file_name("ffprobe")));
    }
    for (const char* name : {"ffmpeg", "ffprobe"}) {
        if (auto runs = check_tool_runs(staging.path(), name); !runs) {
            return runs;
        }
    }
    return adopt_tools(staging.path(), folder);
}

} // namespace

// A failure before adopt_tools leaves the installed bin and lib as they were, and
// VELMOR_FFMPEG_DIR is not touched by a failed installation.
std::expected<void, std::string> install_video_tools(manager::ShellHandle& app,
                                                     const ServiceSettings& settings) {
    const auto folder = ffmpeg_dir(app);
    if (!folder) {
        return Failure("لا مجلد بيانات");
    }
    // The download and the staging folder are both created inside this folder, so it has to exist
    // first.
    if (auto made = platform::create_folders(*folder); !made) {
        return Failure(made.error().text());
    }
    // Both figures are 0 because the size is not known until the release has been read.
    emit_video_setup(app, "check", 0, 0);
    const auto release = read_release(settings);
    if (!release) {
        return Failure(release.error());
    }
    const auto asset =
        choose_video_asset(*release, settings.video.asset_name, settings.video.download_prefix);
    if (!asset) {
        return Failure(asset.error());
    }
    const std::filesystem::path archive = *folder / "download.zip";
    const auto digest = download_archive(app, settings, *asset, archive);
    if (!digest) {
        return Failure(digest.error());
    }
    // A plain text comparison is enough because both sides are lower-case hexadecimal. The size
    // the release declares is used for progress alone; the digest decides whether the archive is
    // accepted, and a mismatch deletes it before unpacking.
    if (*digest != asset->digest) {
        (void)platform::remove_file(archive);
        return Failure(fmt::format("البصمة لا تطابق المعلنة، فحُذف الملف (المتوقع {}، الفعلي {})",
                                   asset->digest, *digest));
    }
    emit_video_setup(app, "extract", asset->size, asset->size);
    if (auto adopted = unpack_check_adopt(settings, *folder, *asset, *digest); !adopted) {
        return adopted;
    }
    // Runs after the exchange, since it looks for both tools in the final bin, and before "done",
    // so the variable is already set when that event goes out.
    setup_ffmpeg_env(app);
    emit_video_setup(app, "done", asset->size, asset->size);
    return {};
}

void clean_video_leftovers(manager::ShellHandle& app) {
    if (const auto folder = ffmpeg_dir(app)) {
        // A running installation's staging folder has the same prefix and would be deleted as
        // well, hence the need to run before one can begin. bin, lib and download.zip do not match
        // the prefix.
        remove_leftovers_in(*folder, staging_prefix);
    }
}

} // namespace velmor::services
