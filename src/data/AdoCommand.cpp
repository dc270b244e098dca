#include "data/AdoCommand.h"

#include "data/DataSet.h"
#include "data/Names.h"

namespace {

bool IsNameCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         byte >= 0x80;
}

}  // namespace

ScannedStatement ScanParameters(std::string_view text) {
  ScannedStatement scanned;
  std::string& out = scanned.text;
  out.reserve(text.size());
  std::size_t i = 0;
  // Copies up to and including the next `close`, or to the end of the text.
  auto copy_through = [&](std::string_view close) {
    const std::size_t end = text.find(close, i);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end + close.size();
    out.append(text.substr(i, stop - i));
    i = stop;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '[') {
      out.push_back(c);
      ++i;
      // A doubled quote inside a quoted text closes nothing: copying through the quote and
      // going round again handles it.
      copy_through(c == '[' ? "]" : std::string_view(&c, 1));
    } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      copy_through("\n");
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      i += 2;
      out += "/*";
      copy_through("*/");
    } else if (c == ':' && i + 1 < text.size() && text[i + 1] == ':') {
      out.push_back(':');
      i += 2;
    } else if (c == ':' && i + 1 < text.size() && IsNameCharacter(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < text.size() && IsNameCharacter(text[end])) ++end;
      scanned.names.emplace_back(text.substr(i + 1, end - i - 1));
      out.push_back('?');
      i = end;
    } else {
      out.push_back(c);
      ++i;
    }
  }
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
    engine_text_ = command_text_;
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
      throw EDatabaseError((Name().empty() ? std::string("command") : Name()) +
                           ": no connection is assigned");
    }
    compiled_ = std::make_shared<TCompiledStatement>(connection_->Engine().Prepare(engine_text_));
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
