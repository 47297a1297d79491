// Prints the About box's version line, as a program file with a version resource shows it.
#include "AboutBox.h"

#include <cstdio>
#include <memory>

int main() {
    std::unique_ptr<meter::TAboutBox> box(vcl::NewForm<meter::TAboutBox>(nullptr));
    std::printf("%s\n", vcl::WideToUtf8(box->Label2->Caption()).c_str());
    return 0;
}
