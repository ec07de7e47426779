#pragma once

#include <string>

// A file name as messages show it: as it is when every byte prints, else
// quoted as a shell would need it ($'...', with \n, \t, \e and octal escapes
// for control characters and bytes that are not UTF-8), so a name can neither
// move the terminal nor split a message in two. Quoting a quoted name
// changes nothing.
std::string QuotedName(const std::string& name);
