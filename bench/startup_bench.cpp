// Start-up of a window program as its user sees it: from the exec to the
// window mapped on the X server (an X client waiting for the MapNotify),
// and the program's peak resident memory. Measures each program given on
// the command line in turn, round after round (every other round in the
// opposite order, so that neither gains from going first), and prints the
// medians of each and the ratio of each to the last one (the floor).
//
//   startup_bench PROGRAM... FLOOR     (under an X server: DISPLAY is set)
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kRounds = 20;

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Run {
  double mappedMs;
  double peakMb;
};

// Starts the program, waits for a window to be mapped, lets it run a moment
// (its first paint), ends it and reads its peak memory.
bool measure(xcb_connection_t* x, const char* program, Run& run) {
  char* args[] = {const_cast<char*>(program), nullptr};
  pid_t pid = 0;
  const double start = nowMs();
  if (posix_spawn(&pid, program, nullptr, nullptr, args, environ) != 0) return false;
  bool mapped = false;
  while (!mapped) {
    xcb_generic_event_t* e = xcb_wait_for_event(x);
    if (!e) return false;
    mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY;
    std::free(e);
  }
  run.mappedMs = nowMs() - start;
  timespec settle{0, 300'000'000};
  nanosleep(&settle, nullptr);
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_bench PROGRAM... FLOOR\n");
    return 2;
  }
  xcb_connection_t* x = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x)) {
    std::fprintf(stderr, "startup_bench: no X server (DISPLAY)\n");
    return 1;
  }
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(x);

  const int programs = argc - 1;
  std::vector<std::vector<double>> ms(programs), mb(programs);
  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < programs; ++i) {
      const int p = round % 2 == 0 ? i : programs - 1 - i;
      Run run{};
      if (!measure(x, argv[p + 1], run)) {
        std::fprintf(stderr, "startup_bench: %s did not map a window\n", argv[p + 1]);
        return 1;
      }
      ms[p].push_back(run.mappedMs);
      mb[p].push_back(run.peakMb);
    }
  }
  const double floorMs = median(ms.back());
  const double floorMb = median(mb.back());
  for (int p = 0; p < programs; ++p) {
    std::string name = argv[p + 1];
    name = name.substr(name.rfind('/') + 1);
    std::printf("%s\t%.1f ms median, %.1f..%.1f\t%.1f MB\t%.2f\t%.2f\n", name.c_str(),
                median(ms[p]), *std::min_element(ms[p].begin(), ms[p].end()),
                *std::max_element(ms[p].begin(), ms[p].end()), median(mb[p]),
                median(ms[p]) / floorMs, median(mb[p]) / floorMb);
  }
  xcb_disconnect(x);
  return 0;
}
