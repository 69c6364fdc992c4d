// Time from process start to the window's first paint, and peak resident
// memory at that moment, over several runs of a fresh process. The child
// builds and shows the window exactly as the program does.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QStyleFactory>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "form.h"
#include "pictures/chip.xpm"

extern char** environ;

namespace {

constexpr int kRuns = 15;

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Reports the first paint of the window, then quits once it is done.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      const double at = nowMs();
      QTimer::singleShot(0, [at] {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("%.3f %ld\n", at, ru.ru_maxrss);
        std::fflush(stdout);
        QApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

int child(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(kwv::kApplicationTitle);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(QPixmap(kProgramIcon)));
  kwv::TForm1 form;
  FirstPaint watcher;
  form.installEventFilter(&watcher);
  form.centreOnScreen();
  form.show();
  return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child") == 0) return child(argc, argv);

  std::vector<double> ms;
  std::vector<long> rssKb;
  for (int i = 0; i < kRuns; ++i) {
    int out[2];
    if (pipe(out) != 0) return 1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char childFlag[] = "--child";
    char* args[] = {argv[0], childFlag, nullptr};
    pid_t pid = 0;
    const double start = nowMs();
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char line[128] = {};
    const auto n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    double paintedAt = 0;
    long rss = 0;
    if (n <= 0 || std::sscanf(line, "%lf %ld", &paintedAt, &rss) != 2) return 1;
    ms.push_back(paintedAt - start);
    rssKb.push_back(rss);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(rssKb.begin(), rssKb.end());
  std::printf("first paint\t%.1f ms median, %.1f ms max\tpeak RSS %.1f MB median\n",
              ms[ms.size() / 2], ms.back(), rssKb[rssKb.size() / 2] / 1024.0);
  return 0;
}
