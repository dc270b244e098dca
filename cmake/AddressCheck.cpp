// The build's check of the server address it binds the program to, by the engine's own reading
// of addresses (src/engine/postgresql/PostgresAddress.cpp), so that configuring refuses exactly
// what connecting would. The address comes in the environment variable RECORDCOPY_ADDRESS,
// which only this user's processes can read, not on the command line, which every user of the
// machine can.
//
// Exits with 0 when the engine would connect with the address, 2 when it holds a password, 3
// when libpq cannot read it, saying why on the standard output; nothing it prints shows what the
// address holds.
#include <cstdio>
#include <cstdlib>

#include "engine/postgresql/PostgresAddress.h"

int main() {
  const char* address = std::getenv("RECORDCOPY_ADDRESS");
  if (address == nullptr) {
    std::fputs("RECORDCOPY_ADDRESS is not set\n", stderr);
    return 1;
  }
  using Verdict = engine::postgresql::AddressReading::Verdict;
  const engine::postgresql::AddressReading reading = engine::postgresql::ReadAddress(address);
  switch (reading.verdict) {
    case Verdict::Usable:
      return 0;
    case Verdict::HoldsSecret:
      return 2;
    case Verdict::Invalid:
      std::printf("%s\n", reading.why.c_str());
      return 3;
  }
  return 1;
}
