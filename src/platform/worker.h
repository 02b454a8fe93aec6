// A background thread that runs one job at a time for the main thread: the main thread hands
// a job over, goes on with its own work, and waits for the job when it needs what it did.
// The thread takes no signals, so a break always reaches the main thread, and the main
// thread never waits for it beyond a break: a job that blocks (a write to a FIFO whose
// reader has stopped) cannot keep the process from ending.
#ifndef KLOV_PLATFORM_WORKER_H_
#define KLOV_PLATFORM_WORKER_H_

#include <thread>

#include "platform/mutex.h"
#include "platform/thread_annotations.h"

namespace klov {

using WorkerJob = void (*)();
// A job on a context of its owner's: for owners of which there are several at once (a
// worker for each source, or several workers side by side), each handing over its own state.
using WorkerTask = void (*)(void* context);

// A job held by a worker: a WorkerJob, or a WorkerTask with its context.
struct WorkerCall {
  WorkerJob job = nullptr;
  WorkerTask task = nullptr;
  void* context = nullptr;
};

// The jobs a worker holds at once: the one it runs, and one that it starts as soon as that
// one ends.
constexpr int kWorkerJobs = 2;

// The thread and running are the owner's: the one thread that starts the worker, hands it
// jobs and waits for them. The rest is shared with the worker's thread under the mutex.
struct Worker {
  std::thread thread;
  bool running = false;
  Mutex mutex;
  Condition changed;
  WorkerCall jobs[kWorkerJobs] GUARDED_BY(mutex) = {};  // handed over and not finished, in order
  int pending GUARDED_BY(mutex) = 0;                    // how many; 0 while idle
  bool stop GUARDED_BY(mutex) = false;

  ~Worker();  // stops the thread (the process's own end does not wait for it)
};

// Starts the thread unless it runs; false when no thread could be started, and the caller
// then does the work itself.
bool StartWorker(Worker* worker) EXCLUDES(worker->mutex);
// Starts the thread with the task as its first job, which it then runs at once rather than
// after a wake-up (a thread woken is put beside its waker, a thread started where there is
// room); false when no thread could be started, and the caller then runs the task itself.
// A worker that runs already takes the task as SubmitTask does.
bool StartWorkerWith(Worker* worker, WorkerTask task, void* context) EXCLUDES(worker->mutex);
// Hands a job to a running worker; it runs after the jobs handed over before it. A worker
// holds at most kWorkerJobs: with that many the call waits until the first has finished,
// and a break ends the wait as it ends WaitForWorkerJobs: false, and the job is not handed
// over. (A refusal of a full worker would leave the caller nothing sound to do: a job run
// on the caller's thread instead would run beside the held ones and before them.) What a
// job reads stays the caller's to keep until the job has finished, so callers wait for the
// job that used it last before they fill it in, and then this call has room at once.
[[nodiscard]] bool SubmitJob(Worker* worker, WorkerJob job) EXCLUDES(worker->mutex);
// The same for a task, which is called with the context; the context stays the caller's to
// keep until the task has finished.
[[nodiscard]] bool SubmitTask(Worker* worker, WorkerTask task, void* context)
    EXCLUDES(worker->mutex);
// Waits until the worker is idle; what its jobs wrote is then visible to the caller. False
// when a break came first: the job may still be running, and what it uses must be left
// alone.
bool WaitForWorker(Worker* worker) EXCLUDES(worker->mutex);
// The same, until it holds at most the last `most` jobs handed over: the jobs before them
// have finished.
bool WaitForWorkerJobs(Worker* worker, int most) EXCLUDES(worker->mutex);
// Waits until the worker is idle, also through a break: only for jobs that always end soon
// (a read of a regular file), whose owner cannot go on, nor free what they use, before.
void FinishWorkerJobs(Worker* worker) EXCLUDES(worker->mutex);
// Waits for the last job, then ends the thread; nothing when it does not run. After a
// break, a job that is still running 300 ms later is left to the end of the process: then
// false, and what that job uses (its descriptors included) must be left alone.
bool StopWorker(Worker* worker) EXCLUDES(worker->mutex);

// The processors this process may run on (at least 1).
int ProcessorCount();

}  // namespace klov

#endif  // KLOV_PLATFORM_WORKER_H_
