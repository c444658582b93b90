/*
 * Passes both registration calls straight on to the shared renderer::RegistrationList instance,
 * with the id and the record pointer unchanged, and keeps no state of its own.
 */
#include "bridge/VideoControlList.h"

#include "renderer/RegistrationList.h"

namespace ORVEX::WindowsVideoControl {

void ORVEX_CDECL VideoControlList::addDX9ExVideoControl(unsigned int id,
                                                        WindowsVideoControlDetails* details) {
  renderer::RegistrationList::Instance().Add(id, details);
}

void ORVEX_CDECL VideoControlList::removeDX9ExVideoControl(unsigned int id) {
  renderer::RegistrationList::Instance().Remove(id);
}

}  // namespace ORVEX::WindowsVideoControl
