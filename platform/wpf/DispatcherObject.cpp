/*
 * Ties an object to its constructing thread and that thread's dispatcher, and holds the throwing
 * half of the otherwise inline access check.
 */
#include "platform/wpf/DispatcherObject.h"

#include "platform/runtime/Exceptions.h"
#include "platform/wpf/Dispatcher.h"

namespace platform::wpf {

DispatcherObject::DispatcherObject()
    : dispatcher_(&Dispatcher::CurrentDispatcher()), thread_(std::this_thread::get_id()) {}

void DispatcherObject::ThrowWrongThread() {
  throw runtime::InvalidOperationException(
      "The calling thread cannot access this object because a different thread owns it.");
}

}  // namespace platform::wpf
