/*
 * Starts programs and an Xvfb server as child processes, and talks to that server through Xlib to
 * find, measure, resize and close windows and to read or hold selections. A VirtualDisplay comes
 * first: its name is what XSession, HeldSelection and a child's DISPLAY take, and it has to
 * outlive them. The constructors throw when they cannot get their process or connection, while
 * window lookups return nothing, because a window may vanish between two requests. A HeldSelection
 * has a connection apart from any XSession's, which its serving thread uses until the destructor
 * has joined it.
 */
#include "tests/e2e/test_desktop_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/testing/kit.h"

extern char** environ;

namespace vellicor::e2e {

// The child gets the test's own environment with `env` laid over it, so `env` wins on a shared
// name. All strings and pointer arrays are built before the fork: the test may have other threads,
// and a forked child must not allocate memory then. A program that cannot be executed shows up as
// exit status 127, not as an exception.
Child::Child(const std::string& program, const std::vector<std::string>& args,
             const std::map<std::string, std::string>& env, const std::filesystem::path& output) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    // Split at the first '=', so "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // These pointers lead into env_strings, which must not grow or change from here until execve.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_strings = {program};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Close-on-exec applies to this descriptor but not to its dup2 copies, so the program holds the
  // file just as its standard output and standard error.
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot open the output file");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Parent and child both call setpgid, so the group exists whichever runs first: before the
  // program starts, and before the destructor can signal it.
  if (pid_ == 0) {
    ::setpgid(0, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::setpgid(pid_, pid_);
  ::close(out);
}

Child::~Child() {
  // The negative pid addresses the whole group, so processes the child left behind die too, even
  // when the child itself has already been reaped.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  if (!status_ && pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

// Polls without blocking until the child ends or the time is up. The status is kept because a
// process can be reaped once; later calls, and the destructor, rely on it.
std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  testing::eventually(
      [&] {
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
          // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
          status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
          return true;
        }
        return false;
      },
      timeout);
  return status_;
}

// Xvfb picks a free display number and writes it to the pipe once it accepts connections, so a
// finished constructor means a usable display.
VirtualDisplay::VirtualDisplay() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int fd = ::dup(fds[1]);  // without close-on-exec
    const std::string fd_text = std::to_string(fd);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent has closed its writing end, so if Xvfb dies early the read meets the end of the
  // pipe instead of blocking. "99" and a newline become the name ":99".
  std::string number;
  char c;
  while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
  ::close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
}

// SIGTERM, not SIGKILL, lets the server remove its lock file and socket.
VirtualDisplay::~VirtualDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME. The result is empty when the
// window has neither or is gone.
std::string window_title(Display* d, Window w) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
  }
  if (data != nullptr) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

// Windows come and go while a test looks at them: a request about one that has just gone fails
// (and the caller sees the failure) instead of ending the test program, as Xlib's default handler would.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

XSession::XSession(const std::string& display) {
  // The handler is process-wide, so it holds for all of the test's Xlib connections.
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the display " + display);
}

XSession::~XSession() {
  if (display_ != nullptr) XCloseDisplay(dpy(display_));
}

std::optional<WindowInfo> XSession::window_info(unsigned long id) {
  Display* d = dpy(display_);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(d, id, &attributes)) return std::nullopt;
  WindowInfo info{id, attributes.width, attributes.height, 0, 0};
  XSizeHints hints{};
  long supplied = 0;
  // The minimum fields mean something only when PMinSize is flagged; otherwise the zeros stay.
  if (XGetWMNormalHints(d, id, &hints, &supplied) && (hints.flags & PMinSize)) {
    info.min_width = hints.min_width;
    info.min_height = hints.min_height;
  }
  return info;
}

// Looks at the root's direct children, which the server lists from the bottom of the stack to the
// top. A window that goes away after the query fails its attribute request and is left out.
std::vector<unsigned long> XSession::viewable_windows() {
  Display* d = dpy(display_);
  XSync(d, False);
  Window root, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return {};
  std::vector<unsigned long> out;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, children[i], &attributes) && attributes.map_state == IsViewable) {
      out.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return out;
}

// Takes one look without waiting, and the title must match exactly. Of several matches the lowest
// in the stack wins.
std::optional<WindowInfo> XSession::find_window(const std::string& title) {
  for (const unsigned long id : viewable_windows()) {
    if (window_title(dpy(display_), id) == title) return window_info(id);
  }
  return std::nullopt;
}

