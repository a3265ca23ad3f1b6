#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>
#include <string>

#include "components/lamprel/lamprel.h"
#include "platform/core/Component.h"
#include "platform/qt/Controls.h"
#include "platform/qt/Dialogs.h"

// The main window: the two conversions, the rate written into WAVE headers,
// how VOX input is read, and the way to the About window.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    platform::qt::TPanel* Panel1;
    platform::qt::TOpenDialog* OpenDialog1;
    QPushButton* BitBtn3;
    platform::qt::TPanel* Panel2;
    QPushButton* BitBtn1;
    QGroupBox* GroupBox1;
    QComboBox* ComboBox1;
    QLabel* Label3;
    QPushButton* BitBtn2;
    QLabel* Label1;
    QComboBox* ComboBox2;
    TLamprel* Lamprel1;

    void BitBtn3Click(QObject* Sender);
    void FormShow(QObject* Sender);
    void BitBtn2Click(QObject* Sender);
    void BitBtn1Click(QObject* Sender);
    void ComboBox2Change(QObject* Sender);

  protected:
    void showEvent(QShowEvent* event) override;
    // Local files dropped on the window are converted as the buttons would
    // convert them; see ConvertDropped.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    // The conversions of the two buttons, on a file chosen already: the rate
    // and the encoding are the lists' (the encoding through Lamprel1->VoxType).
    // A VOX file is read as the encoding picked says; where the analysis is
    // sure that it holds another kind, DecodeChosen returns what it reads as
    // (else nothing), for the box that says so. A WAVE file at a rate other
    // than 6000 or 8000 Hz is resampled to the rate picked where it is one of
    // them, else to 8000 Hz.
    QString DecodeChosen(const std::string& inName);
    void EncodeChosen(const std::string& inName);
    // A WAVE file by content is encoded, any other file decoded. Success is
    // not announced; a single file's failure shows the boxes its button would
    // show, several files' failures share one box that lists them, and so do
    // several files' notices of another kind.
    void ConvertDropped(const QStringList& paths);

    // Owns Lamprel1 (the window's non-visual parts).
    platform::TComponent FComponents{nullptr};
    std::unique_ptr<platform::qt::TOpenDialog> FOpenDialog;
};

extern TForm1* Form1;
