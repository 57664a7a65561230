/*
 * Builds the native messaging host manifest and writes it to, or removes it from, each browser's
 * per-user folder. ManifestPlaces lists one file per browser, and RegisterHost writes
 * HostManifest's text to each place. RegisterHost skips a file that already holds the same text,
 * and an optional browser whose folder is absent. UnregisterHost deletes the files. Both report
 * one line per place acted on, and return false when any needed change failed.
 */
#include "app/corvbar/HostRegistration.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/FileBytes.h"

namespace {

struct BrowserFolder {
  const char* browser;
  const char* folder;  // the browser's user data folder under the config home
  // When false, the manifest is written only if the browser's user data folder already exists.
  bool always;
};

// Chromium and Chrome always; the other browsers that read the same format
// only when they have been used here, so that no empty profile folders appear.
constexpr BrowserFolder kChromiumFamily[] = {
    {"Chromium", "chromium", true},
    {"Google Chrome", "google-chrome", true},
    {"Google Chrome Beta", "google-chrome-beta", false},
    {"Google Chrome Unstable", "google-chrome-unstable", false},
    {"Microsoft Edge", "microsoft-edge", false},
    {"Brave", "BraveSoftware/Brave-Browser", false},
    {"Vivaldi", "vivaldi", false},
};

std::string ManifestFileName() { return std::string(HOST_NAME) + ".json"; }

}  // namespace

std::vector<ManifestPlace> ManifestPlaces(const std::string& home, const std::string& configHome) {
  std::vector<ManifestPlace> places;
  for (const BrowserFolder& b : kChromiumFamily)
    places.push_back({b.browser, configHome + "/" + b.folder + "/NativeMessagingHosts/" + ManifestFileName(), false,
                      b.always});
  // The only place that takes the Firefox format, and its folder is under home rather than
  // configHome.
  places.push_back({"Firefox", home + "/.mozilla/native-messaging-hosts/" + ManifestFileName(), true, true});
  return places;
}

std::string HostManifest(const std::string& hostPath, bool firefox) {
  // ordered_json keeps the keys in this order, so the text is the same on every run and the
  // comparison in RegisterHost can find it unchanged.
  nlohmann::ordered_json manifest = {
      {"name", HOST_NAME},
      {"description", "Corvidane Bar: hands the pictures and links of a selection to Corvidane"},
      {"path", hostPath},
      {"type", "stdio"},
  };
  if (firefox)
    manifest["allowed_extensions"] = {FIREFOX_ADDON_ID};
  else
    manifest["allowed_origins"] = {std::string("chrome-extension://") + CHROMIUM_EXTENSION_ID + "/"};
  return manifest.dump(2) + "\n";
}

bool RegisterHost(const std::vector<ManifestPlace>& places, const std::string& hostPath, std::ostream& report) {
  bool ok = true;
  for (const ManifestPlace& place : places) {
    const std::filesystem::path file(place.path);
    // The browser's own folder is the one above NativeMessagingHosts.
    const std::filesystem::path browserFolder = file.parent_path().parent_path();
    std::error_code error;
    if (!place.always && !std::filesystem::is_directory(browserFolder, error)) continue;

    const std::string text = HostManifest(hostPath, place.firefox);
    std::string current;
    // An identical file is left alone and reported as already registered.
    if (ReadWholeFile(place.path, current) && current == text) {
      report << place.browser << ": already registered in " << place.path << "\n";
      continue;
    }
    std::filesystem::create_directories(file.parent_path(), error);
    // A failed folder creation or write marks the whole run false, and the loop goes on with the
    // other places.
    if (error || !WriteFileAtomically(place.path, text)) {
      report << place.browser << ": cannot write " << place.path << "\n";
      ok = false;
      continue;
    }
    report << place.browser << ": registered in " << place.path << "\n";
  }
  return ok;
}

bool UnregisterHost(const std::vector<ManifestPlace>& places, std::ostream& report) {
  bool ok = true;
  bool any = false;
  for (const ManifestPlace& place : places) {
    if (std::remove(place.path.c_str()) == 0) {
      report << place.browser << ": removed " << place.path << "\n";
      any = true;
    } else if (errno != ENOENT) {
      report << place.browser << ": cannot remove " << place.path << "\n";
      ok = false;
      any = true;
    }
  }
  // Said only when no place had a file to remove or failed to remove one.
  if (!any) report << "Not registered with any browser: nothing to remove\n";
  return ok;
}
