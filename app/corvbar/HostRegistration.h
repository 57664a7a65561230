#pragma once
// Registering the bridge with the browsers of the current user: one native
// messaging host manifest per browser, in the per-user folder where that
// browser looks for them, naming this executable by its absolute path and
// allowing only our extension to start it.
#include <ostream>
#include <string>
#include <vector>

// The host's name, as the extension asks for it.
constexpr const char* HOST_NAME = "org.corvidane.corvbar";
// The extension's fixed ids: Chromium's follows from the public key in its
// manifest, Firefox's is set there.
constexpr const char* CHROMIUM_EXTENSION_ID = "dhocghhkbgedpdekbakomgonlobkemph";
constexpr const char* FIREFOX_ADDON_ID = "corvbar@corvidane.example.org";

struct ManifestPlace {
  std::string browser;  // as told to the user
  std::string path;     // the manifest file
  bool firefox = false;  // Firefox's manifest format (allowed_extensions)
  bool always = false;   // written even when the browser's folder is not there yet
};

// Where the browsers read per-user manifests: Chromium-family folders under
// configHome ($XDG_CONFIG_HOME or ~/.config), Firefox's under home.
std::vector<ManifestPlace> ManifestPlaces(const std::string& home, const std::string& configHome);

// The manifest's JSON text for a host at hostPath.
std::string HostManifest(const std::string& hostPath, bool firefox);

// Writes (or, unregistering, removes) the manifests and says for each browser
// what was done. True when every change needed was made.
bool RegisterHost(const std::vector<ManifestPlace>& places, const std::string& hostPath, std::ostream& report);
bool UnregisterHost(const std::vector<ManifestPlace>& places, std::ostream& report);
