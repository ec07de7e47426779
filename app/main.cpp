#include "Mainform.h"
#include "app/RunApplication.h"
#include "ui/TApplication.h"

int main()
{
    TApplication application;  // the object behind Application, torn down on return
    return RunApplication([] {
        Application->Initialize();
        Application->SetTitle("Chromaxis");
        Application->CreateForm(Form1);
        Application->Run();
    });
}
