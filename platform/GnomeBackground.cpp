// GIO's headers clash with Qt's keywords: this file includes no Qt.
#include <gio/gio.h>

#include "platform/DesktopWallpaper.h"

namespace {

constexpr const char* kSchema = "org.gnome.desktop.background";

const char* PictureOption(int style) {
  switch (style) {
    case WALLPAPER_TILE:
      return "wallpaper";
    case WALLPAPER_FIT:
      return "stretched";
    default:
      return "centered";
  }
}

}  // namespace

bool SetGnomeBackground(const std::string& path, int style) {
  // GSettings aborts the program on a schema that is not installed: look first.
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, kSchema, TRUE) : nullptr;
  if (!schema) return false;
  const bool hasDark = g_settings_schema_has_key(schema, "picture-uri-dark");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) {
    g_settings_schema_unref(schema);
    return false;
  }
  GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
  // The desktop sees the three keys change together.
  g_settings_delay(settings);
  g_settings_set_string(settings, "picture-options", PictureOption(style));
  g_settings_set_string(settings, "picture-uri", uri);
  if (hasDark) g_settings_set_string(settings, "picture-uri-dark", uri);
  g_settings_apply(settings);
  g_settings_sync();
  g_object_unref(settings);
  g_free(uri);
  g_settings_schema_unref(schema);
  return true;
}
