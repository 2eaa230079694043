// Closing the server side of one TCP connection without sending an answer, for
// the scripted "connection closed" fault (found by its local and peer ports).
#pragma once

namespace zarner::local_okx {

// Shuts down the accepted socket whose local port and peer port match; false
// when none is found.
bool drop_connection(int local_port, int remote_port);

// Makes writes to a connection the peer closed fail with an error instead of
// ending the process with SIGPIPE (TLS writes do not pass MSG_NOSIGNAL).
void ignore_broken_pipes();

// Shuts down every accepted socket of the listening port, so that a stopping
// server does not wait for idle keep-alive connections to time out.
void drop_all_connections(int local_port);

}  // namespace zarner::local_okx
