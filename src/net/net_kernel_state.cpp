// The owner of the kernels' memory of a matrix. A copy starts empty: the
// kernels build their memory again from the copied values.
#include "net_kernel_state.h"

NetKernelMemory::NetKernelMemory() = default;

NetKernelMemory::NetKernelMemory(const NetKernelMemory&) {}

NetKernelMemory::NetKernelMemory(NetKernelMemory&&) noexcept = default;

NetKernelMemory& NetKernelMemory::operator=(const NetKernelMemory&) {
  state.reset();
  return *this;
}

NetKernelMemory& NetKernelMemory::operator=(NetKernelMemory&&) noexcept = default;

NetKernelMemory::~NetKernelMemory() = default;
