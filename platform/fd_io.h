// Waiting on file descriptors with a time-out, for the platform layer's
// serial ports and sockets. Inside the layer only.
//
// Here: (inside the layer) waiting on descriptors with a deadline.
#pragma once

#include <cstdint>
#include <sys/socket.h>

namespace plat
{
// Waits until fd is ready for the events (POLLIN, POLLOUT) or timeoutMs
// passes. 1 ready (or hung up: the next read tells), 0 time-out, -1 error.
// Interrupted waits resume with the time that is left.
int WaitFd(int fd, short events, uint32_t timeoutMs);
// Milliseconds left until a deadline taken from a monotonic clock; 0 once passed.
uint32_t MsUntil(uint64_t deadlineMs);
// Connects a non-blocking socket, waiting up to timeoutMs for the peer.
bool ConnectWithin(int fd, const sockaddr* addr, socklen_t length, uint32_t timeoutMs);
// The monotonic clock in milliseconds (real time even under a fake clock:
// devices and peers do not follow it).
uint64_t MonotonicMs();
}