std::optional<WindowInfo> XSession::find_dialog(const std::string& title) {
  Display* d = dpy(display_);
  const Atom type_atom = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  const Atom dialog = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  for (const unsigned long id : viewable_windows()) {
    if (window_title(d, id) != title) continue;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool is_dialog = false;
    if (XGetWindowProperty(d, id, type_atom, 0, 16, False, XA_ATOM, &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 32) {
      // Xlib hands out format 32 data as an array of longs, also where a long has 64 bits, so
      // reading it as Atom is right. A window may list several types; one match is enough.
      const auto* types = reinterpret_cast<const Atom*>(data);
      for (unsigned long i = 0; i < count; ++i) is_dialog = is_dialog || types[i] == dialog;
    }
    if (data != nullptr) XFree(data);
    if (is_dialog) return window_info(id);
  }
  return std::nullopt;
}

// The unmapped window is there to receive the answer: the owner stores the text in its property
// and then sends SelectionNotify.
std::optional<std::string> XSession::selection_text(const std::string& selection, std::chrono::milliseconds timeout) {
  Display* d = dpy(display_);
  const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom property = XInternAtom(d, "VELLICOR_TEST_SELECTION", False);
  XConvertSelection(d, XInternAtom(d, selection.c_str(), False), utf8, property, requestor, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  testing::eventually(
      [&] {
        XEvent event;
        if (!XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event)) return false;
        // No owner, or a refusal: the wait ends at once and `text` stays unset.
        if (event.xselection.property == None) return true;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so up to 4 MiB are read. The type check also turns away
        // an INCR reply, which announces a text sent in pieces.
        if (XGetWindowProperty(d, requestor, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && type == utf8 && format == 8) {
          text.emplace(reinterpret_cast<const char*>(data), count);
        }
        if (data != nullptr) XFree(data);
        return true;
      },
      timeout);
  XDestroyWindow(d, requestor);
  XSync(d, False);
  return text;
}

void XSession::resize(unsigned long id, int width, int height) {
  XResizeWindow(dpy(display_), id, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(dpy(display_), False);
}

void XSession::unfocus() {
  // With the focus on None the server discards key presses until a window gets the focus again.
  XSetInputFocus(dpy(display_), None, RevertToNone, CurrentTime);
  XSync(dpy(display_), False);
}

// Sends a request that the program may act on in its own time; the window can still exist on
// return.
void XSession::request_close(unsigned long id) {
  Display* d = dpy(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = id;
  event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, id, False, NoEventMask, &event);
  XSync(d, False);
}

HeldSelection::HeldSelection(const std::string& display, const std::string& selection, std::string text)
    : text_(std::move(text)) {
  XSetErrorHandler(ignore_x_error);
  display_ = XOpenDisplay(display.c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the display " + display);
  Display* d = dpy(display_);
  window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  selection_ = XInternAtom(d, selection.c_str(), False);
  XSetSelectionOwner(d, selection_, window_, CurrentTime);
  // XSetSelectionOwner reports no failure, so the server is asked who owns the selection now.
  if (XGetSelectionOwner(d, selection_) != window_) {
    XCloseDisplay(d);
    throw std::runtime_error("cannot hold " + selection);
  }
  // Started last, when all that serve() reads is set.
  thread_ = std::thread([this] { serve(); });
}

// The thread must end before its connection closes, which can take one poll of 20 ms. Closing also
// gives up the selection if it is still held.
HeldSelection::~HeldSelection() {
  stop_ = true;
  thread_.join();
  XDestroyWindow(dpy(display_), window_);
  XCloseDisplay(dpy(display_));
}

void HeldSelection::serve() {
  Display* d = dpy(display_);
  const Atom targets = XInternAtom(d, "TARGETS", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const Atom text_atoms[] = {utf8, XA_STRING, XInternAtom(d, "TEXT", False),
                             XInternAtom(d, "text/plain;charset=utf-8", False)};
  pollfd connection{ConnectionNumber(d), POLLIN, 0};
  while (!stop_) {
    // Xlib may already have read events into its own queue, where poll cannot see them, so the
    // queue is emptied before each wait.
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.display = d;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.time = request.time;
      // An old client names no property: the target's name is used.
      reply.property = request.property != None ? request.property : request.target;
      if (request.target == targets) {
        const Atom offered[] = {targets, text_atoms[0], text_atoms[1], text_atoms[2], text_atoms[3]};
        XChangeProperty(d, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 5);
      } else if (std::find(std::begin(text_atoms), std::end(text_atoms), request.target) != std::end(text_atoms)) {
        // The text is stored before the notification below, because the requestor reads it on
        // being told. STRING is answered as STRING, the other text targets as UTF8_STRING.
        XChangeProperty(d, request.requestor, reply.property, request.target == XA_STRING ? XA_STRING : utf8, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(text_.data()),
                        static_cast<int>(text_.size()));
      } else {
        // None tells the requestor that this target is refused, so it need not wait.
        reply.property = None;
      }
      XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
      XFlush(d);
    }
    // Woken by the next request; the bound only lets a drop stop the loop.
    poll(&connection, 1, 20);
  }
}

}  // namespace vellicor::e2e
