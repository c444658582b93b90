#include "platform/wpf/Dispatcher.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/CompositionTarget.h"

namespace platform::wpf {

namespace {
// Every dispatcher ever made, so that they stay reachable for the process's life (also those
// of threads that have ended). Never destroyed.
orvex::base::Mutex& RegistryMutex() {
  static orvex::base::Mutex* mutex = new orvex::base::Mutex;
  return *mutex;
}
std::vector<Dispatcher*>& Registry() {
  static auto* all = new std::vector<Dispatcher*>;
  return *all;
}
}  // namespace

Dispatcher& Dispatcher::CurrentDispatcher() {
  thread_local Dispatcher* current = nullptr;
  if (current == nullptr) {
    current = new Dispatcher();
    orvex::base::MutexLock lock(RegistryMutex());
    Registry().push_back(current);
  }
  return *current;
}

void Dispatcher::BeginInvoke(DispatcherPriority priority, Work work) {
  if (!work)
    throw runtime::ArgumentException("Value cannot be null. (Parameter 'method')");
  runtime::Ref<runtime::Object> keepAlive;
  if (runtime::Object* owner = work.Owner())
    keepAlive = runtime::RefFromThis(owner);
  orvex::base::MutexLock lock(mutex_);
  if (shutDown_.load())
    return;  // aborted; keepAlive goes with it, after the lock (declared before it)
  queue_.push_back(Item{priority, work, std::move(keepAlive)});
  pending_.store(queue_.size());
}

std::size_t Dispatcher::ProcessQueue() {
  if (!CheckAccess()) {
    throw runtime::InvalidOperationException(
        "The calling thread cannot access this object because a different thread owns it.");
  }
  if (pending_.load() == 0)
    return 0;
  std::deque<Item> batch;
  {
    orvex::base::MutexLock lock(mutex_);
    batch.swap(queue_);
    pending_.store(0);
  }
  // Highest priority first, queue order within a priority.
  std::stable_sort(batch.begin(), batch.end(), [](const Item& a, const Item& b) {
    return static_cast<int>(a.priority) > static_cast<int>(b.priority);
  });
  std::size_t ran = 0;
  while (!batch.empty()) {
    // Work that shut the dispatcher down aborts what is still to run.
    if (shutDown_.load())
      break;
    Item item = std::move(batch.front());
    batch.pop_front();
    try {
      item.work();
    } catch (...) {
      // What did not run yet goes back to the front of the queue, in order.
      orvex::base::MutexLock lock(mutex_);
      queue_.insert(queue_.begin(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
      pending_.store(queue_.size());
      throw;
    }
    ++ran;
    // item (with the reference that kept its target alive) goes here, after the work ran.
  }
  return ran;
}

void Dispatcher::InvokeShutdown() {
  if (!CheckAccess()) {
    throw runtime::InvalidOperationException(
        "The calling thread cannot access this object because a different thread owns it.");
  }
  std::deque<Item> dropped;
  {
    orvex::base::MutexLock lock(mutex_);
    if (shutDown_.exchange(true))
      return;
    dropped.swap(queue_);
    pending_.store(0);
  }
  // The thread's composition goes with its dispatcher, and with it every frame subscriber.
  CompositionTarget::Rendering.DropThisThreadsSubscribers();
  dropped.clear();  // the references that kept the work's objects alive, outside the lock
  shutDownFinished_.store(true);
}

std::size_t Dispatcher::PendingCount() const {
  orvex::base::MutexLock lock(mutex_);
  return queue_.size();
}

}  // namespace platform::wpf
