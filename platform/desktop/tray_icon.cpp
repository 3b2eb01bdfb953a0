/*
 * Builds a GTK menu from the given entries and attaches it to a new app indicator. Each entry that
 * is not a separator carries its own heap-held target with its id and a share of one common
 * callback, so a click finds its way back without global state. The menu is complete before the
 * indicator gets it.
 */
#include "platform/desktop/tray_icon.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>

namespace velmor::platform::desktop {
namespace {

// Holds a copy of the id, because the options may be gone by the time an entry is clicked.
struct ItemTarget {
    std::string id;
    std::shared_ptr<std::function<void(std::string_view)>> on_item;
};

void activate(GtkMenuItem*, gpointer data) {
    const auto* target = static_cast<const ItemTarget*>(data);
    (*target->on_item)(target->id);
}

GtkWidget* make_entry(const TrayMenuEntry& entry,
                      const std::shared_ptr<std::function<void(std::string_view)>>& on_item) {
    if (entry.id.empty()) {
        return gtk_separator_menu_item_new();
    }
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // The closure owns the target and deletes it when the handler goes away with its item, so the
    // callback lives as long as the last such entry.
    g_signal_connect_data(
        item, "activate", G_CALLBACK(activate), new ItemTarget{entry.id, on_item},
        [](gpointer data, GClosure*) { delete static_cast<ItemTarget*>(data); }, GConnectFlags{});
    return item;
}

} // namespace

std::expected<void, std::string>
install_tray_icon(const TrayIconOptions& options,
                  std::function<void(std::string_view id)> on_item) {
    auto shared = std::make_shared<std::function<void(std::string_view)>>(std::move(on_item));
    GtkWidget* menu = gtk_menu_new();
    GtkWidget* secondary = nullptr;
    for (const auto& entry : options.menu) {
        GtkWidget* item = make_entry(entry, shared);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        // The first test keeps a separator from matching when no secondary entry was named. With
        // duplicate ids the last one wins.
        if (!entry.id.empty() && entry.id == options.secondary_activate) {
            secondary = item;
        }
    }
    gtk_widget_show_all(menu);
    // This reference is not dropped on success, which keeps the icon alive after the function
    // returns.
    AppIndicator* indicator = app_indicator_new(options.id.c_str(), options.icon_name.c_str(),
                                                APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    if (indicator == nullptr) {
        // No indicator has taken the menu over, so it is destroyed here with its items and their
        // targets.
        gtk_widget_destroy(menu);
        return std::unexpected("cannot create the tray icon");
    }
    if (!options.icon_theme_folder.empty()) {
        app_indicator_set_icon_theme_path(indicator, options.icon_theme_folder.c_str());
    }
    app_indicator_set_title(indicator, options.tooltip.c_str());
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    if (secondary != nullptr) {
        app_indicator_set_secondary_activate_target(indicator, secondary);
    }
    return {};
}

} // namespace velmor::platform::desktop
