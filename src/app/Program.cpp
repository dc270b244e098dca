/*
 * Creates Form1 from `layout` between initialisation and the run loop; an Exception from any step
 * ends the run.
 */
#include "app/Program.h"

#include "app/Main.h"
#include "forms/Application.h"

int RunProgram(std::string_view layout) {
  try {
    Application->Initialize();
    Application->CreateForm(Form1, layout);
    Application->Run();
  } catch (const Exception& error) {
    Application->ShowException(error);
  }
  return 0;
}
