// Brenmoor: the desktop program.

#include <chrono>

#include "app/embedded_assets.h"
#include "app/gtk/desktop_app.h"

int main(int argc, char** argv) {
  // Read before the assets are fetched, so that work counts towards the start time.
  const auto started = std::chrono::steady_clock::now();
  return vellicor::gtk::app_main(started, argc, argv, vellicor::app::embedded_assets());
}
