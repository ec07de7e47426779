#pragma once

// Where the tests find what lies outside them, fixed when the build is
// configured. Only TestPaths.cpp is compiled with these paths, so every other
// test file compiles to the same object in any checkout.
const char* TestDataDir();    // tests/data
const char* SharedDir();      // the folder holding bmpsuite-g
const char* MapProgramPath(); // the batch tool built beside the tests
