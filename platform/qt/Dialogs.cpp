/*
 * Shows message boxes and the open-file dialog through interfaces that can be replaced at run
 * time. The current presenter and picker are plain pointers that start at the defaults; the
 * setters swap them without taking ownership, so an installed object must live until it is
 * replaced. TOpenDialog turns its filter string into a request, passes it to the current picker
 * and copies an accepted choice back into its own fields.
 */
#include "platform/qt/Dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QPushButton>

namespace platform::qt {
namespace {

class TBoxPresenter : public IMessageBoxPresenter {
  public:
    // The temporary unique_ptr lives to the end of the statement, so the box outlasts exec and is
    // destroyed right after it.
    void Present(const TMessageBoxRequest& request) override { MakeMessageBox(request)->exec(); }
};

// Returns the pointer by reference so that the setter can assign through it. The static is set up
// on first use, whatever the order in which other statics start.
IMessageBoxPresenter*& CurrentPresenter() {
    static IMessageBoxPresenter* presenter = &DefaultMessageBoxPresenter();
    return presenter;
}

// Qt reads the patterns of an entry from the parentheses that end it, and
// HideNameFilterDetails keeps them off the screen, so "wave *.wav (*.wav)"
// is shown as "wave *.wav" and lists *.wav.
QStringList QtNameFilters(const TOpenFileRequest& request) {
    QStringList filters;
    for (qsizetype i = 0; i < request.filterNames.size(); ++i) {
        // value() gives an empty string when there are fewer patterns than names. Qt separates
        // patterns by spaces, so "*.wav;*.vox" becomes "*.wav *.vox".
        QString patterns = request.filterPatterns.value(i);
        patterns.replace(u';', u' ');
        filters << QStringLiteral("%1 (%2)").arg(request.filterNames[i], patterns);
    }
    return filters;
}

class TDialogPicker : public IOpenFilePicker {
  public:
    std::optional<TOpenFileChoice> Pick(const TOpenFileRequest& request) override {
        QFileDialog dialog(QApplication::activeWindow());
        ConfigureFileDialog(dialog, request);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        // The dialog reports the filter's text, not its number, so the same list is built again
        // and searched. Of two identical entries the first is found; a text that is not in the
        // list keeps the requested index.
        const auto index = QtNameFilters(request).indexOf(dialog.selectedNameFilter());
        return TOpenFileChoice{files.first(), index < 0 ? request.filterIndex : int(index)};
    }
};

IOpenFilePicker*& CurrentPicker() {
    static IOpenFilePicker* picker = &DefaultOpenFilePicker();
    return picker;
}

} // namespace

std::unique_ptr<QMessageBox> MakeMessageBox(const TMessageBoxRequest& request) {
    auto box =
        std::make_unique<QMessageBox>(request.icon, request.caption, request.text, QMessageBox::Ok);
    auto* ok = qobject_cast<QPushButton*>(box->button(QMessageBox::Ok));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
    box->setWindowModality(Qt::ApplicationModal);
    // By default Qt guesses the format, and a message that looks like HTML would be rendered as
    // markup instead of shown as written.
    box->setTextFormat(Qt::PlainText);
    return box;
}

IMessageBoxPresenter& DefaultMessageBoxPresenter() {
    static TBoxPresenter presenter;
    return presenter;
}

IMessageBoxPresenter& MessageBoxPresenter() {
    return *CurrentPresenter();
}

IMessageBoxPresenter* SetMessageBoxPresenter(IMessageBoxPresenter* presenter) {
    IMessageBoxPresenter* previous = CurrentPresenter();
    CurrentPresenter() = presenter ? presenter : &DefaultMessageBoxPresenter();
    return previous;
}

void ConfigureFileDialog(QFileDialog& dialog, const TOpenFileRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // AnyFile, not ExistingFile: a typed name of a file that does not exist is
    // handed on, and the conversion reports it.
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtNameFilters(request);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.value(request.filterIndex));
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
}

IOpenFilePicker& DefaultOpenFilePicker() {
    static TDialogPicker picker;
    return picker;
}

IOpenFilePicker& OpenFilePicker() {
    return *CurrentPicker();
}

IOpenFilePicker* SetOpenFilePicker(IOpenFilePicker* picker) {
    IOpenFilePicker* previous = CurrentPicker();
    CurrentPicker() = picker ? picker : &DefaultOpenFilePicker();
    return previous;
}

TOpenFileRequest TOpenDialog::Request() const {
    TOpenFileRequest request;
    const QStringList parts = Filter.split(u'|');
    // Takes the parts two at a time; a last name without patterns is dropped, so "wave
    // *.wav|*.wav|vox" gives one entry. An empty Filter gives none.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        request.filterNames << parts[i];
        request.filterPatterns << parts[i + 1];
    }
    const int entryCount = int(request.filterNames.size());
    // Turns the number from 1 into an index from 0: with two entries, 2 becomes 1, while 0 or 3 is
    // out of range and selects the first.
    request.filterIndex = FilterIndex >= 1 && FilterIndex <= entryCount ? FilterIndex - 1 : 0;
    request.fileName = FileName;
    return request;
}

bool TOpenDialog::Execute() {
    const std::optional<TOpenFileChoice> choice = OpenFilePicker().Pick(Request());
    if (!choice) return false;
    FileName = choice->fileName;
    // Back to numbering from 1, the reverse of what Request() does.
    FilterIndex = choice->filterIndex + 1;
    return true;
}

} // namespace platform::qt
