// recordcopy-data-source: what the table of engines makes of a data source, for the build's
// configure-time check and for the scripts, which thus never know an engine by heart.
//
//   RECORDCOPY_DATA_SOURCE=<data source> recordcopy-data-source
//       prints "engine=<key>" and, for an engine of files, "file=<path>", one a line, and exits
//       with 0 when the engine can use it, 2 when it holds a password, 3 when it cannot be used,
//       with the engine's reason on the standard error. Nothing it prints repeats a secret.
//   recordcopy-data-source --engines
//       prints each engine's key and name, one engine a line.
//
// The data source comes in the environment, which only this user's processes can read, not on
// the command line, which every user of the machine can.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/EngineTable.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--engines") == 0) {
    for (const engine::EngineAddressing* addressing : engine::EngineAddressings()) {
      std::printf("%s %s\n", addressing->key, addressing->name);
    }
    return 0;
  }
  const char* data_source = std::getenv("RECORDCOPY_DATA_SOURCE");
  if (argc != 1 || data_source == nullptr) {
    std::fputs(
        "usage: RECORDCOPY_DATA_SOURCE=<data source> recordcopy-data-source\n"
        "       recordcopy-data-source --engines\n",
        stderr);
    return 1;
  }
  const engine::EngineAddressing& addressing = engine::AddressingFor(data_source);
  const engine::DataSourceVerdict verdict = addressing.check(data_source);
  std::printf("engine=%s\n", addressing.key);
  switch (verdict.kind) {
    case engine::DataSourceVerdict::Kind::Usable:
      if (!verdict.file.empty()) std::printf("file=%s\n", verdict.file.c_str());
      return 0;
    case engine::DataSourceVerdict::Kind::HoldsSecret:
      std::fprintf(stderr, "%s\n", verdict.why.c_str());
      return 2;
    case engine::DataSourceVerdict::Kind::Invalid:
      std::fprintf(stderr, "%s\n", verdict.why.c_str());
      return 3;
  }
  return 1;
}
