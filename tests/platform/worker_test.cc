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
  SubmitJob(&g_worker, BlockingJob);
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
    std::lock_guard<std::mutex> lock(g_worker.mutex);
    if (g_worker.pending == 0) break;
  }
  g_started = false;
  g_done = false;
  ASSERT_TRUE(StartWorker(&g_worker));
  SubmitJob(&g_worker, BlockingJob);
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
  SubmitJob(&worker, FirstJob);
  SubmitJob(&worker, SecondJob);
  EXPECT_TRUE(WaitForWorkerJobs(&worker, 1));
  EXPECT_EQ(g_first_at, 1);
  EXPECT_EQ(g_second_at, 0);
  // The held slot is free again while the second job runs.
  SubmitJob(&worker, FirstJob);
  g_second_released = true;
  EXPECT_TRUE(WaitForWorker(&worker));
  EXPECT_EQ(g_second_at, 2);
  EXPECT_EQ(g_first_at, 3);
  StopWorker(&worker);
}

}  // namespace
}  // namespace klov
