/*
 * Serves the page's update requests: checking for a newer version, installing it, and clearing
 * what an interrupted install left. Installing and clearing share update_target, which settles the
 * folders from the settings, the running program and the app's data folder. An install first
 * passes every test that can refuse it, then stops and saves the downloads, fetches and installs
 * the package while sending progress events, and restarts the app last. Failures go back as text
 * for the user.
 */
#include "app/native/services/update/update_command.hpp"

#include "app/native/manager/downloads.hpp"
#include "app/native/manager/list_file.hpp"
#include "app/native/manager/shell_handle.hpp"
#include "app/native/services/common/leftover_folders.hpp"
#include "app/native/services/update/program_folder_update.hpp"
#include "app/native/services/update/program_marker.hpp"
#include "app/native/services/update/update_install.hpp"
#include "platform/environment.hpp"
#include "platform/file.hpp"

#include <algorithm>
#include <cctype>
#include <fmt/format.h>
#include <thread>

namespace velmor::services {
namespace {

using Failure = std::unexpected<std::string>;

constexpr std::string_view rejected_text =
    "رُفض التحديث: توقيعه لا يطابق توقيع توبري، فلم يُثبَّت. قد يكون الملف معدّلًا";

std::string check_failed(std::string_view error) {
    return fmt::format("تعذّر فحص التحديثات: {}", error);
}

void emit_chunk(manager::ShellHandle& app, std::uint64_t done, std::optional<std::uint64_t> total) {
    // "total" is present in each download event and stays null while the size is unknown:
    // {"done":1000,"stage":"download","total":null}.
    nlohmann::json payload = {{"done", done}, {"stage", "download"}, {"total", nullptr}};
    if (total) {
        payload["total"] = *total;
    }
    app.emit("update-progress", payload.dump());
}

// Lower-casing beyond ASCII never yields the letters of "signature", so ASCII is enough.
std::string ascii_lower(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // the bytes of Arabic text can be where char is signed.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The install failure as the page reads it: any mention of the signature means the
// package was refused.
std::string install_failed(const std::string& error) {
    // This depends on the wording in verify_minisign, where every failure text holds "signature".
    // A text there without that word would be shown as an ordinary failure.
    if (ascii_lower(error).find("signature") != std::string::npos) {
        return std::string(rejected_text);
    }
    return fmt::format("فشل التحديث: {}", error);
}

// A configured program folder wins over the running program's own. Either folder can stay empty,
// when the program's path or the data folder is not known, so callers must expect that.
UpdateTarget update_target(manager::ShellHandle& app, const ServiceSettings& settings) {
    UpdateTarget target{{}, settings.update.program_folder, settings.update.program_file};
    if (target.program_folder.empty()) {
        if (const auto program = platform::running_program_path()) {
            target.program_folder = program->parent_path();
        }
    }
    if (auto local = app.local_data_dir()) {
        target.work_folder = *local / "updates";
    }
    return target;
}

} // namespace

manager::ReplyValue update_info(manager::ShellHandle& app, const ServiceSettings& settings) {
    const std::string current = app.app_version();
    const auto updater = make_updater(settings, current);
    if (!updater) {
        return Failure(updater.error());
    }
    const auto offer = check_for_update(*updater);
    if (!offer) {
        return Failure(check_failed(offer.error()));
    }
    nlohmann::ordered_json info;
    // "notes" and "version" appear only with an offer, and "notes" is null when the offer has
    // none.
    info["available"] = offer->has_value();
    info["current"] = current;
    if (*offer) {
        info["notes"] = (*offer)->notes ? nlohmann::ordered_json(*(*offer)->notes) : nullptr;
        info["version"] = (*offer)->version.text();
    }
    return info;
}

manager::ReplyValue install_update(manager::ShellHandle& app, const ServiceSettings& settings) {
    const auto updater = make_updater(settings, app.app_version());
    if (!updater) {
        return Failure(updater.error());
    }
    const auto target = update_target(app, settings);
    // The folder test and the new check both come before the downloads are stopped, so a refusal
    // or a missing update does not interrupt them.
    if (auto updatable = check_updatable_folder(target.program_folder); !updatable) {
        return Failure(updatable.error());
    }
    const auto offer = check_for_update(*updater);
    if (!offer) {
        return Failure(check_failed(offer.error()));
    }
    if (!*offer) {
        return Failure("لا يوجد تحديث");
    }
    manager::stop_running_downloads(app.downloads());
    // The pause belongs between stopping and saving: it gives the stopped downloads time to settle
    // before their list is written.
    std::this_thread::sleep_for(settings.timings.update_settle);
    manager::save_downloads(app);

    // The callback gets the length of each piece, while the page expects a running sum: pieces of
    // 1000 and 500 bytes are reported as 1000 and 1500. The lambdas hold references to locals, so
    // they must not be called after this function ends.
    std::uint64_t received = 0;
    const UpdateCallbacks callbacks{
        .on_chunk =
            [&](std::uint64_t length, std::optional<std::uint64_t> total) {
                received += length;
                emit_chunk(app, received, total);
            },
        .on_finish = [&] { app.emit("update-progress", R"({"stage":"install"})"); },
    };
    if (auto installed = download_and_install(*updater, **offer, target, callbacks); !installed) {
        return Failure(install_failed(installed.error()));
    }
    // Reached only after a successful swap, so that the new program is the one started.
    app.restart();
    return nullptr;
}

// Must not run during an install, since it would delete the package and the staging folder in use.
void clean_update_leftovers(manager::ShellHandle& app, const ServiceSettings& settings) {
    const auto target = update_target(app, settings);
    if (!target.work_folder.empty()) {
        (void)platform::remove_tree(target.work_folder);
    }
    // The parent is searched only if the program folder could have been updated at all, so nothing
    // is removed beside a shared or package-managed installation.
    if (target.program_folder.empty() || !check_updatable_folder(target.program_folder)) {
        return;
    }
    remove_leftovers_in(target.program_folder.parent_path(), staging_prefix(target.program_folder));
}

} // namespace velmor::services
