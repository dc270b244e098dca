#include "forms/Buttons.h"
#include "forms/ClassRegistry.h"
#include "forms/Controls.h"
#include "forms/DBGrids.h"
#include "forms/ExtCtrls.h"
#include "forms/Forms.h"
#include "forms/StdCtrls.h"

namespace forms {

void RegisterDataClasses(ClassRegistry& registry);  // DataClasses.cpp

// Every component family the stored layouts may name, bases first. A new family adds its
// registration function here (kept explicit: a self-registering object in a static library is
// dropped by the linker when nothing else uses its file).
void RegisterLayoutClasses(ClassRegistry& registry) {
  RegisterControlsClasses(registry);
  RegisterFormsClasses(registry);
  RegisterExtCtrlsClasses(registry);
  RegisterStdCtrlsClasses(registry);
  RegisterButtonsClasses(registry);
  RegisterDataClasses(registry);
  RegisterDBGridsClasses(registry);
}

}  // namespace forms
