/*
 * Checks the work queue that each thread has through its Dispatcher. BeginInvoke only stores a
 * delegate, from whichever thread calls it; ProcessQueue, on the owning thread, runs what was
 * waiting when it started, by priority and then in queue order. Workers write their names to a
 * shared log, and the tests compare that log with the counts the dispatcher returns. The tests on
 * the main thread share one dispatcher, so each must leave its queue empty for the next. Shutdown
 * is final, so it is tried on a thread made for it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/CompositionTarget.h"
#include "platform/wpf/Dispatcher.h"
#include "platform/wpf/Panel.h"
#include "platform/wpf/Window.h"
#include "tests/wpf/WpfTestElements.h"

namespace {

using namespace wpf_test;
using platform::runtime::New;
using platform::runtime::Object;
using platform::runtime::Ref;
using platform::wpf::Dispatcher;
using platform::wpf::DispatcherPriority;

// Work items that record where and in which order they ran.
class Worker : public Object {
 public:
  // The log and the counter are held by reference and pointer, so both must outlive the worker,
  // which may be destroyed as late as a CollectAll.
  Worker(std::vector<std::string>& log, std::string name, std::atomic<int>* destroyed = nullptr)
      : log_(log), name_(std::move(name)), destroyed_(destroyed) {}
  ~Worker() override {
    if (destroyed_ != nullptr)
      ++*destroyed_;
  }
  void Run() {
    log_.push_back(name_);
    ranOn = std::this_thread::get_id();
  }
  // Throws before anything is logged, so the log shows only the work that succeeded.
  void Throw() { throw std::runtime_error("work failed"); }
  // Queues Run and not itself, so the chain ends after one more item and the name appears in the
  // log twice.
  void QueueAnother() {
    Run();
    Dispatcher::CurrentDispatcher().BeginInvoke(DispatcherPriority::Normal,
                                                Dispatcher::Work::Bind<&Worker::Run>(this));
  }
  Dispatcher::Work RunWork() { return Dispatcher::Work::Bind<&Worker::Run>(this); }
  std::thread::id ranOn;

 private:
  std::vector<std::string>& log_;
  std::string name_;
  std::atomic<int>* destroyed_;
};

TEST(DispatcherTest, WorkQueuedFromAnotherThreadRunsWhenTheUiThreadPumps) {
  Dispatcher& ui = Dispatcher::CurrentDispatcher();
  EXPECT_EQ(&ui, &Dispatcher::CurrentDispatcher());
  EXPECT_TRUE(ui.CheckAccess());
  std::vector<std::string> log;
  Ref<Worker> a = New<Worker>(log, "a");
  Ref<Worker> b = New<Worker>(log, "b");

  std::thread other([&] {
    EXPECT_FALSE(ui.CheckAccess());
    // CurrentDispatcher answers for the calling thread, so code on another thread must be handed
    // the UI dispatcher, as the capture does here.
    EXPECT_NE(&Dispatcher::CurrentDispatcher(), &ui);
    ui.BeginInvoke(DispatcherPriority::Normal, a->RunWork());
    ui.BeginInvoke(DispatcherPriority::Normal, b->RunWork());
    // The refusal comes before any work is taken: after the join both items are still pending and
    // the log is empty.
    EXPECT_THROW(ui.ProcessQueue(), platform::runtime::InvalidOperationException);
  });
  // The join also makes the log and ranOn readable here without a lock, since the other thread has
  // finished.
  other.join();
  EXPECT_TRUE(log.empty());  // returned at once, nothing ran yet
  EXPECT_EQ(ui.PendingCount(), 2u);

  EXPECT_EQ(ui.ProcessQueue(), 2u);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->ranOn, std::this_thread::get_id());
  EXPECT_EQ(ui.ProcessQueue(), 0u);
}

TEST(DispatcherTest, HigherPriorityFirstQueueOrderWithinAndLaterWorkWaits) {
  Dispatcher& ui = Dispatcher::CurrentDispatcher();
  std::vector<std::string> log;
  Ref<Worker> background = New<Worker>(log, "background");
  Ref<Worker> n1 = New<Worker>(log, "n1");
  Ref<Worker> n2 = New<Worker>(log, "n2");
  Ref<Worker> send = New<Worker>(log, "send");
  Ref<Worker> requeue = New<Worker>(log, "requeue");
  ui.BeginInvoke(DispatcherPriority::Background, background->RunWork());
  ui.BeginInvoke(DispatcherPriority::Normal, n1->RunWork());
  ui.BeginInvoke(DispatcherPriority::Normal,
                 Dispatcher::Work::Bind<&Worker::QueueAnother>(requeue.get()));
  // Queued fourth but run first, since Send goes ahead of Normal and Normal ahead of Background.
  ui.BeginInvoke(DispatcherPriority::Send, send->RunWork());
  ui.BeginInvoke(DispatcherPriority::Normal, n2->RunWork());

  // The count is 5 and not 6: the item that requeue adds while running is Normal, yet it does not
  // overtake the waiting Background item.
  EXPECT_EQ(ui.ProcessQueue(), 5u);
  EXPECT_EQ(log, (std::vector<std::string>{"send", "n1", "requeue", "n2", "background"}));
  // What the requeueing item queued runs at the next pump.
  EXPECT_EQ(ui.ProcessQueue(), 1u);
  EXPECT_EQ(log.back(), "requeue");
  // An empty delegate is refused when it is queued, so the error reaches the caller and not a
  // later pump.
  EXPECT_THROW(ui.BeginInvoke(DispatcherPriority::Normal, Dispatcher::Work()),
               platform::runtime::ArgumentException);
}

TEST(DispatcherTest, QueuedWorkKeepsItsTargetAliveUntilItHasRun) {
  Dispatcher& ui = Dispatcher::CurrentDispatcher();
  std::vector<std::string> log;
  std::atomic<int> destroyed{0};
  {
    Ref<Worker> w = New<Worker>(log, "w", &destroyed);
    // The thread's copy of the delegate is gone after the join and w after the block, so the queue
    // alone still holds the worker.
    std::thread([&ui, work = w->RunWork()] {
      ui.BeginInvoke(DispatcherPriority::Normal, work);
    }).join();
  }
  CollectAll();
  EXPECT_EQ(destroyed, 0);
  // The queue drops the item once it has run, which lets the next CollectAll reclaim the worker.
  ui.ProcessQueue();
  EXPECT_EQ(log, std::vector<std::string>{"w"});
  CollectAll();
  EXPECT_EQ(destroyed, 1);
}

TEST(DispatcherTest, WorkAfterAThrowingItemStaysQueued) {
  Dispatcher& ui = Dispatcher::CurrentDispatcher();
  std::vector<std::string> log;
  Ref<Worker> thrower = New<Worker>(log, "thrower");
  Ref<Worker> after = New<Worker>(log, "after");
  ui.BeginInvoke(DispatcherPriority::Normal, Dispatcher::Work::Bind<&Worker::Throw>(thrower.get()));
  ui.BeginInvoke(DispatcherPriority::Normal, after->RunWork());
  // The exception passes through ProcessQueue to whoever pumps. The throwing item is already off
  // the queue, so the next pump runs one item and does not throw again.
  EXPECT_THROW(ui.ProcessQueue(), std::runtime_error);
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ui.ProcessQueue(), 1u);
  EXPECT_EQ(log, std::vector<std::string>{"after"});
}

TEST(DispatcherTest, ElementsTakeTheDispatcherOfTheThreadThatMadeThem) {
  Ref<platform::wpf::Canvas> here = New<platform::wpf::Canvas>();
  EXPECT_EQ(&here->GetDispatcher(), &Dispatcher::CurrentDispatcher());
  Dispatcher* otherDispatcher = nullptr;
  Ref<platform::wpf::Canvas> there;
  std::thread([&] {
    there = New<platform::wpf::Canvas>();
    otherDispatcher = &Dispatcher::CurrentDispatcher();
  }).join();
  // The other thread has ended by now, so an element's dispatcher must stay usable for longer than
  // its thread.
  EXPECT_EQ(&there->GetDispatcher(), otherDispatcher);
  EXPECT_FALSE(there->GetDispatcher().CheckAccess());
}

// A UI thread of its own, so that its dispatcher can shut down for good: work still queued is
// dropped with what it kept alive, later work is dropped at once, the frame clock lets its
// subscribers go, and an element that leaves the tree then gets no Unloaded.
class FrameSubscriber : public Object {
 public:
  explicit FrameSubscriber(std::atomic<int>& destroyed) : destroyed_(destroyed) {}
  ~FrameSubscriber() override { ++destroyed_; }
  void OnRendering(Object*, const platform::wpf::EventArgs&) { ++frames; }
  platform::wpf::EventHandler handler =
      platform::wpf::EventHandler::Bind<&FrameSubscriber::OnRendering>(this);
  int frames = 0;

 private:
  std::atomic<int>& destroyed_;
};

TEST(DispatcherTest, ShutDownDropsQueuedAndLaterWorkFrameSubscribersAndUnloaded) {
  std::atomic<int> destroyed{0};
  std::vector<std::string> log;
  Dispatcher* shutDown = nullptr;
  std::thread([&] {
    Dispatcher& ui = Dispatcher::CurrentDispatcher();
    // Set before the ASSERT below, which on failure leaves only this lambda; the main thread reads
    // the pointer after the join either way.
    shutDown = &ui;
    auto window = New<Tracked<platform::wpf::Window>>(destroyed);
    auto element = New<Tracked<platform::wpf::Canvas>>(destroyed);
    window->SetContent(element);
    window->Show();
    ui.ProcessQueue();
    ASSERT_TRUE(element->IsLoaded());
    EventLog events;
    // Watching starts once the element is loaded, so nothing from its loading can be in the log
    // when it is checked for Unloaded.
    events.Watch(*element, "element");

    auto subscriber = New<FrameSubscriber>(destroyed);
    platform::wpf::CompositionTarget::Rendering.Add(subscriber->handler);
    // Shows that the subscription works, so that an unchanged count after shutdown means the clock
    // let it go.
    platform::wpf::FrameClock::Tick();
    EXPECT_EQ(subscriber->frames, 1);
    {
      auto queued = New<Worker>(log, "queued", &destroyed);
      ui.BeginInvoke(DispatcherPriority::Normal, queued->RunWork());
    }

    // Shutdown is complete when the call returns: both flags are set and the queue is already
    // empty.
    ui.InvokeShutdown();
    EXPECT_TRUE(ui.HasShutdownStarted());
    EXPECT_TRUE(ui.HasShutdownFinished());
    EXPECT_EQ(ui.PendingCount(), 0u);
    EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), 0u);
    platform::wpf::FrameClock::Tick();
    EXPECT_EQ(subscriber->frames, 1);
    // Added afterwards: kept nowhere, raised never.
    platform::wpf::CompositionTarget::Rendering.Add(subscriber->handler);
    EXPECT_EQ(platform::wpf::CompositionTarget::Rendering.Count(), 0u);

    // Takes the element out of the tree. The pump further down would run an Unloaded that had been
    // queued, before the event log is read.
    window->Close();
    {
      auto late = New<Worker>(log, "late", &destroyed);
      // Even Send, which goes ahead of the other priorities used here, is not accepted any more.
      ui.BeginInvoke(DispatcherPriority::Send, late->RunWork());
    }
    EXPECT_EQ(ui.PendingCount(), 0u);
    EXPECT_EQ(ui.ProcessQueue(), 0u);
    EXPECT_TRUE(events.Take().empty()) << "no Unloaded once the dispatcher has shut down";
    ui.InvokeShutdown();  // a second call does nothing
  }).join();
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(shutDown->HasShutdownFinished());
  // Another thread may not shut it down (nor pump it).
  Dispatcher& mine = Dispatcher::CurrentDispatcher();
  EXPECT_FALSE(mine.HasShutdownStarted());
  std::atomic<bool> refused{false};
  std::thread([&mine, &refused] {
    // The exception has to be caught on this thread, since one that leaves a thread's function
    // ends the process.
    try {
      mine.InvokeShutdown();
    } catch (const platform::runtime::InvalidOperationException&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
  EXPECT_FALSE(mine.HasShutdownStarted());
  // Nothing the shut-down thread made is held any more: window, element, subscriber, and the
  // two work items' targets.
  CollectAll();
  EXPECT_EQ(destroyed, 5);
}

}  // namespace
