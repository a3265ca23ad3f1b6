// Writes a picture of each window into the folder given as the argument, as
// the program shows them after start-up and after "Read me..". Run it on the
// offscreen platform (scripts/screenshots does).
#include <QDir>
#include <QPixmap>

#include <cstdio>

#include "app/Appearance.h"
#include "app/Vozovi.h"
#include "app/vozovi2.h"
#include "platform/qt/Application.h"

int main(int argc, char** argv) {
    using platform::qt::Application;
    if (argc != 2) {
        std::fputs("usage: quendle-screenshots FOLDER\n", stderr);
        return 2;
    }
    platform::qt::TApplication application(argc, argv);
    Application->SetTitle(QStringLiteral("quendle"));
    ApplyAppearance();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    Form1->show();
    Form1->BitBtn3->click();
    QApplication::processEvents();

    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const struct {
        QWidget* window;
        const char* file;
    } shots[] = {{Form1, "main-window.png"}, {Form2, "about-window.png"}};
    for (const auto& shot : shots) {
        const QString path = folder.filePath(QString::fromLatin1(shot.file));
        if (!shot.window->grab().save(path)) {
            std::fprintf(stderr, "quendle-screenshots: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
