#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "platform/core/MessageHook.h"
#include "platform/qt/Dialogs.h"

namespace platform::qt {

// The text the top-level error handler shows for an exception that a handler
// let escape: the exception's own text, "Out of memory" for std::bad_alloc,
// always followed by ".".
QString ExceptionText(std::exception_ptr error);

// The program's application object: its title (the caption of every message
// box), the windows it creates and destroys, the message loop and the
// top-level error handler. There is one, reachable through Application.
class TApplication : public QApplication {
    Q_OBJECT
  public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    const QString& Title() const { return FTitle; }
    void SetTitle(const QString& title);

    // Creates a window and stores it in its global reference. The first
    // window created becomes the main window; closing it ends Run(). The
    // application destroys its windows, newest first.
    template <class TForm> void CreateForm(TForm*& reference) {
        reference = new TForm();
        AddForm(reference, [&reference] { reference = nullptr; });
    }
    QWidget* MainForm() const { return FMainForm; }

    // Shows the main window and runs the message loop until the main window
    // closes, even while other windows are open; returns the exit code, which
    // is 0 unless something called exit() with another.
    int Run();

    // Destroys every window created so far and clears their global
    // references (the destructor does it too).
    void ReleaseForms();

    // The top-level error handler: shows the error's text with "." appended in
    // a box with the title as caption and the stop icon, then returns, so the
    // program carries on.
    void ShowException(std::exception_ptr error);

    // Exceptions must not travel through Qt's event delivery: whatever an
    // event override lets escape ends here and goes to ShowException. Signal
    // handlers connected with OnEvent() are caught closer still.
    bool notify(QObject* receiver, QEvent* event) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct TFormEntry {
        QPointer<QWidget> window;
        std::function<void()> clearReference;
    };
    void AddForm(QWidget* form, std::function<void()> clearReference);

    QString FTitle;
    QPointer<QWidget> FMainForm;
    std::vector<TFormEntry> FForms;
    ScopedMessageSink FMessageBoxSink;
    std::function<void()> FPreviousWakeHook;
};

extern TApplication* Application;

// Runs an event handler; an exception it lets escape goes to the application's
// error handler instead of into Qt.
template <class F> void Guarded(F&& handler) noexcept {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        if (Application) Application->ShowException(std::current_exception());
    }
}

// Runs a handler as Guarded does, but keeps the boxes it would show (its
// messages and the error it lets escape), in order, and returns them instead:
// a caller that runs several can report them together.
std::vector<TMessageBoxRequest> HeldBoxes(const std::function<void()>& handler);

// Connects a signal to a window's handler of the form Handler(QObject* Sender),
// guarded as above; the sender is passed on.
template <class TSender, class TSignal, class TForm>
QMetaObject::Connection OnEvent(TSender* sender, TSignal signal, TForm* form,
                                void (TForm::*handler)(QObject*)) {
    return QObject::connect(sender, signal, form, [sender, form, handler] {
        Guarded([&] { (form->*handler)(sender); });
    });
}

} // namespace platform::qt
