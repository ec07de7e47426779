#include "Mainform.h"
#include "core/Exception.h"
#include "ui/TApplication.h"

int main()
{
    TApplication application;  // the object behind Application, torn down on return
    try {
        Application->Initialize();
        Application->SetTitle("Chromaxis");
        Application->CreateForm(Form1);
        Application->Run();
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    } catch (...) {
        Application->ShowException(Exception(""));
    }
    return 0;
}
