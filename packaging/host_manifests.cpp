// Build tool: the browser host's manifests for a system-wide install, made by
// the same code that `corvbar --register` writes per user with, for a host
// installed at HOST_PATH. Writes OUTPUT_DIR/chromium/ (Chromium and Chrome
// read the same format) and OUTPUT_DIR/firefox/.
//   host_manifests HOST_PATH OUTPUT_DIR
#include <iostream>
#include <string>
#include <vector>

#include "app/corvbar/HostRegistration.h"

int main(int argc, char** argv) {
  if (argc != 3 || argv[1][0] != '/') {
    std::cerr << "usage: host_manifests /ABSOLUTE/HOST_PATH OUTPUT_DIR\n";
    return 2;
  }
  const std::string out = argv[2];
  const std::string file = std::string("/") + HOST_NAME + ".json";
  const std::vector<ManifestPlace> places = {
      {"Chromium and Chrome", out + "/chromium" + file, false, true},
      {"Firefox", out + "/firefox" + file, true, true},
  };
  return RegisterHost(places, argv[1], std::cout) ? 0 : 1;
}
