// Window tests load the system's font and display libraries, which keep
// caches until the process ends; LeakSanitizer reads these at start-up.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libfreetype.so\n"
           "leak:libdbus-1.so\n"
           "leak:libEGL\n"
           "leak:libGLX\n";
}
