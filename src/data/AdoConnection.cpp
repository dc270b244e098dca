#include "data/AdoConnection.h"

#include <algorithm>
#include <thread>

#include "data/DatabaseError.h"
#include "data/Initialization.h"

namespace {

// Data access is initialised for the thread that runs the application: the GUI thread. Using a
// connection before that, or from another thread, is refused rather than left to chance.
std::thread::id initialised_thread;
bool initialised = false;

void InitializeDataAccess() {
  initialised = true;
  initialised_thread = std::this_thread::get_id();
}

const bool registered = (RegisterInitializationHook(&InitializeDataAccess), true);

// The connection string's "Mode" for the Mode property; nothing for cmUnknown, which leaves the
// engine's default (reading and writing).
const char* ModeSetting(TConnectMode mode) {
  switch (mode) {
    case cmUnknown:
      return nullptr;
    case cmRead:
      return "Read";
    case cmWrite:
      return "Write";
    case cmReadWrite:
      return "ReadWrite";
    case cmShareDenyRead:
      return "Share Deny Read";
    case cmShareDenyWrite:
      return "Share Deny Write";
    case cmShareExclusive:
      return "Share Exclusive";
    case cmShareDenyNone:
      return "Share Deny None";
  }
  return nullptr;
}

}  // namespace

TADOConnection::TADOConnection(TComponent* owner) : TComponent(owner) { (void)registered; }

TADOConnection::~TADOConnection() {
  SetConnected(false);
  for (TConnectionClient* client : std::vector<TConnectionClient*>(clients_)) {
    client->ConnectionDestroyed();
  }
}

void TADOConnection::SetConnectionString(std::string value) {
  connection_string_ = std::move(value);
}

void TADOConnection::Loaded() {
  if (connect_on_load_) SetConnected(true);
}

void TADOConnection::SetConnected(bool value) {
  if (value == Connected()) return;
  if (!value) {
    for (std::size_t i = clients_.size(); i-- > 0;) clients_[i]->ConnectionClosing();
    engine_.reset();
    in_transaction_ = false;
    return;
  }
  if (!initialised || initialised_thread != std::this_thread::get_id()) {
    throw EDatabaseError(
        "Data access is not initialised for this thread: initialise the application first");
  }
  engine::ConnectionString settings = engine::ConnectionString::Parse(connection_string_);
  settings.AddIfMissing("Provider", provider_);
  if (const char* mode = ModeSetting(mode_)) settings.AddIfMissing("Mode", mode);
  engine_ = engine::Connect(settings);
  if (progress_) engine_->SetProgressHandler(progress_);
}

void TADOConnection::SetProgressHandler(engine::ProgressHandler handler) {
  progress_ = std::move(handler);
  if (engine_ != nullptr) engine_->SetProgressHandler(progress_);
}

engine::Connection& TADOConnection::Engine() const {
  if (engine_ == nullptr) {
    throw EDatabaseError("The database is not connected");
  }
  return *engine_;
}

void TADOConnection::RemoveTableReader(TCustomADODataSet* dataset) {
  table_readers_.erase(std::remove(table_readers_.begin(), table_readers_.end(), dataset),
                       table_readers_.end());
}

void TADOConnection::AddClient(TConnectionClient* client) {
  if (std::find(clients_.begin(), clients_.end(), client) == clients_.end()) {
    clients_.push_back(client);
  }
}

void TADOConnection::RemoveClient(TConnectionClient* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

int TADOConnection::BeginTrans() {
  if (in_transaction_ && Connected()) throw EDatabaseError("A transaction is already open");
  Engine().Execute("BEGIN");
  in_transaction_ = true;
  return 1;
}

int TADOConnection::BeginReadTrans() {
  if (in_transaction_ && Connected()) throw EDatabaseError("A transaction is already open");
  Engine().BeginReading();
  in_transaction_ = true;
  return 1;
}

void TADOConnection::CommitTrans() {
  if (!InTransaction()) throw EDatabaseError("No transaction is open");
  Engine().Execute("COMMIT");
  in_transaction_ = false;
}

void TADOConnection::RollbackTrans() {
  if (!InTransaction()) throw EDatabaseError("No transaction is open");
  // A ROLLBACK that fails (a lost connection) leaves the transaction to the engine, which undoes
  // it when the connection ends; it is not tried twice.
  in_transaction_ = false;
  Engine().Execute("ROLLBACK");
}
