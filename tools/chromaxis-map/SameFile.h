#pragma once

#include <string>

// Whether two paths name one file: the same device and inode when both
// exist, or the same path once made absolute and normal. Standard input and
// output ("-") are no file.
bool SameFile(const std::string& a, const std::string& b);
