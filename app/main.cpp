#include <cstdio>

#include "app/Appearance.h"
#include "app/Vozovi.h"
#include "app/vozovi2.h"
#include "platform/qt/Application.h"

int main(int argc, char** argv) {
    using platform::qt::Application;
    if (!platform::qt::DisplayAvailable()) {
        std::fputs("quendle: no display to show windows on (DISPLAY and WAYLAND_DISPLAY are not "
                   "set); start it from a desktop session\n",
                   stderr);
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
