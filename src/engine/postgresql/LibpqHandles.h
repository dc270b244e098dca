#pragma once

#include <libpq-fe.h>

#include <memory>

// libpq's handles, each owned by a type that frees it the way libpq says, so that none is lost
// when an exception leaves the scope that holds it.
namespace engine::postgresql {

struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
// One result of a command.
using Result = std::unique_ptr<PGresult, ResultClearer>;

struct ServerConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
// The connection to the server; closing it ends the server's session.
using ServerConnection = std::unique_ptr<PGconn, ServerConnectionCloser>;

struct CancelFreer {
  void operator()(PGcancel* cancel) const { PQfreeCancel(cancel); }
};
// What a request to stop the running command needs (PQgetCancel).
using CancelRequest = std::unique_ptr<PGcancel, CancelFreer>;

struct ConninfoFreer {
  void operator()(PQconninfoOption* options) const { PQconninfoFree(options); }
};
// A list of connection options as PQconninfoParse or PQconninfo give it.
using ConninfoOptions = std::unique_ptr<PQconninfoOption, ConninfoFreer>;

struct LibpqMemoryFreer {
  void operator()(void* memory) const { PQfreemem(memory); }
};
// Memory libpq allocated for the caller (an error text, unescaped bytes).
template <typename T>
using LibpqMemory = std::unique_ptr<T, LibpqMemoryFreer>;

}  // namespace engine::postgresql
