/*
 * Passes each static call on to the single RegistrationList, which does the locking and holds all
 * the state. Calls and Active hand back copies, so a caller can walk them while other threads
 * register.
 */
#include "renderer/Registrations.h"

#include "renderer/RegistrationList.h"

namespace renderer {

std::vector<RegistrationCall> Registrations::Calls() {
  return RegistrationList::Instance().Calls();
}

std::vector<Registration> Registrations::Active() {
  return RegistrationList::Instance().Active();
}

std::size_t Registrations::ActiveCount() {
  return RegistrationList::Instance().ActiveCount();
}

// The lock is released before the pointer is returned, so another thread may unlist the record
// right afterwards.
WindowsVideoControlDetails* Registrations::Find(std::uint32_t id) {
  return RegistrationList::Instance().Find(id);
}

void Registrations::RefuseNextAdd() {
  RegistrationList::Instance().RefuseNextAdd();
}

void Registrations::Clear() {
  RegistrationList::Instance().Clear();
}

void Registrations::AddListener(RegistrationListener* listener) {
  RegistrationList::Instance().AddListener(listener);
}

void Registrations::RemoveListener(RegistrationListener* listener) {
  RegistrationList::Instance().RemoveListener(listener);
}

}  // namespace renderer
