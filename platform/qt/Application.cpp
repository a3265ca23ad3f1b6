/*
 * Runs the Qt side of the program: it holds the windows, drives the event loop and turns escaped
 * exceptions into error boxes. The constructor publishes the object through Application and hooks
 * the thread's notification queue, so that a posted message becomes a call queued in Qt's loop.
 * Plain messages and errors both end at the current message box presenter, which is how HeldBoxes
 * can collect them by swapping it.
 */
#include "platform/qt/Application.h"

#include <QEvent>

#include <new>

#include "platform/wave/NotificationWindows.h"
#include "platform/qt/Dialogs.h"

namespace platform::qt {

TApplication* Application = nullptr;

namespace {

void ShowPlainMessage(std::string_view text) {
    const QString caption = Application ? Application->Title() : QString();
    MessageBoxPresenter().Present(
        {caption, QMessageBox::NoIcon, QString::fromUtf8(text.data(), qsizetype(text.size()))});
}

class TBoxHolder : public IMessageBoxPresenter {
  public:
    void Present(const TMessageBoxRequest& request) override { held.push_back(request); }
    std::vector<TMessageBoxRequest> held;
};

} // namespace

// Guarded is noexcept and catches what the handler throws, so the previous presenter is put back
// before holder, a local, goes away.
std::vector<TMessageBoxRequest> HeldBoxes(const std::function<void()>& handler) {
    TBoxHolder holder;
    IMessageBoxPresenter* const previous = SetMessageBoxPresenter(&holder);
    Guarded(handler);
    SetMessageBoxPresenter(previous);
    return std::move(holder.held);
}

QString ExceptionText(std::exception_ptr error) {
    QString text;
    try {
        // Rethrowing is the way to learn the type, so error must not be null. std::bad_alloc
        // derives from std::exception and has to be caught first.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = QStringLiteral("Out of memory");
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    // Appended even when the text already ends in a full stop.
    return text + u'.';
}

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), FMessageBoxSink(ShowPlainMessage) {
    Application = this;
    // The main window ends the program by itself (eventFilter); a last
    // secondary window closing must not.
    setQuitOnLastWindowClosed(false);
    // Notifications that devices post to hidden windows of this thread are
    // handled by Qt's loop, as its own events are.
    FPreviousWakeHook = SetWakeHook([this] {
        // The hook runs on the posting thread; the queued connection moves the work to this
        // object's thread.
        QMetaObject::invokeMethod(
            this,
            [this] {
                try {
                    ProcessMessages();
                } catch (...) {
                    ShowException(std::current_exception());
                }
            },
            Qt::QueuedConnection);
    });
}

TApplication::~TApplication() {
    SetWakeHook(std::move(FPreviousWakeHook));
    ReleaseForms();
    Application = nullptr;
}

void TApplication::SetTitle(const QString& title) {
    FTitle = title;
    setApplicationName(title);
}

void TApplication::AddForm(QWidget* form, std::function<void()> clearReference) {
    FForms.push_back({form, std::move(clearReference)});
    if (!FMainForm) {
        FMainForm = form;
        form->installEventFilter(this);
    }
}

void TApplication::ReleaseForms() {
    while (!FForms.empty()) {
        // The QPointer is null if the window was already destroyed, and deleting null does
        // nothing. The global reference is cleared only after the window's destructor has run.
        delete FForms.back().window.data();
        FForms.back().clearReference();
        FForms.pop_back();
    }
    FMainForm = nullptr;
}

int TApplication::Run() {
    if (!FMainForm) return 0;
    FMainForm->show();
    return exec();
}

bool TApplication::eventFilter(QObject* watched, QEvent* event) {
    // exit only tells the loop to return; the event still goes on to the window.
    if (watched == FMainForm && event->type() == QEvent::Close) exit(0);
    return QApplication::eventFilter(watched, event);
}

void TApplication::ShowException(std::exception_ptr error) {
    // Callers are in catch blocks, one of them in the noexcept Guarded, where a second exception
    // would end the program.
    try {
        MessageBoxPresenter().Present({FTitle, QMessageBox::Critical, ExceptionText(error)});
    } catch (...) {
        // Nothing is left to report with when the error box itself fails.
    }
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(std::current_exception());
        return false;
    }
}

} // namespace platform::qt
