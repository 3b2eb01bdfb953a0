/*
 * Fetches an offered package to disk, checks its signature and hands it over to replace the
 * program folder. The package goes into a new folder inside the work folder, and each step runs
 * only if the one before it succeeded. The program folder is therefore not touched until the
 * stored file has passed the signature check. Progress reaches the caller through the two
 * callbacks during the download step.
 */
#include "app/native/services/update/update_install.hpp"

#include "app/native/services/common/work_folder.hpp"
#include "app/native/services/update/minisign.hpp"
#include "app/native/services/update/program_folder_update.hpp"
#include "engine/http/client/http_status.hpp"
#include "platform/file.hpp"
#include "platform/folder_swap.hpp"
#include "platform/folders.hpp"

#include <fmt/format.h>

namespace velmor::services {
namespace {

using Failure = std::unexpected<std::string>;

// Read and write for the owner, nothing for group and others.
constexpr unsigned private_file_mode = 0600;

std::expected<void, std::string> download_package(const Updater& updater,
                                                  const UpdatePackage& package,
                                                  const std::filesystem::path& file_path,
                                                  const UpdateCallbacks& callbacks) {
    auto file = platform::File::open(file_path, platform::OpenMode::create_new, private_file_mode);
    if (!file) {
        return Failure(file.error().text());
    }
    // The updater is shared and const, so the request's own Accept header is set on a copy of its
    // options.
    WebOptions web = updater.web;
    web.accept = "application/octet-stream";
    std::optional<std::uint64_t> total;
    std::uint64_t written = 0;
    // Turns down any status outside 200 to 299, so the body of an error page is not taken for a
    // package. It also keeps the announced length, which the piece callback passes on.
    const auto on_head = [&](const WebHead& head) -> std::expected<void, std::string> {
        if (head.status < 200 || head.status > 299) {
            return Failure(fmt::format("Download request failed with status: {}",
                                       engine::status_with_reason(head.status)));
        }
        total = head.content_length;
        return {};
    };
    // `written` is both the file offset and the count so far: after pieces of 4096 and 1000 bytes
    // it is 5096. Progress is reported after the write, so it counts stored bytes.
    const auto on_piece = [&](std::string_view piece) -> std::expected<void, std::string> {
        if (auto stored = file->write_at(piece, written); !stored) {
            return Failure(stored.error().text());
        }
        written += piece.size();
        callbacks.on_chunk(piece.size(), total);
        return {};
    };
    if (auto fetched = fetch_streamed(package.url, web, on_head, on_piece); !fetched) {
        return Failure(fetched.error().text);
    }
    // A failed sync fails the download, and the finish callback is then not called.
    if (auto synced = file->sync_all(); !synced) {
        return Failure(synced.error().text());
    }
    callbacks.on_finish();
    return {};
}

} // namespace

std::expected<void, std::string> download_and_install(const Updater& updater,
                                                      const UpdateOffer& offer,
                                                      const UpdateTarget& target,
                                                      const UpdateCallbacks& callbacks) {
    if (auto made = platform::create_private_folder(target.work_folder); !made) {
        return Failure(made.error().text());
    }
    auto folder = platform::make_private_folder_in(target.work_folder, "update-");
    if (!folder) {
        return Failure(folder.error().text());
    }
    // `work` is held to the end of the function because the package path below lies inside its
    // folder.
    const WorkFolder work(std::move(*folder));
    const std::filesystem::path package = work.path() / "package";
    if (auto downloaded = download_package(updater, offer.package, package, callbacks);
        !downloaded) {
        return downloaded;
    }
    // The signature comes with the offer but the key comes from the updater, which took it from
    // the settings. This check must stay ahead of the replacement.
    if (auto verified = verify_minisign(package, updater.public_key, offer.package.signature);
        !verified) {
        return verified;
    }
    return replace_program_folder(package, target.program_folder, target.program_file);
}

} // namespace velmor::services
