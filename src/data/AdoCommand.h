#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/AdoConnection.h"
#include "data/Component.h"
#include "data/Variant.h"

// A statement text with its ":name" markers turned into positional placeholders ("?"), and the
// markers' names (without the colon) in order of appearance, one per marker. "::" stands for one
// literal colon. The text is read with the engines' own reader of the dialect: quoted literals
// ('...'), quoted names ("...", [...] and `...`) and comments (-- to the end of the line, /* ...
// */) are copied as they are and not scanned; from a quote or comment left open on, the rest is
// copied unscanned. The text is left out when it would be the statement as given.
struct ScannedStatement {
  std::optional<std::string> text;
  std::vector<std::string> names;
};
ScannedStatement ScanParameters(std::string_view text);

class TParameter {
 public:
  explicit TParameter(std::string name) : name_(std::move(name)) {}
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  // Null until a value is given.
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& value) { value_ = value; }

 private:
  std::string name_;
  Variant value_;
};

// The parameters of a statement, in order.
class TParameters {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TParameter* Items(int index) const { return items_[index].get(); }
  // The first parameter whose name equals `name` ignoring ASCII letter case, or nullptr.
  TParameter* FindParam(std::string_view name) const;
  // As FindParam, but throws EDatabaseError naming the parameter when there is none.
  TParameter* ParamByName(std::string_view name) const;
  void Clear() { items_.clear(); }
  TParameter* AddParameter(std::string name);
  // Replaces every parameter with one per name, in order, none with a value.
  void Assign(std::vector<std::string> names);

 private:
  std::vector<std::unique_ptr<TParameter>> items_;
};

// A command's compiled statement, shared with the result handles of its executions. The command
// holds the only owning reference; handles hold weak ones.
struct TCompiledStatement {
  explicit TCompiledStatement(std::unique_ptr<engine::Statement> compiled)
      : statement(std::move(compiled)) {}
  std::unique_ptr<engine::Statement> statement;
  std::uint64_t run = 0;  // counts executions: a handle ends only the run it came from
};

// What a command execution returns: a handle to the statement's result set. Statements that
// return no rows give an empty one. Releasing it (or letting it go) ends the statement. The
// handle never keeps the statement alive and never reaches a freed one: once its command has
// freed the statement (new text, the connection closing, the command destroyed) or run it again,
// releasing does nothing.
class TRecordset {
 public:
  TRecordset() = default;
  TRecordset(std::weak_ptr<TCompiledStatement> compiled, std::uint64_t run)
      : compiled_(std::move(compiled)), run_(run) {}
  TRecordset(TRecordset&& other) noexcept = default;
  TRecordset& operator=(TRecordset&& other) noexcept;
  ~TRecordset() { Release(); }
  void Release();

 private:
  std::weak_ptr<TCompiledStatement> compiled_;
  std::uint64_t run_ = 0;
};

// Runs one statement on a connection. With ParamCheck on, every assignment of CommandText scans
// the text for ":name" markers (see ScanParameters) and rebuilds Parameters from them. The
// compiled statement is kept until the text changes or the connection closes, so running the same
// text again costs no compilation; with Prepared on it is compiled at once instead of at the first
// Execute.
class TADOCommand : public TComponent, private TConnectionClient {
 public:
  explicit TADOCommand(TComponent* owner);
  ~TADOCommand() override;

  TADOConnection* Connection() const { return connection_; }
  void SetConnection(TADOConnection* connection);
  const std::string& CommandText() const { return command_text_; }
  void SetCommandText(std::string text);
  bool ParamCheck() const { return param_check_; }
  void SetParamCheck(bool value) { param_check_ = value; }
  bool Prepared() const { return prepared_; }
  // Turning it on compiles the current text now (and throws when it does not compile).
  void SetPrepared(bool value);
  TParameters* Parameters() { return &parameters_; }

  // Runs the text once with the current parameter values (null for a parameter never given
  // one). Throws EngineError when the database rejects it; each statement takes effect at once.
  TRecordset Execute();

 private:
  void ConnectionClosing() override { compiled_.reset(); }
  void ConnectionDestroyed() override { connection_ = nullptr; }
  TCompiledStatement& Compiled();

  TADOConnection* connection_ = nullptr;
  std::string command_text_;
  // The text handed to the engine with placeholders in place of markers, when that differs from
  // the command text (a key-list copy's text can be tens of megabytes: it is not held twice).
  std::optional<std::string> engine_text_;
  bool param_check_ = true;
  bool prepared_ = false;
  TParameters parameters_;
  std::shared_ptr<TCompiledStatement> compiled_;
};
