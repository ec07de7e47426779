/*
 * Turns the command line into one of four outcomes: help or version text with exit code 0, a usage
 * error on standard error with 2, or the windowed program, run under RunApplication, whose result
 * main returns.
 */
#include "Mainform.h"
#include "app/CommandLine.h"
#include "app/OpenAtStart.h"
#include "app/RunApplication.h"
#include "core/MemoryBudget.h"
#include "ui/TApplication.h"

#include <iostream>

int main(int argc, char** argv)
{
    // Answered before the application object exists, so they need no display.
    const CommandLine commandLine = ParseCommandLine({argv + 1, argv + argc});
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::cout << HelpText();
        return 0;
    case CommandLine::Action::Version:
        std::cout << VersionText();
        return 0;
    case CommandLine::Action::UsageError:
        std::cerr << "chromaxis: " << commandLine.error << "\nTry 'chromaxis --help' for more information.\n";
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // Set before the form exists or the start-up file is opened; without a given value the budget
    // is left as it is.
    if (commandLine.maxMemory)
        ProcessMemoryBudget().SetLimit(*commandLine.maxMemory);

    TApplication application;  // the object behind Application, torn down on return
    return RunApplication([&] {
        Application->Initialize();
        Application->SetTitle("Chromaxis");
        Application->SetDesktopFileName(CHROMAXIS_APP_ID);
        Application->CreateForm(Form1);
        // Comes after CreateForm because Form1 is dereferenced here.
        if (commandLine.file)
            OpenAtStart(*Form1, *commandLine.file, std::cerr);
        Application->Run();
    });
}
