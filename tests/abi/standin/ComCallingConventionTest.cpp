#include <gtest/gtest.h>

#include <cstdint>

#include "tests/abi/abi_renderer.h"

#if defined(__i386__) && !defined(_WIN32)

#include "platform/d3d9/standin/Surface.h"

namespace {

using platform::d3d9::Surface;

// COM methods are stdcall on 32-bit x86: the object comes on the stack, not in a register, and
// the method pops it with its arguments. A renderer built by another compiler calls the surfaces
// it is given exactly so.
TEST(ComCallingConvention, SurfaceMethodsTakeTheObjectOnTheStackAndPopEverything) {
  Surface* surface = Surface::Create(4, 2);
  // Slot 1 is AddRef: only the object.
  EXPECT_EQ(abi_bytes_popped_by_com_method(surface, 1, 0, nullptr), 4);
  EXPECT_EQ(surface->RefCount(), 2u);

  // Slot 3 is GetDesc (after IUnknown's three): the object and one pointer.
  D3DSURFACE_DESC desc{};
  const std::uint32_t descArgs[] = {
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&desc))};
  EXPECT_EQ(abi_bytes_popped_by_com_method(surface, 3, 1, descArgs), 8);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);

  // Slot 4 is LockRect: the object, the locked rectangle, a rectangle and flags.
  D3DLOCKED_RECT locked{};
  const std::uint32_t lockArgs[] = {
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&locked)), 0u, D3DLOCK_READONLY};
  EXPECT_EQ(abi_bytes_popped_by_com_method(surface, 4, 3, lockArgs), 16);
  EXPECT_EQ(locked.Pitch, 16);
  EXPECT_NE(locked.pBits, nullptr);
  // Slot 5 is UnlockRect.
  EXPECT_EQ(abi_bytes_popped_by_com_method(surface, 5, 0, nullptr), 4);

  // Slot 2 is Release.
  EXPECT_EQ(abi_bytes_popped_by_com_method(surface, 2, 0, nullptr), 4);
  EXPECT_EQ(surface->RefCount(), 1u);
  surface->Release();
}

}  // namespace

#endif
