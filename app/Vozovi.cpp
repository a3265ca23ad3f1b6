#include "app/Vozovi.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QUrl>

#include <array>
#include <vector>

#include "app/Appearance.h"
#include "app/vozovi2.h"
#include "components/lamprel/describe.h"
#include "components/lamprel/outputpath.h"
#include "components/lamprel/resample.h"
#include "platform/core/MessageHook.h"
#include "platform/qt/Application.h"

TForm1* Form1 = nullptr;

namespace {

using platform::qt::OnEvent;

using lamprel::TArithmetic;
using lamprel::TNibbleOrder;
using lamprel::TVoxKind;

// The encoding list's items, by index: the VOX kind each one selects, and how
// a VOX file is read under it. ADPCM is read in the nibble order and with the
// arithmetic that the analysis finds; "Auto" leaves the kind to it too. The
// analysis checks the kind picked, to say when a file plainly holds another.
struct TEncodingItem {
    const char* name;
    playmodes voxType;
    lamprel::TReadingRequest request;
};

const std::array<TEncodingItem, 3> kEncodingItems{{
    {"ADPCM", VT_ADPCM, {TVoxKind::Adpcm, std::nullopt, std::nullopt}},
    {"PCM", VT_PCM, {TVoxKind::Pcm, TNibbleOrder::HighFirst, TArithmetic::Reference}},
    {"Auto", VT_EURISTIC, {}},
}};

const TEncodingItem& ItemOf(playmodes voxType) {
    for (const TEncodingItem& item : kEncodingItems)
        if (item.voxType == voxType) return item;
    return kEncodingItems[0];
}

// VOX equipment plays 6000 or 8000 Hz; a WAVE file at another rate is
// resampled to the rate picked where it is one of them, else to 8000 Hz.
constexpr std::uint32_t kDefaultVoxRate = 8000;

std::uint32_t VoxRateFor(std::uint32_t pickedRate) {
    return lamprel::IsTelephoneRate(pickedRate) ? pickedRate : kDefaultVoxRate;
}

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

// The paths of a drag that holds only local files, none of them a folder;
// nothing for any other drag.
QStringList DroppedFiles(const QMimeData& data) {
    QStringList paths;
    for (const QUrl& url : data.urls()) {
        if (!url.isLocalFile() || QFileInfo(url.toLocalFile()).isDir()) return {};
        paths << url.toLocalFile();
    }
    return paths;
}

// A drop is taken as a copy whatever the user proposed: a source that was
// told "moved" might delete the file it dragged.
bool AcceptAsCopy(QDropEvent& event) {
    if (!(event.possibleActions() & Qt::CopyAction) || DroppedFiles(*event.mimeData()).isEmpty())
        return false;
    event.setDropAction(Qt::CopyAction);
    event.accept();
    return true;
}

class TBusyCursor {
  public:
    TBusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

struct TDropFailure {
    QString path;
    std::vector<platform::qt::TMessageBoxRequest> boxes;
};

struct TDropNotice {
    QString path;
    QString readsAs;
};

// The box of a file that reads plainly as another kind than the one picked.
QString NoticeText(const QString& fileName, const char* picked, const QString& readsAs) {
    return QStringLiteral("%1 was converted as %2, as picked, but it reads as %3: "
                          "\"Auto\" reads it so.")
        .arg(fileName, QString::fromLatin1(picked), readsAs);
}

// One plain box for the notices of several files.
platform::qt::TMessageBoxRequest NoticeList(const std::vector<TDropNotice>& notices,
                                            const char* picked) {
    QString text = QStringLiteral("%1 of the files were converted as %2, as picked, but read as "
                                  "another kind: \"Auto\" reads them so.\n")
                       .arg(notices.size())
                       .arg(QString::fromLatin1(picked));
    for (const TDropNotice& notice : notices)
        text += QStringLiteral("\n%1: %2").arg(notice.path, notice.readsAs);
    return {platform::qt::Application->Title(), QMessageBox::NoIcon, text};
}

// One box for the failures of several files: a line for each, with the texts
// its boxes would have shown.
platform::qt::TMessageBoxRequest FailureList(const std::vector<TDropFailure>& failures,
                                             qsizetype fileCount) {
    QString text =
        QStringLiteral("%1 of %2 files were not converted:\n").arg(failures.size()).arg(fileCount);
    for (const TDropFailure& failure : failures) {
        QStringList reasons;
        for (const auto& box : failure.boxes)
            reasons << box.text;
        text += QStringLiteral("\n%1: %2").arg(failure.path, reasons.join(u' '));
    }
    return {platform::qt::Application->Title(), QMessageBox::Critical, text};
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

    QStringList encodings;
    for (const TEncodingItem& item : kEncodingItems)
        encodings << QString::fromLatin1(item.name);
    ComboBox2 = MakeList(GroupBox1, "ComboBox2", {204, 14, 61, 21}, encodings);
    ComboBox2->setToolTip(QStringLiteral("How .vox files are read: ADPCM for Dialogic ADPCM, "
                                         "PCM for raw 8 bit samples, Auto as each file's "
                                         "content shows"));

    Lamprel1 = new TLamprel(&FComponents);
    Lamprel1->VoxType = VT_ADPCM;

    setAcceptDrops(true);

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
    if (item >= 0 && item < int(kEncodingItems.size()))
        Lamprel1->VoxType = kEncodingItems[item].voxType;
}

void TForm1::BitBtn1Click(QObject*) {
    OpenDialog1->FilterIndex = 2;
    if (!OpenDialog1->Execute()) return;
    const QString readsAs = DecodeChosen(LocalPath(OpenDialog1->FileName));
    if (!readsAs.isEmpty())
        platform::ShowMessage(NoticeText(QFileInfo(OpenDialog1->FileName).fileName(),
                                         ItemOf(Lamprel1->VoxType).name, readsAs)
                                  .toStdString());
}

void TForm1::BitBtn2Click(QObject*) {
    OpenDialog1->FilterIndex = 1;
    if (!OpenDialog1->Execute()) return;
    EncodeChosen(LocalPath(OpenDialog1->FileName));
}

QString TForm1::DecodeChosen(const std::string& inName) {
    const std::int32_t rate = ComboBox1->currentText().toInt();
    const auto choice = Lamprel1->DecodeAs(inName, lamprel::ChangeExtension(inName, ".wav"), rate,
                                           ItemOf(Lamprel1->VoxType).request);
    if (!choice || !choice->otherKind) return {};
    return QString::fromStdString(lamprel::DescribeReading(choice->analysis));
}

void TForm1::EncodeChosen(const std::string& inName) {
    lamprel::TRateFilter toVoxRate(VoxRateFor(ComboBox1->currentText().toUInt()), {});
    toVoxRate.KeepTelephoneRates = true;
    Lamprel1->EncodeFile(inName, lamprel::ChangeExtension(inName, ".vox"), &toVoxRate);
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    AcceptAsCopy(*event);
}

void TForm1::dropEvent(QDropEvent* event) {
    if (!AcceptAsCopy(*event)) return;
    // Converted once the drop has returned, so that the program the files
    // came from is not kept waiting through the conversions and the boxes.
    QMetaObject::invokeMethod(
        this,
        [this, paths = DroppedFiles(*event->mimeData())] {
            platform::qt::Guarded([&] { ConvertDropped(paths); });
        },
        Qt::QueuedConnection);
}

void TForm1::ConvertDropped(const QStringList& paths) {
    using platform::qt::HeldBoxes;
    std::vector<TDropFailure> failures;
    std::vector<TDropNotice> notices;
    {
        const TBusyCursor busy;
        for (const QString& path : paths) {
            QString readsAs;
            auto boxes = HeldBoxes([&] {
                const std::string inName = LocalPath(path);
                bool wave = false;
                platform::RaiseIfFailed(lamprel::IsWaveFile(inName, wave));
                if (wave)
                    EncodeChosen(inName);
                else
                    readsAs = DecodeChosen(inName);
            });
            if (!boxes.empty()) failures.push_back({path, std::move(boxes)});
            if (!readsAs.isEmpty()) notices.push_back({path, readsAs});
        }
    }
    // Failures first, each file's as its button shows them where there is
    // one file, else in one box; then what the files read as, the same way.
    auto& presenter = platform::qt::MessageBoxPresenter();
    const char* picked = ItemOf(Lamprel1->VoxType).name;
    if (paths.size() == 1) {
        for (const TDropFailure& failure : failures)
            for (const auto& box : failure.boxes)
                presenter.Present(box);
        for (const TDropNotice& notice : notices)
            platform::ShowMessage(
                NoticeText(QFileInfo(notice.path).fileName(), picked, notice.readsAs)
                    .toStdString());
        return;
    }
    if (!failures.empty()) presenter.Present(FailureList(failures, paths.size()));
    if (!notices.empty()) presenter.Present(NoticeList(notices, picked));
}

void TForm1::BitBtn3Click(QObject*) {
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}
