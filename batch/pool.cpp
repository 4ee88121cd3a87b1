#include "pool.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>

#include "unique_fd.h"

namespace batch {

namespace {

// Sent to a worker to interrupt its wait for a lock. Its handler does
// nothing, and is installed without SA_RESTART, so the wait ends in EINTR.
constexpr int kWakeSignal = SIGURG;
// While a worker told to stop waiting still waits (the signal came just
// before it began to), it is sent again after this many milliseconds.
constexpr int kWakeAgainMs = 100;

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

struct Worker {
  pthread_t thread{};
  int slot = 0;
  // Under Pool::mutex: the file whose lock it waits for, since when.
  int waiting_for = -1;
  double since = 0;
  double woken = 0;  // when it was last sent kWakeSignal
  bool said = false;
  std::atomic<bool> give_up{false};
};

struct Pool {
  Pool(const Run& r, std::vector<File>& f, const PoolSettings& s) : run(r), files(f), settings(s) {}
  const Run& run;
  std::vector<File>& files;
  const PoolSettings& settings;
  UniqueFd results{eventfd(0, EFD_CLOEXEC)};
  std::atomic<bool> stop{false};
  std::mutex mutex;  // guards the rest
  std::size_t next = 0;
  std::vector<std::pair<int, UniqueFd>> held;  // files another run holds, with their lock files
  std::vector<int> finished;                   // to report
  int running = 0;                             // workers not yet ended
};

void publish(Pool& pool, int file) {
  {
    std::lock_guard lock(pool.mutex);
    if (file >= 0) pool.finished.push_back(file);
  }
  const std::uint64_t one = 1;
  (void)!write(pool.results.get(), &one, sizeof one);
}

// Waits for the lock of a file another run holds, then converts it. A wait
// given up when the run stops leaves the file pending.
void wait_and_convert(Pool& pool, Worker& w, int i, UniqueFd lock) {
  File& file = pool.files[i];
  const long limit = pool.settings.lock_wait;
  int e = EINTR;
  if (limit != 0) {
    {
      std::lock_guard guard(pool.mutex);
      w.waiting_for = i;
      w.since = now();
      w.said = false;
      w.give_up = false;
    }
    // The loop may be asleep with no timeout: it must learn of the wait to
    // time its notice and its limit.
    publish(pool, -1);
    while (e == EINTR && !w.give_up && !pool.stop) e = wait_lock(pool.run, file, lock);
    std::lock_guard guard(pool.mutex);
    w.waiting_for = -1;
  }
  if (e == 0) {
    convert_file(pool.run, w.slot, file);
    release_lock(pool.run, file, lock);
  } else if (e != EINTR) {
    file.outcome = Outcome::failed;
    file.reason = {"cannot lock it", e};
  } else if (!pool.stop) {
    file.outcome = Outcome::failed;
    file.reason = {"held by another run", 0, "waited " + std::to_string(limit) + " s"};
  } else {
    return publish(pool, -1);  // not done
  }
  publish(pool, i);
}

// Takes the files in order; one that another run holds is set aside and
// waited for when no other file is left to take.
void* run_worker(void* arg) {
  auto& [pool, w] = *static_cast<std::pair<Pool*, Worker*>*>(arg);
  for (;;) {
    std::unique_lock guard(pool->mutex);
    while (pool->next < pool->files.size() &&
           (pool->files[pool->next].duplicate || pool->files[pool->next].outcome != Outcome::pending))
      ++pool->next;
    if (pool->stop) break;
    if (pool->next < pool->files.size()) {
      const int i = static_cast<int>(pool->next++);
      guard.unlock();
      bool busy = false;
      Reason why;
      UniqueFd lock = try_lock(pool->run, pool->files[i], busy, why);
      if (busy) {
        std::lock_guard again(pool->mutex);
        pool->held.emplace_back(i, std::move(lock));
        continue;
      }
      if (lock) {
        convert_file(pool->run, w->slot, pool->files[i]);
        release_lock(pool->run, pool->files[i], lock);
      } else {
        pool->files[i].outcome = Outcome::failed;
        pool->files[i].reason = why;
      }
      publish(*pool, i);
    } else if (!pool->held.empty()) {
      auto [i, lock] = std::move(pool->held.front());
      pool->held.erase(pool->held.begin());
      guard.unlock();
      wait_and_convert(*pool, *w, i, std::move(lock));
    } else {
      break;
    }
  }
  std::unique_lock guard(pool->mutex);
  --pool->running;
  guard.unlock();
  publish(*pool, -1);
  return nullptr;
}

void ignore_signal(int) {}

// The timed side of lock waits: the limit, the wake-ups of a worker told to
// stop waiting, and the notice of a long wait. Returns the milliseconds
// until the next is due, or -1.
int tend_waits(Pool& pool, std::vector<std::unique_ptr<Worker>>& workers, Reporter& reporter) {
  std::lock_guard guard(pool.mutex);
  const double t = now();
  double next = INFINITY;
  std::string activity;
  for (auto& w : workers) {
    if (w->waiting_for < 0) continue;
    const File& file = pool.files[w->waiting_for];
    const double limit = pool.settings.lock_wait < 0 ? INFINITY : w->since + pool.settings.lock_wait;
    if (t >= limit || pool.stop) w->give_up = true;
    if (w->give_up && t - w->woken >= kWakeAgainMs / 1000.0) {
      pthread_kill(w->thread, kWakeSignal);
      w->woken = t;
    }
    next = std::min(next, w->give_up ? w->woken + kWakeAgainMs / 1000.0 : limit);
    if (activity.empty()) activity = "waiting for " + file.path + " (another run holds it)";
    // Without a progress line, a long wait is said once.
    w->said = w->said || reporter.shows_progress();
    if (!w->said && t >= w->since + pool.settings.notice_after) {
      reporter.say("waiting for " + file.path + ": another run holds it");
      w->said = true;
    }
    if (!w->said) next = std::min(next, w->since + pool.settings.notice_after);
  }
  reporter.set_activity(activity);
  return std::isinf(next) ? -1 : static_cast<int>(std::ceil((next - t) * 1000));
}

// Reports the results the workers left. Returns the signal read, or 0.
int take_events(Pool& pool, pollfd (&fds)[2], Reporter& reporter) {
  int signal = 0;
  if (fds[0].revents & POLLIN) {
    signalfd_siginfo info;
    if (read(fds[0].fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) signal = static_cast<int>(info.ssi_signo);
  }
  if (fds[1].revents & POLLIN) {
    std::uint64_t count;
    (void)!read(fds[1].fd, &count, sizeof count);
    std::vector<int> finished;
    {
      std::lock_guard guard(pool.mutex);
      finished.swap(pool.finished);
    }
    for (int i : finished) reporter.result(pool.files[i]);
  }
  return signal;
}

int shortest(int a, int b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

int run_pool(const Run& run, std::vector<File>& files, const PoolSettings& settings, Reporter& reporter) {
  Pool pool(run, files, settings);
  struct sigaction wake = {}, before = {};
  wake.sa_handler = ignore_signal;  // no SA_RESTART
  sigaction(kWakeSignal, &wake, &before);
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::pair<Pool*, Worker*>> args(settings.jobs);
  for (int slot = 0; slot < settings.jobs; ++slot) {
    auto w = std::make_unique<Worker>();
    w->slot = slot;
    args[slot] = {&pool, w.get()};
    std::lock_guard guard(pool.mutex);
    if (pthread_create(&w->thread, nullptr, run_worker, &args[slot]) != 0) break;
    ++pool.running;
    workers.push_back(std::move(w));
  }
  // No thread could start: this one does the work, deaf to signals meanwhile.
  if (workers.empty()) {
    Worker alone;
    std::pair<Pool*, Worker*> arg{&pool, &alone};
    ++pool.running;
    run_worker(&arg);
  }
  reporter.redraw(true);
  int signal = 0;
  pollfd fds[2] = {{settings.signals, POLLIN, 0}, {pool.results.get(), POLLIN, 0}};
  for (;;) {
    {
      std::lock_guard guard(pool.mutex);
      if (pool.running == 0) break;
    }
    const int timeout = shortest(reporter.redraw(false), tend_waits(pool, workers, reporter));
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    if (const int s = take_events(pool, fds, reporter); s != 0 && signal == 0) {
      signal = s;
      pool.stop = true;
    }
  }
  for (auto& w : workers) pthread_join(w->thread, nullptr);
  sigaction(kWakeSignal, &before, nullptr);
  for (int i : pool.finished) reporter.result(files[i]);
  reporter.set_activity("");
  reporter.redraw(true);
  return signal;
}

}  // namespace batch
