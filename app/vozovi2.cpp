/*
 * Builds a window that shows a fixed text above a strip with a closing button. The constructor
 * does nearly all the work: it joins kAboutLines into one string for Memo1, then nests Panel2 and
 * its button in Panel1. Layouts place the memo and the panels, while the button sits at fixed
 * coordinates. The button's click ends in BitBtn1Click, which leaves the object alive.
 */
#include "app/vozovi2.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Appearance.h"
#include "platform/qt/Application.h"

// TForm1::BitBtn3Click uses this pointer unchecked, so main creates both forms before Run().
TForm2* Form2 = nullptr;

// Trailing spaces are part of the text.
const char* const kAboutLines[35] = {
    "Welcome to Quendle, the VOX and WAVE converter!",
    "Quendle is written and looked after by the Quendle developers.",
    "",
    "what is .vox?",
    "",
    "Vox is a ADPCM format.. which means a lossy compression format that does a very good job ",
    "on voice data. Its used by dialogic telephony cards.. but (since the source code is provided ",
    "here) i guess you could use it anywhere if you needed compressed data.. it compresses plain ",
    "2:1 but its very fast in coding/decoding. ",
    "",
    "The VOX format belongs to Dialogic, so please check with Dialogic before ",
    "you build it into a product, sell recordings in it or do anything else ",
    "that involves the format.",
    "",
    "Quendle is built on TLamprel, our conversion component, which is available with its source.",
    "For more information, write to us at quendle@example.org",
    "",
    "We also make a toolkit for building telephony programs of your own: ",
    "visit our home page to read about it.",
    "",
    "Our home page is :",
    "",
    "https://www.example.org/quendle/",
    "",
    "Please visit us! ",
    "other programs available for download!",
    "",
    "NOTES: ",
    "",
    "1) to convert into vox format use 8 bit mono .wav files",
    "",
    "let me know if you have any problem!",
    "",
    "The Quendle team",
    "quendle@example.org",
};

namespace {

// The last entry gets a line feed too, so 35 entries show as 36 lines, the last one empty.
QString AboutText() {
    QString text;
    for (const char* line : kAboutLines)
        text += QString::fromUtf8(line) + u'\n';
    return text;
}

} // namespace

TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window) {
    using namespace platform::qt;
    // Must come before GlyphIcon below, which reads its pictures from these resources.
    InitAppResources();
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("About this program"));
    setFont(FormFont());
    // The outer size 574 x 379 with the usual frame; Qt sizes the client area.
    move(280, 139);
    resize(566, 352);

    // Panel1 along the bottom, Panel2 at its right end inside its bevel, and
    // Memo1 taking the rest, also when the window is resized.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(MemoFont());
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Otherwise Tab would type a tab character and keyboard focus would stay in the memo.
    Memo1->setTabChangesFocus(true);
    Memo1->setPlainText(AboutText());

    Panel1 = new TPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->SetBevels(bvRaised, bvNone);
    Panel1->setFixedHeight(41);

    // Only the memo has a stretch factor: at the initial height it gets 352 - 41 = 311 pixels.
    column->addWidget(Memo1, 1);
    column->addWidget(Panel1);

    auto* row = new QHBoxLayout(Panel1);
    // Margins as wide as the border keep Panel2 from covering Panel1's bevel.
    const int bevel = Panel1->BorderWidth();
    row->setContentsMargins(bevel, bevel, bevel, bevel);
    row->setSpacing(0);
    // The stretch comes before Panel2 and takes the spare width, which pushes the panel to the
    // right.
    row->addStretch(1);

    Panel2 = new TPanel(Panel1);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->SetBevels(bvNone, bvNone);
    Panel2->setFixedSize(86, 39);
    row->addWidget(Panel2);

    BitBtn1 = new QPushButton(Panel2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    // No layout manages the button; Panel2's fixed size keeps this valid, with 86 - 83 = 3 pixels
    // free at the right.
    BitBtn1->setGeometry(8, 8, 75, 25);
    BitBtn1->setText(QStringLiteral("Close.."));
    BitBtn1->setIcon(GlyphIcon(QStringLiteral(":/icons/close.svg"),
                               QStringLiteral(":/icons/close-disabled.svg")));
    BitBtn1->setIconSize({16, 16});

    // The memo was created first, so without this it would precede the button in the tab order.
    QWidget::setTabOrder(BitBtn1, Memo1);

    OnEvent(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

// Form2 stays valid after this, ready for the main window's next show().
void TForm2::BitBtn1Click(QObject*) {
    hide();
}
