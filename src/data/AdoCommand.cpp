#include "data/AdoCommand.h"

#include <optional>

#include "data/DatabaseError.h"
#include "data/Names.h"
#include "engine/dialect/JetSyntax.h"

ScannedStatement ScanParameters(std::string_view text) {
  ScannedStatement scanned;
  // Without a colon there is no marker to find (a key-list copy sends megabytes of that).
  if (text.find(':') == std::string_view::npos) return scanned;
  std::string out;
  out.reserve(text.size());
  // The statement is read as the engines read it, so a marker is found exactly where an engine
  // would see a colon followed by a word: never inside a quoted text or name, nor in a comment.
  engine::JetTokenReader reader(text);
  std::size_t copied = 0;  // the text before this is in `out`
  try {
    std::optional<engine::JetToken> token = reader.Next();
    while (token) {
      std::optional<engine::JetToken> next = reader.Next();
      const bool colon = token->kind == engine::JetToken::Kind::Symbol && text[token->begin] == ':';
      const bool joined = next && next->begin == token->end;
      if (colon && joined && next->kind == engine::JetToken::Kind::Symbol &&
          text[next->begin] == ':') {
        // "::" stands for one literal colon.
        out.append(text.substr(copied, token->end - copied));
        copied = next->end;
        next = reader.Next();
      } else if (colon && joined && next->kind == engine::JetToken::Kind::Word) {
        // A number's fraction is no part of a name: ":1.5" names the parameter "1".
        std::size_t name_end = next->begin;
        while (name_end < next->end && engine::IsJetWordChar(text[name_end])) ++name_end;
        out.append(text.substr(copied, token->begin - copied));
        out.push_back('?');
        scanned.names.emplace_back(text.substr(next->begin, name_end - next->begin));
        copied = name_end;
        next = reader.Next();
      }
      token = next;
    }
  } catch (const engine::EngineError&) {
    // A quote or comment left open: the rest is copied unscanned, and the engine that runs the
    // statement reports it.
  }
  out.append(text.substr(copied));
  if (out != text) scanned.text = std::move(out);
  return scanned;
}

TParameter* TParameters::FindParam(std::string_view name) const {
  for (const auto& parameter : items_) {
    if (data::SameNameIgnoringAsciiCase(parameter->Name(), name)) return parameter.get();
  }
  return nullptr;
}

TParameter* TParameters::ParamByName(std::string_view name) const {
  TParameter* parameter = FindParam(name);
  if (parameter == nullptr) {
    throw EDatabaseError("Parameter '" + std::string(name) + "' not found");
  }
  return parameter;
}

TParameter* TParameters::AddParameter(std::string name) {
  items_.push_back(std::make_unique<TParameter>(std::move(name)));
  return items_.back().get();
}

void TParameters::Assign(std::vector<std::string> names) {
  Clear();
  for (std::string& name : names) AddParameter(std::move(name));
}

TRecordset& TRecordset::operator=(TRecordset&& other) noexcept {
  if (this != &other) {
    Release();
    compiled_ = std::move(other.compiled_);
    run_ = other.run_;
    other.compiled_.reset();
  }
  return *this;
}

void TRecordset::Release() {
  const std::shared_ptr<TCompiledStatement> compiled = compiled_.lock();
  compiled_.reset();
  if (compiled == nullptr || compiled->run != run_) return;
  try {
    compiled->statement->Reset();
  } catch (...) {
    // Ending a statement that already failed reports the failure again; it was reported.
  }
}

TADOCommand::TADOCommand(TComponent* owner) : TComponent(owner) {}

TADOCommand::~TADOCommand() { SetConnection(nullptr); }

void TADOCommand::SetConnection(TADOConnection* connection) {
  if (connection == connection_) return;
  compiled_.reset();
  if (connection_ != nullptr) connection_->RemoveClient(this);
  connection_ = connection;
  if (connection_ != nullptr) connection_->AddClient(this);
}

void TADOCommand::SetCommandText(std::string text) {
  compiled_.reset();
  command_text_ = std::move(text);
  if (param_check_) {
    ScannedStatement scanned = ScanParameters(command_text_);
    engine_text_ = std::move(scanned.text);
    parameters_.Assign(std::move(scanned.names));
  } else {
    engine_text_.reset();
  }
  if (prepared_) Compiled();
}

void TADOCommand::SetPrepared(bool value) {
  prepared_ = value;
  if (prepared_ && !command_text_.empty()) Compiled();
}

TCompiledStatement& TADOCommand::Compiled() {
  if (compiled_ == nullptr) {
    if (connection_ == nullptr) {
      throw EDatabaseError("The statement has no database connection to run on");
    }
    compiled_ = std::make_shared<TCompiledStatement>(
        connection_->Engine().Prepare(engine_text_ ? *engine_text_ : command_text_));
  }
  return *compiled_;
}

TRecordset TADOCommand::Execute() {
  TCompiledStatement& compiled = Compiled();
  engine::Statement& statement = *compiled.statement;
  const int placeholders = statement.ParameterCount();
  if (placeholders > 0 && parameters_.Count() < placeholders && param_check_) {
    throw EDatabaseError("The statement has " + std::to_string(placeholders) +
                         " parameters but the command only " + std::to_string(parameters_.Count()));
  }
  // A new run ends the one before it, so an older handle must not end this one.
  ++compiled.run;
  statement.Reset();
  for (int i = 0; i < placeholders; ++i) {
    statement.Bind(i, i < parameters_.Count() ? parameters_.Items(i)->Value() : Variant());
  }
  // A statement that returns rows stays open on its first row until the handle is released;
  // any other runs to its end here.
  if (statement.Step()) return TRecordset(compiled_, compiled.run);
  statement.Reset();
  return TRecordset();
}
