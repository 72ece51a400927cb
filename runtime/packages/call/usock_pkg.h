// usock_pkg: the "KelmSock" CALL package, TCP client and server sockets named
// 0-19 (SOCKCONN, SOCKRECV, SOCKSEND, SOCKCLOSE, SOCKWAIT, SOCKOPT, SOCKSERV,
// SOCKACCEPT, SOCKFREE). Calls the argument interface and plat's sockets.
#pragma once

constexpr int USOCK_SOCKETS = 20;

// Registers the package (start-up table slot 12) with an empty socket table.
void usock_pkg_register();
void usock_pkg_dispatch();
// Closes every open socket and frees its number (process end; SOCKCLOSE alone).
void usock_pkg_close_all();
