#pragma once
// What the end-to-end tests need to run the real program: a private X server (Xvfb), child
// processes with their own environment, and a look at their windows through Xlib.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vellicor::e2e {

// A child process in a process group of its own; killed with its group when dropped.
class Child {
 public:
  Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::filesystem::path& output);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (128 + signal for a killed child), or nothing when it still runs after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// An X server of its own, on a display number it picks.
class VirtualDisplay {
 public:
  VirtualDisplay();
  ~VirtualDisplay();
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct WindowInfo {
  unsigned long id = 0;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // from the size hints; 0 when none
};

class XSession {
 public:
  explicit XSession(const std::string& display);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  // The mapped top-level window titled `title`.
  std::optional<WindowInfo> find_window(const std::string& title);
  // The same, only among dialogs (windows whose type is _NET_WM_WINDOW_TYPE_DIALOG).
  std::optional<WindowInfo> find_dialog(const std::string& title);
  // The UTF-8 text that the owner of the selection `selection` ("CLIPBOARD", "PRIMARY") hands out,
  // asked for once; nothing when there is no owner, it gives no text or does not answer in `timeout`.
  std::optional<std::string> selection_text(const std::string& selection, std::chrono::milliseconds timeout);
  // The mapped top-level windows, popup menus included.
  std::vector<unsigned long> viewable_windows();
  std::optional<WindowInfo> window_info(unsigned long id);
  void resize(unsigned long id, int width, int height);
  // Takes the keyboard focus from every window.
  void unfocus();
  // Asks the window to close, as a window manager does for the close button.
  void request_close(unsigned long id);

 private:
  void* display_ = nullptr;
};

// Holds the selection `selection` ("CLIPBOARD", "PRIMARY") with a text, as another program's copy
// does: hands the text to whoever asks, on a connection and thread of its own, until it is dropped
// or another owner takes the selection.
class HeldSelection {
 public:
  HeldSelection(const std::string& display, const std::string& selection, std::string text);
  ~HeldSelection();
  HeldSelection(const HeldSelection&) = delete;
  HeldSelection& operator=(const HeldSelection&) = delete;

 private:
  void serve();

  void* display_ = nullptr;
  unsigned long window_ = 0;
  unsigned long selection_ = 0;
  std::string text_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace vellicor::e2e
