// recordcopy-bind-layout: the build's step that binds the stored window layout to the database
// the program is built for, and writes it as C++ source.
//
//   recordcopy-bind-layout <layout> <output .cpp> <function name> <file holding the data source>
//
// The data source is read from a file, not the command line, which every user of the machine
// can read. The layout's bytes are kept as they are (Windows-1251); the data source goes in
// through the same encoder the tests and the benchmark use, so what ships is what they read back.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "app/LayoutBinding.h"
#include "engine/Exception.h"

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception(std::string("cannot read ") + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes as a C++ array of character literals, 16 to a line.
std::string SourceOf(const std::string& bytes, const std::string& layout, const char* function) {
  std::ostringstream out;
  out << "// Generated from " << layout << "; do not edit.\n"
      << "#include <string_view>\n\nnamespace {\nconstexpr char kBytes[] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char literal[8];
    std::snprintf(literal, sizeof literal, "'\\x%02x',", static_cast<unsigned char>(bytes[i]));
    out << (i % 16 == 0 ? "\n    " : "") << literal;
  }
  out << "};\n}  // namespace\n\n"
      << "std::string_view " << function << "() { return {kBytes, sizeof kBytes}; }\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: recordcopy-bind-layout <layout> <output.cpp> <function> "
                 "<data source file>\n";
    return 2;
  }
  try {
    std::string data_source = ReadWhole(argv[4]);
    while (!data_source.empty() && (data_source.back() == '\n' || data_source.back() == '\r')) {
      data_source.pop_back();
    }
    const std::string source =
        SourceOf(BindLayoutToDatabase(ReadWhole(argv[1]), data_source), argv[1], argv[3]);
    // Written beside the output and renamed over it, so that a failed run leaves no half file.
    const std::string temporary = std::string(argv[2]) + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out << source;
      if (!out.flush()) throw Exception(std::string("cannot write ") + temporary);
    }
    if (std::rename(temporary.c_str(), argv[2]) != 0) {
      throw Exception(std::string("cannot write ") + argv[2]);
    }
  } catch (const Exception& e) {
    std::cerr << "recordcopy-bind-layout: " << e.Message() << "\n";
    return 1;
  }
  return 0;
}
