#include <cstdio>

#include "app/Appearance.h"
#include "app/Vozovi.h"
#include "app/vozovi2.h"
#include "platform/qt/Application.h"
#include "platform/qt/Display.h"

int main(int argc, char** argv) {
    using platform::qt::Application;
    if (const auto missing = platform::qt::MissingDisplay()) {
        std::fprintf(stderr, "quendle: %s; start it from a desktop session\n", missing->c_str());
        return 1;
    }
    platform::qt::TApplication application(argc, argv);
    Application->SetTitle(QStringLiteral("quendle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quendle"));
    ApplyAppearance();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}
