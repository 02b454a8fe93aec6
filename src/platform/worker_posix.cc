#include "platform/worker.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "platform/process.h"

namespace klov {

namespace {

void RunJobs(Worker* worker) EXCLUDES(worker->mutex) {
  worker->mutex.Lock();
  for (;;) {
    while (worker->pending == 0 && !worker->stop) worker->changed.Wait(&worker->mutex);
    if (worker->pending == 0) break;
    const WorkerCall job = worker->jobs[0];
    worker->mutex.Unlock();
    if (job.job != nullptr) {
      job.job();
    } else {
      job.task(job.context);
    }
    worker->mutex.Lock();
    for (int i = 1; i < worker->pending; ++i) worker->jobs[i - 1] = worker->jobs[i];
    worker->jobs[--worker->pending] = WorkerCall();
    worker->changed.NotifyAll();
  }
  worker->mutex.Unlock();
}

// Waits while the worker holds more than most jobs; false when a break came first. A
// signal does not wake a wait on a condition: the break flag is looked at every 50 ms.
bool WaitWhileMoreThan(Worker* worker, int most) REQUIRES(worker->mutex) {
  while (worker->pending > most) {
    if (BreakPending() || EndingAfterBreak()) return false;
    worker->changed.WaitFor(&worker->mutex, std::chrono::milliseconds(50));
  }
  return true;
}

// Waits for the last job and tells the thread to end; false when a job is still running
// after a break, and the thread is then left to end with it.
bool AskToStop(Worker* worker) EXCLUDES(worker->mutex) {
  bool idle = WaitForWorker(worker);
  MutexLock lock(&worker->mutex);
  if (!idle) {
    // After a break, a job that ends soon is still waited for, so that nothing it uses goes
    // away under it; one that blocks (a write to a FIFO that nobody reads) is not.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (auto now = std::chrono::steady_clock::now(); worker->pending > 0 && now < deadline;
         now = std::chrono::steady_clock::now()) {
      worker->changed.WaitFor(&worker->mutex, deadline - now);
    }
    idle = worker->pending == 0;
  }
  worker->stop = true;
  worker->changed.NotifyAll();
  return idle;
}

// Hands the job over once the worker has room for it; false when a break came first.
bool Hold(Worker* worker, const WorkerCall& job) EXCLUDES(worker->mutex) {
  MutexLock lock(&worker->mutex);
  if (!WaitWhileMoreThan(worker, kWorkerJobs - 1)) return false;
  worker->jobs[worker->pending++] = job;
  worker->changed.NotifyAll();
  return true;
}

}  // namespace

Worker::~Worker() { StopWorker(this); }

bool StartWorker(Worker* worker) {
  if (worker->running) return true;
  {
    MutexLock lock(&worker->mutex);
    worker->stop = false;
  }
  // The thread takes the signal mask of the thread that starts it: all signals blocked.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    worker->thread = std::thread(RunJobs, worker);
    worker->running = true;
  } catch (const std::system_error&) {
    worker->running = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return worker->running;
}

bool StartWorkerWith(Worker* worker, WorkerTask task, void* context) {
  if (worker->running) return SubmitTask(worker, task, context);
  WorkerCall first;
  first.task = task;
  first.context = context;
  {
    MutexLock lock(&worker->mutex);
    worker->jobs[0] = first;
    worker->pending = 1;
  }
  if (StartWorker(worker)) return true;
  MutexLock lock(&worker->mutex);
  worker->jobs[0] = WorkerCall();
  worker->pending = 0;
  return false;
}

bool SubmitJob(Worker* worker, WorkerJob job) {
  WorkerCall held;
  held.job = job;
  return Hold(worker, held);
}

bool SubmitTask(Worker* worker, WorkerTask task, void* context) {
  WorkerCall held;
  held.task = task;
  held.context = context;
  return Hold(worker, held);
}

bool WaitForWorker(Worker* worker) { return WaitForWorkerJobs(worker, 0); }

bool WaitForWorkerJobs(Worker* worker, int most) {
  if (!worker->running) return true;
  MutexLock lock(&worker->mutex);
  return WaitWhileMoreThan(worker, most);
}

void FinishWorkerJobs(Worker* worker) {
  if (!worker->running) return;
  MutexLock lock(&worker->mutex);
  while (worker->pending > 0) worker->changed.Wait(&worker->mutex);
}

bool StopWorker(Worker* worker) {
  if (!worker->running) return true;
  const bool idle = AskToStop(worker);
  if (idle) {
    worker->thread.join();
  } else {
    worker->thread.detach();  // it ends with its job, or with the process
  }
  worker->running = false;
  return idle;
}

int ProcessorCount() {
#ifdef __linux__
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace klov
