// The program HX730 from start to end.
#pragma once

namespace meter {

// Initialises the instrument and math libraries, runs the application with TForm1 as its main form
// until the main form closes, then finalises the libraries; returns the program's exit status.
int RunHX730();

}  // namespace meter
