#include "platform/worker.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"

namespace klov {
namespace {

// A job that blocks until the test releases it, as a write to a FIFO that nobody reads.
std::atomic<bool> g_released{false};
std::atomic<bool> g_started{false};
std::atomic<bool> g_done{false};

void BlockingJob() {
  g_started = true;
  while (!g_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_done = true;
}

// The worker outlives the test: a job left to run after a break still uses it.
Worker g_worker;

TEST(WorkerTest, BreakEndsTheWaitForAJobThatBlocks) {
  ASSERT_TRUE(StartWorker(&g_worker));
  ASSERT_TRUE(SubmitJob(&g_worker, BlockingJob));
  while (!g_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  SetBreakPending(true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(WaitForWorker(&g_worker));
  StopWorker(&g_worker);  // does not wait for the blocked job either
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_FALSE(g_worker.running);
  EXPECT_FALSE(g_done);
  SetBreakPending(false);

  // The job ends once released; then a new thread serves new jobs.
  g_released = true;
  while (!g_done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (;;) {
    MutexLock lock(&g_worker.mutex);
    if (g_worker.pending == 0) break;
  }
  g_started = false;
  g_done = false;
  ASSERT_TRUE(StartWorker(&g_worker));
  ASSERT_TRUE(SubmitJob(&g_worker, BlockingJob));
  EXPECT_TRUE(WaitForWorker(&g_worker));
  EXPECT_TRUE(g_done);
  StopWorker(&g_worker);
}

// Two jobs held at once run in the order handed over; a wait for all but the last returns
// once the first has finished, while the second is still running.
std::atomic<int> g_order{0};
std::atomic<int> g_first_at{0};
std::atomic<int> g_second_at{0};
std::atomic<bool> g_second_released{false};

void FirstJob() { g_first_at = ++g_order; }

void SecondJob() {
  while (!g_second_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_second_at = ++g_order;
}

TEST(WorkerTest, HeldJobsRunInOrderAndTheWaitForTheEarlierOnesEndsFirst) {
  Worker worker;
  ASSERT_TRUE(StartWorker(&worker));
  ASSERT_TRUE(SubmitJob(&worker, FirstJob));
  ASSERT_TRUE(SubmitJob(&worker, SecondJob));
  EXPECT_TRUE(WaitForWorkerJobs(&worker, 1));
  EXPECT_EQ(g_first_at, 1);
  EXPECT_EQ(g_second_at, 0);
  // The held slot is free again while the second job runs.
  ASSERT_TRUE(SubmitJob(&worker, FirstJob));
  g_second_released = true;
  EXPECT_TRUE(WaitForWorker(&worker));
  EXPECT_EQ(g_second_at, 2);
  EXPECT_EQ(g_first_at, 3);
  StopWorker(&worker);
}

// A worker holds kWorkerJobs at most: one more job waits for room, and a break ends that
// wait without handing the job over.
std::atomic<bool> g_room_made{false};
std::atomic<int> g_runs{0};

void HeldJob() {
  while (!g_room_made) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++g_runs;
}

void CountedJob() { ++g_runs; }

TEST(WorkerTest, FullWorkerTakesAJobOnlyOnceItHasRoom) {
  static_assert(kWorkerJobs == 2, "the worker below is full with two jobs");
  g_room_made = false;
  g_runs = 0;
  Worker worker;
  ASSERT_TRUE(StartWorker(&worker));
  ASSERT_TRUE(SubmitJob(&worker, HeldJob));
  ASSERT_TRUE(SubmitJob(&worker, CountedJob));
  SetBreakPending(true);
  EXPECT_FALSE(SubmitJob(&worker, CountedJob));
  SetBreakPending(false);
  // Room is made while the next job waits for it (or before it asks): it is taken, and
  // runs after the two.
  std::thread make_room([] { g_room_made = true; });
  EXPECT_TRUE(SubmitJob(&worker, CountedJob));
  make_room.join();
  EXPECT_TRUE(WaitForWorker(&worker));
  EXPECT_EQ(g_runs, 3);  // the job refused after the break never ran
  StopWorker(&worker);
}

// Tasks on contexts of their own: two workers side by side, each with its counter, one of
// them started with its first task; a wait for them to finish goes on through a break, as
// an owner whose jobs read into its memory needs.
struct Counter {
  std::atomic<bool> released{false};
  std::atomic<int> runs{0};
};

void CountTask(void* context) {
  Counter* counter = static_cast<Counter*>(context);
  while (!counter->released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ++counter->runs;
}

TEST(WorkerTest, TasksRunOnTheirContextsAndAreFinishedThroughABreak) {
  Counter counters[2];
  Worker workers[2];
  ASSERT_TRUE(StartWorker(&workers[0]));
  ASSERT_TRUE(SubmitTask(&workers[0], CountTask, &counters[0]));
  // A worker started with its first task, which a worker that runs takes as one more.
  ASSERT_TRUE(StartWorkerWith(&workers[1], CountTask, &counters[1]));
  ASSERT_TRUE(StartWorkerWith(&workers[1], CountTask, &counters[1]));
  SetBreakPending(true);
  std::thread release([&counters] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (Counter& counter : counters) counter.released = true;
  });
  for (Worker& worker : workers) FinishWorkerJobs(&worker);
  SetBreakPending(false);
  release.join();
  EXPECT_EQ(counters[0].runs, 1);
  EXPECT_EQ(counters[1].runs, 2);
  for (Worker& worker : workers) EXPECT_TRUE(StopWorker(&worker));
}

}  // namespace
}  // namespace klov
