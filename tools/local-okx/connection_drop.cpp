// Finds the accepted socket among the process's descriptors and shuts it down.
#include "connection_drop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

namespace zarner::local_okx {
namespace {

int port_of(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return -1;
}

// Calls `act` for every connected socket whose local port matches and whose
// peer port matches too (any peer port when remote_port is -1).
template <typename Act>
bool for_each_connection(int local_port, int remote_port, Act act) {
  bool found = false;
  rlimit limit{};
  int highest = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
    highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 65536));
  for (int fd = 3; fd < highest; ++fd) {
    sockaddr_storage local{}, peer{};
    socklen_t local_size = sizeof local, peer_size = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_size) != 0) continue;
    if (port_of(local) == local_port && (remote_port == -1 || port_of(peer) == remote_port)) {
      act(fd);
      found = true;
    }
  }
  return found;
}

}  // namespace

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

bool drop_connection(int local_port, int remote_port) {
  return for_each_connection(local_port, remote_port, [](int fd) { shutdown(fd, SHUT_RDWR); });
}

void drop_all_connections(int local_port) {
  for_each_connection(local_port, -1, [](int fd) { shutdown(fd, SHUT_RDWR); });
}

}  // namespace zarner::local_okx
