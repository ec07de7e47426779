#pragma once

#include <iosfwd>
#include <string>

class TForm1;

// Loads the picture named on the command line into the new main form, as a
// confirmed "Load" would. A file that cannot be loaded leaves the form as it
// was and writes one line, "chromaxis: FILE: reason", to errors; no error box.
void OpenAtStart(TForm1& form, const std::string& path, std::ostream& errors);
