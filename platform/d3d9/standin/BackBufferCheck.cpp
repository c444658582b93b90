/*
 * Decides whether a pointer can serve as a back buffer. The ledger is asked first, then format,
 * usage and device are tested in turn, and the first test that fails supplies the rejection text.
 * The size is filled in only if no text was set.
 */
#include "platform/d3d9/BackBufferCheck.h"

#include <cstdio>

#include "platform/d3d9/standin/ObjectLedger.h"
#include "platform/d3d9/standin/Surface.h"

namespace platform::d3d9 {

namespace {

std::string Describe(const void* pointer) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

}  // namespace

BackBufferCheck CheckBackBuffer(IDirect3DSurface9* pointer) {
  ObjectLedger& ledger = ObjectLedger::Instance();
  const ObjectLedger::Entry entry = ledger.Lookup(pointer);
  // Serials count from 1, so 0 means that the ledger has no live entry for this pointer.
  if (entry.serial == 0) {
    ledger.ReportViolation("SetBackBuffer was given " + Describe(pointer) +
                           ", which is no live Direct3D object (released, or never one).");
  }
  BackBufferCheck check;
  const Surface* surface = Surface::FromLedgerType(pointer, entry.type);
  if (surface == nullptr) {
    check.rejection = "The back buffer is not a Direct3D 9 surface.";
    return check;
  }
  const SurfaceKind& kind = surface->Kind();
  if (kind.format != D3DFMT_X8R8G8B8 && kind.format != D3DFMT_A8R8G8B8) {
    check.rejection =
        "The surface's format cannot be shown: a back buffer must be "
        "D3DFMT_X8R8G8B8 or D3DFMT_A8R8G8B8.";
  } else if ((kind.usage & D3DUSAGE_RENDERTARGET) == 0) {
    check.rejection = "The surface is not a render target.";
  } else if (!kind.madeByDevice9Ex) {
    check.rejection = "The surface does not belong to a Direct3D 9Ex device.";
  } else {
    // The surface's own message is consulted last, so a wrong format, usage or device hides
    // whatever SetRejection stored.
    check.rejection = surface->RejectionMessage();
  }
  if (check.rejection.empty()) {
    check.width = surface->Width();
    check.height = surface->Height();
  }
  return check;
}

}  // namespace platform::d3d9
