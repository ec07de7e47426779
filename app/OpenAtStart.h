#pragma once

#include <iosfwd>
#include <string>

class TForm1;

// Shows the new main form at once, then loads the picture named on the
// command line into it, as a confirmed "Load" would, under the wait cursor.
// A file that cannot be loaded leaves the form as it was, writes one line,
// "chromaxis: FILE: reason", to errors, and the error box says the same over
// the window once it is up.
void OpenAtStart(TForm1& form, const std::string& path, std::ostream& errors);
