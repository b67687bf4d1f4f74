// window_wait TITLE COMMAND...: starts COMMAND and prints "microseconds pid" once a top-level
// window named TITLE is mapped, measured from just before the start; then waits for COMMAND to
// end (the caller reads what it likes of the running program and ends it).
// It waits on the X server's own map event instead of polling with a program of its own, which
// would take the processor from the program being timed, and the longer the more windows it has.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

long long now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// A window may be gone before its name is asked for: that is no error here.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

bool named(Display* display, Window window, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = std::strcmp(name, title) == 0;
  XFree(name);
  return same;
}

bool viewable(Display* display, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable;
}

// The window, or one inside it (a window manager's frame holds the client), named title and
// shown on the screen.
bool shows(Display* display, Window window, const char* title, int depth = 0) {
  if (named(display, window, title)) return viewable(display, window);
  if (depth > 2) return false;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return false;
  bool found = false;
  for (unsigned int i = 0; i < count && !found; ++i) found = shows(display, children[i], title, depth + 1);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_wait TITLE COMMAND...\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "window_wait: no X display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const long long start = now_us();
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    if (quiet != nullptr) dup2(fileno(quiet), STDERR_FILENO);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  for (;;) {
    // Half a minute without the window: the program is stuck or gone.
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0 && poll(&connection, 1, 30000) <= 0) {
      std::fprintf(stderr, "window_wait: no window named %s within 30 s\n", argv[1]);
      kill(pid, SIGKILL);
      return 1;
    }
    XEvent event;
    XNextEvent(display, &event);
    bool mapped = false;
    if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
      // A window manager maps the client inside a frame of its own: the client's own map
      // event comes only to those who asked for its structure; one mapped before the asking
      // reached the server is found in the frame's map event below.
      XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask);
    } else if (event.type == MapNotify) {
      mapped = shows(display, event.xmap.window, argv[1]);
    }
    if (mapped) {
      std::printf("%lld %d\n", now_us() - start, static_cast<int>(pid));
      std::fflush(stdout);
      int status = 0;
      waitpid(pid, &status, 0);
      return 0;
    }
  }
}
