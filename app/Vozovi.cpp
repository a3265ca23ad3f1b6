#include "app/Vozovi.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>

#include <array>

#include "app/Appearance.h"
#include "app/vozovi2.h"
#include "components/lamprel/outputpath.h"
#include "platform/qt/Application.h"

TForm1* Form1 = nullptr;

namespace {

using platform::qt::OnEvent;

// The encoding list's items, by index, and the VOX kind each one selects.
constexpr std::array<playmodes, 2> kVoxTypeByItem{VT_ADPCM, VT_PCM};

// List items 13 pixels high, as the fixed layout was drawn for.
class TItemHeightDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), 13};
    }
};

template <class TWidget, class TParent>
TWidget* Place(TParent* parent, const char* name, QRect geometry) {
    auto* widget = new TWidget(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

QComboBox* MakeList(QWidget* parent, const char* name, QRect geometry, const QStringList& items) {
    auto* list = Place<QComboBox>(parent, name, geometry);
    list->addItems(items);
    list->setItemDelegate(new TItemHeightDelegate(list));
    return list;
}

QPushButton* MakeButton(QWidget* parent, const char* name, QRect geometry, const QString& text,
                        const QIcon& glyph) {
    auto* button = Place<QPushButton>(parent, name, geometry);
    button->setText(text);
    button->setIcon(glyph);
    button->setIconSize({16, 16});
    return button;
}

std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    using namespace platform::qt;
    InitAppResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("quendle"));
    // A dialog-style frame: fixed size, a close box, no minimise or maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(280, 142);
    setFont(FormFont());

    Panel1 = Place<TPanel>(this, "Panel1", {0, 0, 280, 142});
    Panel1->SetBevels(bvNone, bvNone);

    FOpenDialog = std::make_unique<TOpenDialog>();
    OpenDialog1 = FOpenDialog.get();
    OpenDialog1->Filter = QStringLiteral("wave *.wav|*.wav|vox *.vox|*.vox");

    BitBtn3 = MakeButton(Panel1, "BitBtn3", {168, 112, 109, 25}, QStringLiteral("Read me.."),
                         GlyphIcon(QStringLiteral(":/icons/readme.svg"),
                                   QStringLiteral(":/icons/readme-disabled.svg")));
    QFont bold = FormFont();
    bold.setBold(true);
    BitBtn3->setFont(bold);

    Panel2 = Place<TPanel>(Panel1, "Panel2", {4, 4, 273, 41});
    Panel2->SetBevels(bvLowered, bvRaised);

    BitBtn1 = MakeButton(Panel2, "BitBtn1", {8, 8, 109, 25}, QStringLiteral(".Vox to .Wav"),
                         GlyphIcon(QStringLiteral(":/icons/vox2wav.svg")));

    GroupBox1 = Place<QGroupBox>(Panel1, "GroupBox1", {4, 52, 273, 45});

    ComboBox1 = MakeList(GroupBox1, "ComboBox1", {72, 14, 61, 21},
                         {QStringLiteral("6000"), QStringLiteral("8000"), QStringLiteral("11025"),
                          QStringLiteral("22050"), QStringLiteral("44100")});
    ComboBox1->setToolTip(QStringLiteral("This sample rate will be written in the .wav header.. "
                                         "type in the number you want or select from the list"));

    Label3 = Place<QLabel>(GroupBox1, "Label3", {8, 18, 59, 13});
    Label3->setText(QStringLiteral("Sample rate:"));
    // Labels are as wide as their text: Liberation Sans needs a few pixels
    // more than the 59 and 48 the layout gives them, and there is room.
    Label3->adjustSize();

    BitBtn2 = MakeButton(Panel2, "BitBtn2", {152, 8, 109, 25}, QStringLiteral(".Wav to .Vox"),
                         GlyphIcon(QStringLiteral(":/icons/wav2vox.svg")));

    Label1 = Place<QLabel>(GroupBox1, "Label1", {152, 18, 48, 13});
    Label1->setText(QStringLiteral("Encoding:"));
    Label1->adjustSize();

    ComboBox2 = MakeList(GroupBox1, "ComboBox2", {204, 14, 61, 21},
                         {QStringLiteral("ADPCM"), QStringLiteral("PCM")});
    ComboBox2->setToolTip(QStringLiteral("How .vox files are read: ADPCM for Dialogic ADPCM, "
                                         "PCM for raw 8 bit samples"));

    Lamprel1 = new TLamprel(&FComponents);
    Lamprel1->VoxType = VT_ADPCM;

    QWidget::setTabOrder(BitBtn1, BitBtn2);
    QWidget::setTabOrder(BitBtn2, BitBtn3);
    QWidget::setTabOrder(BitBtn3, ComboBox1);
    QWidget::setTabOrder(ComboBox1, ComboBox2);
    BitBtn3->setFocus();

    OnEvent(BitBtn3, &QPushButton::clicked, this, &TForm1::BitBtn3Click);
    OnEvent(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    OnEvent(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    // activated: picked by the user; a selection set by the program raises nothing.
    OnEvent(ComboBox2, &QComboBox::activated, this, &TForm1::ComboBox2Change);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    if (QScreen* screen = QGuiApplication::primaryScreen();
        screen && !testAttribute(Qt::WA_Moved)) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    platform::qt::Guarded([this] { FormShow(this); });
}

void TForm1::FormShow(QObject*) {
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(0);
}

void TForm1::ComboBox2Change(QObject*) {
    const int item = ComboBox2->currentIndex();
    if (item >= 0 && item < int(kVoxTypeByItem.size())) Lamprel1->VoxType = kVoxTypeByItem[item];
}

void TForm1::BitBtn1Click(QObject*) {
    OpenDialog1->FilterIndex = 2;
    if (!OpenDialog1->Execute()) return;
    const std::int32_t rate = ComboBox1->currentText().toInt();
    const std::string inName = LocalPath(OpenDialog1->FileName);
    Lamprel1->DecodeFile(inName, lamprel::ChangeExtension(inName, ".wav"), rate);
}

void TForm1::BitBtn2Click(QObject*) {
    OpenDialog1->FilterIndex = 1;
    if (!OpenDialog1->Execute()) return;
    const std::string inName = LocalPath(OpenDialog1->FileName);
    Lamprel1->EncodeFile(inName, lamprel::ChangeExtension(inName, ".vox"));
}

void TForm1::BitBtn3Click(QObject*) {
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
