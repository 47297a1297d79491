// HX730: the libraries' start and end around the main block.
#include "main.h"

#include "Libraries.h"
#include "MainForm.h"

#include "vcl/Forms.h"

namespace meter {

int RunHX730() {
    Libraries.hw_init();
    Libraries.m_init();
    // The libraries end after the application, whichever way it ends: the math library first.
    struct TFinalisation {
        ~TFinalisation() {
            Libraries.m_fini();
            Libraries.hw_fini();
        }
    } finalisation;

    vcl::Application->Initialize();
    vcl::Application->SetTitle(u"HX730");
    vcl::Application->SetMainFormOnTaskBar(true);
    vcl::Application->CreateForm(Form1);
    vcl::Application->Run();
    return 0;
}

}  // namespace meter
