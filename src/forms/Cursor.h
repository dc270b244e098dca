#pragma once

// Shows the busy cursor over the whole application while it lives, for work that holds the GUI
// thread (a copy of many rows); the previous cursor comes back however the work ends.
class TBusyCursor {
 public:
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
