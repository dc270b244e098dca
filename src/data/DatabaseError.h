#pragma once

#include "engine/Exception.h"

// Raised by the data components for everything that is not the engine's own error: a dataset in
// the wrong state, a value a field cannot take, a row another user changed meanwhile. In a
// header of its own, so that the connection and the command raise it without the dataset.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};
