#pragma once

namespace forms {

// Marks the upper halves of the processor's AVX registers unused again (vzeroupper), on a
// processor that has them; does nothing elsewhere.
//
// Starting Qt's GUI runs code that leaves them in use. While they are, the processor makes every
// SSE instruction the program and its libraries run afterwards wait on them, and SSE is what
// ordinary compiled code uses: reading 100,000 rows from the server took 40 ms instead of 25.
// Called once the GUI has started and before each long piece of work.
void ClearUpperVectorState();

}  // namespace forms
