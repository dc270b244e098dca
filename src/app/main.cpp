#include "app/Main.h"

#include "app/Program.h"

// Command-line arguments are ignored: everything the program needs is in its stored layout.
int main() { return RunProgram(StoredMainLayout()); }
