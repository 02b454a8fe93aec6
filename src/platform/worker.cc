#include "platform/worker.h"

#include "platform/process.h"

namespace klov {

namespace {

void RunJobs(Worker* worker) {
  std::unique_lock<std::mutex> lock(worker->mutex);
  for (;;) {
    worker->changed.wait(lock, [worker] { return worker->job != nullptr || worker->stop; });
    if (worker->job == nullptr) return;
    const WorkerJob job = worker->job;
    lock.unlock();
    job();
    lock.lock();
    worker->job = nullptr;
    worker->changed.notify_all();
  }
}

}  // namespace

Worker::~Worker() { StopWorker(this); }

bool StartWorker(Worker* worker) {
  if (!worker->running) {
    worker->stop = false;
    worker->running = StartBackgroundThread([worker] { RunJobs(worker); }, &worker->thread);
  }
  return worker->running;
}

void SubmitJob(Worker* worker, WorkerJob job) {
  std::lock_guard<std::mutex> lock(worker->mutex);
  worker->job = job;
  worker->changed.notify_all();
}

void WaitForWorker(Worker* worker) {
  if (!worker->running) return;
  std::unique_lock<std::mutex> lock(worker->mutex);
  worker->changed.wait(lock, [worker] { return worker->job == nullptr; });
}

void StopWorker(Worker* worker) {
  if (!worker->running) return;
  {
    std::unique_lock<std::mutex> lock(worker->mutex);
    worker->changed.wait(lock, [worker] { return worker->job == nullptr; });
    worker->stop = true;
    worker->changed.notify_all();
  }
  worker->thread.join();
  worker->running = false;
}

}  // namespace klov
