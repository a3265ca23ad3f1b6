#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QFileDialog;

namespace platform::qt {

// What a message box shows. Every box of the program goes through the current
// presenter, which tests replace to read the box instead of clicking it away.
struct TMessageBoxRequest {
    QString caption;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
};

class IMessageBoxPresenter {
  public:
    virtual ~IMessageBoxPresenter() = default;
    // Returns once the user has dismissed the box.
    virtual void Present(const TMessageBoxRequest& request) = 0;
};

// The box that the default presenter runs: a single "OK" button that Enter
// and Esc also press, modal for the whole program, centred on the screen.
std::unique_ptr<QMessageBox> MakeMessageBox(const TMessageBoxRequest& request);

IMessageBoxPresenter& DefaultMessageBoxPresenter();
IMessageBoxPresenter& MessageBoxPresenter();
// Installs a presenter (nullptr restores the default) and returns the one it replaces.
IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter);

// One use of the open-file dialog. Entries are numbered from 0 here.
struct TOpenFileRequest {
    QStringList filterNames;    // as shown, "wave *.wav"
    QStringList filterPatterns; // what each entry lists, "*.wav" (several separated by ';')
    int filterIndex = 0;        // the entry selected when the dialog opens
    QString fileName;           // pre-filled in the name field; may be empty
};

struct TOpenFileChoice {
    QString fileName;
    int filterIndex = 0; // the entry selected when the user accepted
};

class IOpenFilePicker {
  public:
    virtual ~IOpenFilePicker() = default;
    // Runs the dialog modally; nothing when the user cancels.
    virtual std::optional<TOpenFileChoice> Pick(const TOpenFileRequest& request) = 0;
};

// The default picker runs this dialog: Qt's own (the same on every desktop),
// accepting names of files that do not exist.
void ConfigureFileDialog(QFileDialog& dialog, const TOpenFileRequest& request);

IOpenFilePicker& DefaultOpenFilePicker();
IOpenFilePicker& OpenFilePicker();
// Installs a picker (nullptr restores the default) and returns the one it replaces.
IOpenFilePicker* SetOpenFilePicker(IOpenFilePicker* picker);

// A window's open-file dialog. Filter holds pairs of shown name and patterns,
// all separated by '|' ("wave *.wav|*.wav|vox *.vox|*.vox"); FilterIndex
// numbers its entries from 1. FileName is the full path chosen last; it is
// offered pre-filled the next time. A cancelled Execute changes nothing.
class TOpenDialog {
  public:
    QString Filter;
    int FilterIndex = 1;
    QString FileName;

    bool Execute();
    TOpenFileRequest Request() const;
};

} // namespace platform::qt
