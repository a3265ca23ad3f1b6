#pragma once

#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "platform/qt/Controls.h"

// The About window: a fixed text on VOX files, on preparing files for the
// conversion and on who makes the program. Created hidden; hiding it keeps
// its place, text and scroll position for the next showing.
class TForm2 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm2(QWidget* parent = nullptr);

    platform::qt::TPanel* Panel1;
    platform::qt::TPanel* Panel2;
    QPushButton* BitBtn1;
    QPlainTextEdit* Memo1;

    void BitBtn1Click(QObject* Sender);
};

extern TForm2* Form2;

// The About text, one entry per line.
extern const char* const kAboutLines[35];
