#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <optional>

#include "app/Appearance.h"
#include "app/Vozovi.h"
#include "app/vozovi2.h"
#include "platform/qt/Application.h"
#include "platform/qt/Display.h"

namespace {

// The exit status of a wrong command line, as quendle-cli has it.
constexpr int kWrongCommandLine = 2;

constexpr const char* kDescription =
    "Converts Dialogic VOX telephony audio to RIFF WAVE and back.\n"
    "\n"
    "\".Vox to .Wav\" asks for a VOX file and writes a WAVE file beside it, with the\n"
    "sample rate and the encoding picked in the two lists: ADPCM (in the nibble\n"
    "order and arithmetic the file was made with), raw PCM, or Auto (as the\n"
    "file's content shows).\n"
    "\".Wav to .Vox\" asks for a WAVE file and writes Dialogic ADPCM beside it, at\n"
    "6000 or 8000 Hz as picked (8000 Hz for any other rate picked); a file at\n"
    "another rate is resampled.\n"
    "Files dropped on the window are converted the same way: a WAVE file (by its\n"
    "content) is encoded, any other file is decoded.\n"
    "\n"
    "Qt's own options, such as -platform NAME and -style NAME, are accepted too.";

QStringList Arguments(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// What the command line asks for: an exit status when it is answered without
// the windows (help, version, a wrong command line), nothing when the program
// is to run. Until Qt has taken its own options out of the arguments
// (onlyOurs false), what the parser does not know is left for later.
std::optional<int> Answer(const QStringList& arguments, bool onlyOurs) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kDescription));
    const QCommandLineOption help({"h", "help"}, "Displays this help and exits.");
    const QCommandLineOption version({"V", "version"}, "Displays the version and exits.");
    parser.addOptions({help, version});

    const bool parsed = parser.parse(arguments);
    const QStringList extra = parser.positionalArguments();
    if (!parsed || !extra.isEmpty()) {
        if (!onlyOurs) return std::nullopt;
        const QString error = parsed
                                  ? QStringLiteral("Unexpected argument '%1'.").arg(extra.first())
                                  : parser.errorText();
        std::fprintf(stderr, "quendle: %s Run \"quendle --help\" for the options.\n",
                     qPrintable(error));
        return kWrongCommandLine;
    }
    if (parser.isSet(help)) {
        // The parser's usage line names the program by its path, or not at
        // all before an application object exists.
        const QString text = parser.helpText();
        std::printf("Usage: quendle [options]\n%s", qPrintable(text.mid(text.indexOf(u'\n') + 1)));
        return 0;
    }
    if (parser.isSet(version)) {
        std::puts("quendle " QUENDLE_VERSION);
        return 0;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    using platform::qt::Application;
    QCoreApplication::setApplicationName(QStringLiteral("quendle"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUENDLE_VERSION));
    // Help and version need no display.
    if (const auto status = Answer(Arguments(argc, argv), false)) return *status;
    if (const auto missing = platform::qt::MissingDisplay()) {
        std::fprintf(stderr, "quendle: %s; start it from a desktop session\n", missing->c_str());
        return 1;
    }
    platform::qt::TApplication application(argc, argv);
    if (const auto status = Answer(QCoreApplication::arguments(), true)) return *status;
    Application->SetTitle(QStringLiteral("quendle"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.quendle.Quendle"));
    ApplyAppearance();
    Application->CreateForm(Form1);
    Application->CreateForm(Form2);
    return Application->Run();
}
