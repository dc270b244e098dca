#pragma once

// Start-up hooks of the data layer. The application object runs them once, on the GUI thread,
// before the first window is created; the data components need what they set up.
void RegisterInitializationHook(void (*hook)());
void RunInitializationHooks();
