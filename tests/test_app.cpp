// Widget tests of the desktop program on Qt's offscreen platform. The
// open-file dialog and the message boxes are replaced through their seams, so
// a test picks the file and reads each box.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "app/Appearance.h"
#include "app/Vozovi.h"
#include "app/vozovi2.h"
#include "components/lamprel/codec.h"
#include "components/lamprel/conversions.h"
#include "components/lamprel/g711.h"
#include "components/lamprel/resample.h"
#include "platform/core/FileIO.h"
#include "platform/core/MessageHook.h"
#include "platform/core/Sink.h"
#include "platform/core/Source.h"
#include "platform/qt/Application.h"
#include "platform/qt/Dialogs.h"
#include "platform/wave/WaveDevice.h"
#include "voice.h"

using platform::qt::Application;
using platform::qt::TMessageBoxRequest;
using platform::qt::TOpenFileChoice;
using platform::qt::TOpenFileRequest;
using Bytes = QByteArray;

namespace {

// Stands in for the real boxes: it keeps each request and returns at once, so no modal loop holds
// up the click that caused it. Tests read shown in the order the boxes came.
class TRecordedBoxes : public platform::qt::IMessageBoxPresenter {
  public:
    void Present(const TMessageBoxRequest& request) override { shown.push_back(request); }
    std::vector<TMessageBoxRequest> shown;
};

// Answers each use of the dialog with the next scripted choice; a choice
// without a name cancels. A choice may also switch the filter entry, as a
// user can.
class TScriptedPicker : public platform::qt::IOpenFilePicker {
  public:
    // One scripted use of the dialog. switchToEntry counts from zero, like the request's
    // filterIndex; without it the entry the program pre-selected comes back unchanged.
    struct Answer {
        std::optional<QString> fileName;
        std::optional<int> switchToEntry;
    };

    std::optional<TOpenFileChoice> Pick(const TOpenFileRequest& request) override {
        // Recorded before the answer is looked up, so cancelled and unexpected uses count in
        // requests too.
        requests.push_back(request);
        if (answers.empty()) {
            // ADD_FAILURE marks the test as failed but lets it run on; the empty result then acts
            // as a cancel, so the program does not wait for a choice.
            ADD_FAILURE() << "the dialog was opened once more than expected";
            return std::nullopt;
        }
        const Answer answer = answers.front();
        answers.pop_front();
        if (!answer.fileName) return std::nullopt;
        return TOpenFileChoice{*answer.fileName,
                               answer.switchToEntry.value_or(request.filterIndex)};
    }

    std::deque<Answer> answers;
    std::vector<TOpenFileRequest> requests;
};

// A file that cannot be opened gives the same empty result as an empty file. Tests that go on to
// index into the bytes therefore assert a minimum size first.
Bytes ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : Bytes();
}

// Replaces the file if it exists. A failed ASSERT here leaves this helper only, not the calling
// test, though the test is still marked as failed.
void WriteAll(const QString& path, const Bytes& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Reads a little-endian number by starting at its highest byte. The bytes 40 1f 00 00 build up as
// 0, 0, 0x1f, 0x1f40, which is 8000. The cast to an unsigned byte keeps bytes of 0x80 and above
// from being sign-extended into the higher bits.
std::uint32_t U32At(const Bytes& bytes, int offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[offset + i]);
    return value;
}

// Bytes that no reading makes sense of, as the analysis finds: they are read
// as the encoding list says, without a word.
Bytes SomeVoxBytes(int byteCount) {
    // A linear congruential generator with a fixed seed, so each call gives the same bytes and a
    // shorter result is the beginning of a longer one. Bits 16 to 23 are taken because the low
    // bits of such a generator repeat after short periods. The first state is 1406932606, which
    // gives the byte 0xDC.
    Bytes bytes;
    std::uint32_t x = 12345;
    for (int i = 0; i < byteCount; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        bytes.append(char(x >> 16 & 0xFF));
    }
    return bytes;
}

// A canonical 8-bit mono WAVE file holding the given samples.
Bytes WaveFile(const Bytes& samples) {
    auto u32 = [](std::uint32_t v) {
        Bytes b;
        for (int i = 0; i < 4; ++i)
            b.append(char(v >> (8 * i) & 0xFF));
        return b;
    };
    // The RIFF size counts what follows its own field: the 44 header bytes less the first 8, plus
    // the samples. For 64 samples it is 100, and the data chunk's size is 64.
    Bytes bytes = "RIFF" + u32(std::uint32_t(36 + samples.size())) + "WAVEfmt " + u32(16);
    // The format fields, little-endian: PCM and one channel, 8000 samples a second, 8000 bytes a
    // second, then one byte a frame and 8 bits a sample. WaveFileAt overwrites the two rates in
    // place, so their offsets 24 and 28 must stay.
    bytes += Bytes::fromHex("01000100"
                            "401f0000"
                            "401f0000"
                            "01000800");
    return bytes + "data" + u32(std::uint32_t(samples.size())) + samples;
}

// What the encoder makes of 8-bit samples from its starting state.
Bytes AdpcmOf(const Bytes& samples) {
    // Two samples go into one byte. An odd count is rounded down, so 4001 samples give 2000 bytes.
    Bytes codes(samples.size() / 2, '\0');
    // The same starting pair is used where the tests decode; the coder carries both values from
    // sample to sample, so other values here would change the codes.
    std::int32_t stepIndex = 0, predictor = 2048;
    lamprel::EncodeBlock(reinterpret_cast<const std::uint8_t*>(samples.constData()),
                         reinterpret_cast<std::uint8_t*>(codes.data()), stepIndex, predictor,
                         std::int32_t(samples.size()));
    return codes;
}

// Hidden files are listed as well, so a leftover whose name begins with a dot would fail the
// comparison. Folders are left out, and sorting by name lets tests compare with a fixed list.
QStringList FileNames(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The widgets that Tab visits, in order, starting from the given one.
std::vector<QWidget*> TabOrder(QWidget* first) {
    std::vector<QWidget*> order;
    QWidget* widget = first;
    // Qt's focus chain is a ring, so the walk ends on coming back to first. Panels, labels and
    // other widgets that Tab passes over are in the ring too and are filtered by their focus
    // policy.
    do {
        if (widget->focusPolicy() & Qt::TabFocus) order.push_back(widget);
        widget = widget->nextInFocusChain();
    } while (widget != first);
    return order;
}

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        previousBoxes = platform::qt::SetMessageBoxPresenter(&boxes);
        previousPicker = platform::qt::SetOpenFilePicker(&picker);
        // The order counts: the start-up test expects Form1, created first, to be the
        // application's main form.
        Application->CreateForm(Form1);
        Application->CreateForm(Form2);
        Form1->show();
        // Lets Qt deliver the events that showing the window queued, so tests start with the
        // layout and focus settled.
        QApplication::processEvents();
    }

    void TearDown() override {
        Application->ReleaseForms();
        // Releasing must also clear the globals; otherwise the next test could reach a destroyed
        // window.
        EXPECT_EQ(Form1, nullptr);
        EXPECT_EQ(Form2, nullptr);
        platform::qt::SetOpenFilePicker(previousPicker);
        platform::qt::SetMessageBoxPresenter(previousBoxes);
    }

    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Must be called before the click or key that opens the dialog, since the picker answers
    // during that click. Several calls queue up and are used in order.
    void PickNext(const QString& fileName, std::optional<int> switchToEntry = std::nullopt) {
        picker.answers.push_back({fileName, switchToEntry});
    }
    void CancelNext() { picker.answers.push_back({std::nullopt, std::nullopt}); }

    // The user picks an item of a list with the keyboard, which raises the
    // list's selection-change event as a mouse pick does.
    static void UserPicks(QComboBox* list, int item) {
        // One key press moves the list by one item. The item must exist: for one past the end the
        // loop would not finish. When the item is already current no key is pressed, so no event
        // is raised. QComboBox::setCurrentIndex would not do here, as it does not emit the
        // activated signal that a user's pick does.
        while (list->currentIndex() < item)
            QTest::keyClick(list, Qt::Key_Down);
        while (list->currentIndex() > item)
            QTest::keyClick(list, Qt::Key_Up);
    }

    // Created afresh for each test and deleted with the fixture, along with whatever the
    // conversions wrote there.
    QTemporaryDir dir;
    TRecordedBoxes boxes;
    TScriptedPicker picker;
    platform::qt::IMessageBoxPresenter* previousBoxes = nullptr;
    platform::qt::IOpenFilePicker* previousPicker = nullptr;
};

// --- start-up and the main window ------------------------------------------

TEST_F(AppTest, StartsWithFirstItemsSelectedAdpcmAndFocusOnReadMe) {
    EXPECT_EQ(Form1->ComboBox1->currentText(), "6000");
    EXPECT_EQ(Form1->ComboBox2->currentText(), "ADPCM");
    // The component must agree with the list before anyone touches it, since no selection event
    // has been raised yet.
    EXPECT_EQ(Form1->Lamprel1->VoxType, VT_ADPCM);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_EQ(Form1->focusWidget(), Form1->BitBtn3);
    EXPECT_EQ(Application->MainForm(), Form1);
    EXPECT_EQ(Application->Title(), "quendle");
    EXPECT_EQ(Form1->windowTitle(), "quendle");
}

TEST_F(AppTest, MainWindowIsFixedSizeAndCentred) {
    EXPECT_EQ(Form1->size(), QSize(280, 142));
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize());
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowCloseButtonHint);
    const QPoint screenCentre = Form1->screen()->availableGeometry().center();
    // A tolerance of one pixel, because the centre of a rectangle of even width or height falls
    // between two pixels and QRect rounds it.
    EXPECT_LE((Form1->frameGeometry().center() - screenCentre).manhattanLength(), 1);
}

TEST_F(AppTest, ControlsHaveTheirPlacesTextsAndItems) {
    // One control of the window: it is found by object name, and its place is relative to the
    // parent named beside it. A changed layout has to be entered here as well.
    struct Row {
        const char* name;
        const char* parent;
        QRect geometry; // labels: only the position, they are as wide as their text
        const char* text;
    };
    const Row rows[] = {
        {"Panel1", "Form1", {0, 0, 280, 142}, ""},
        {"Panel2", "Panel1", {4, 4, 273, 41}, ""},
        {"BitBtn1", "Panel2", {8, 8, 109, 25}, ".Vox to .Wav"},
        {"BitBtn2", "Panel2", {152, 8, 109, 25}, ".Wav to .Vox"},
        {"GroupBox1", "Panel1", {4, 52, 273, 45}, ""},
        {"Label3", "GroupBox1", {8, 18, 0, 0}, "Sample rate:"},
        {"ComboBox1", "GroupBox1", {72, 14, 61, 21}, "6000"},
        {"Label1", "GroupBox1", {152, 18, 0, 0}, "Encoding:"},
        {"ComboBox2", "GroupBox1", {204, 14, 61, 21}, "ADPCM"},
        {"BitBtn3", "Panel1", {168, 112, 109, 25}, "Read me.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* widget = Form1->findChild<QWidget*>(QString::fromLatin1(row.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), row.parent);
        // The label rows give width and height 0, which makes the rectangle empty, so only their
        // position is compared.
        if (row.geometry.isEmpty())
            EXPECT_EQ(widget->pos(), row.geometry.topLeft());
        else
            EXPECT_EQ(widget->geometry(), row.geometry);
        // The text comes from a different property for each widget type. A widget of none of these
        // types keeps the empty string, which is what the panel rows expect.
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        if (auto* list = qobject_cast<QComboBox*>(widget)) text = list->currentText();
        if (auto* group = qobject_cast<QGroupBox*>(widget)) text = group->title();
        EXPECT_EQ(text, row.text);
    }
    auto items = [](QComboBox* list) {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    };
    // Other tests pick by position in these lists: rate item 1 is 8000 and encoding item 2 is
    // Auto. Reordering the items would change what those tests do.
    EXPECT_EQ(items(Form1->ComboBox1), QStringList({"6000", "8000", "11025", "22050", "44100"}));
    EXPECT_EQ(items(Form1->ComboBox2), QStringList({"ADPCM", "PCM", "Auto"}));
    EXPECT_FALSE(Form1->ComboBox1->isEditable());
    EXPECT_FALSE(Form1->ComboBox2->isEditable());
    EXPECT_EQ(Form1->ComboBox1->toolTip(),
              "This sample rate will be written in the .wav header.. type in the number you "
              "want or select from the list");
    EXPECT_FALSE(Form1->ComboBox2->toolTip().isEmpty());
    EXPECT_TRUE(Form1->BitBtn3->font().bold());
    for (QPushButton* button : {Form1->BitBtn1, Form1->BitBtn2, Form1->BitBtn3}) {
        EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        EXPECT_EQ(button->iconSize(), QSize(16, 16));
    }
}

// The replacement font must fit the fixed layout: every text within its
// control, every label clear of the list to its right.
TEST_F(AppTest, NoTextIsClipped) {
    for (QPushButton* button : {Form1->BitBtn1, Form1->BitBtn2, Form1->BitBtn3}) {
        SCOPED_TRACE(button->text().toStdString());
        // The size hint includes the icon and the style's margins as well as the text, so it is
        // the width the button needs to show everything.
        EXPECT_LE(button->sizeHint().width(), button->width());
    }
    for (QComboBox* list : {Form1->ComboBox1, Form1->ComboBox2}) {
        QStyleOptionComboBox option;
        option.initFrom(list);
        // The style is asked for the part of the list that shows text, because the arrow button
        // takes some of the width. Each item is measured against it, not just the one selected.
        const QRect field = list->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                          QStyle::SC_ComboBoxEditField, list);
        for (int i = 0; i < list->count(); ++i) {
            SCOPED_TRACE(list->itemText(i).toStdString());
            EXPECT_LE(list->fontMetrics().horizontalAdvance(list->itemText(i)), field.width());
        }
    }
    for (auto [label, list] :
         {std::pair{Form1->Label3, Form1->ComboBox1}, std::pair{Form1->Label1, Form1->ComboBox2}}) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
        // right() is the last pixel inside the label, so being less than the list's left edge
        // means that the two do not overlap.
        EXPECT_LT(label->geometry().right(), list->geometry().left());
    }
}

// Panels, labels and the group box must not appear here; TabOrder would return any of them that
// took Tab focus.
TEST_F(AppTest, TabOrderRunsThroughButtonsThenLists) {
    EXPECT_THAT(TabOrder(Form1->BitBtn1),
                ::testing::ElementsAre(Form1->BitBtn1, Form1->BitBtn2, Form1->BitBtn3,
                                       Form1->ComboBox1, Form1->ComboBox2));
}

TEST_F(AppTest, EncodingListSetsVoxType) {
    // PCM first, as ADPCM is already set at the start: going to item 1 and back makes both
    // expectations depend on a real change.
    UserPicks(Form1->ComboBox2, 1);
    EXPECT_EQ(Form1->Lamprel1->VoxType, VT_PCM);
    UserPicks(Form1->ComboBox2, 0);
    EXPECT_EQ(Form1->Lamprel1->VoxType, VT_ADPCM);
}

// --- conversions -------------------------------------------------------------

struct DecodeCase {
    // The two items are positions in the window's lists; rate is what must then stand in the WAVE
    // header. The pairs must agree, for example item 2 with 11025.
    int rateItem;
    std::uint32_t rate;
    int encodingItem;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.rate << (c.encodingItem ? " PCM" : " ADPCM");
}

class DecodeThroughWindow : public AppTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(DecodeThroughWindow, RateAndKindReachTheWaveFile) {
    const DecodeCase c = GetParam();
    const Bytes vox = SomeVoxBytes(1500);
    // The extension is in capitals on purpose: the output must be msg01.wav, with the extension
    // replaced and not added.
    WriteAll(Path("msg01.VOX"), vox);
    // Item 0 is left alone, so the cases with a 0 also check that the starting selection is used
    // without any selection event.
    if (c.rateItem) UserPicks(Form1->ComboBox1, c.rateItem);
    if (c.encodingItem) UserPicks(Form1->ComboBox2, c.encodingItem);

    PickNext(Path("msg01.VOX"));
    Form1->BitBtn1->click();

    EXPECT_TRUE(boxes.shown.empty());
    const Bytes wave = ReadAll(Path("msg01.wav"));
    ASSERT_GE(wave.size(), 44);
    // Offset 24 is the sample rate and 28 the bytes a second. With one channel of 8-bit samples a
    // sample is one byte, so the two are equal.
    EXPECT_EQ(U32At(wave, 24), c.rate);
    EXPECT_EQ(U32At(wave, 28), c.rate);
    const Bytes data = wave.mid(44);
    // PCM copies the bytes as samples. ADPCM gives two samples a byte, so 1500 bytes become 3000,
    // computed here by calling the codec directly from its starting state.
    if (c.encodingItem == 1) {
        EXPECT_EQ(data, vox);
    } else {
        Bytes expected(2 * vox.size(), '\0');
        std::int32_t stepIndex = 0, predictor = 2048;
        lamprel::DecodeBlock(reinterpret_cast<const std::uint8_t*>(vox.constData()),
                             reinterpret_cast<std::uint8_t*>(expected.data()), stepIndex, predictor,
                             std::int32_t(vox.size()));
        EXPECT_EQ(data, expected);
    }
    EXPECT_EQ(ReadAll(Path("msg01.VOX")), vox);
}

// Each of the five rates is used once, with the encodings alternating; the rate does not alter the
// samples, so the full set of pairs is not needed.
INSTANTIATE_TEST_SUITE_P(Rates, DecodeThroughWindow,
                         ::testing::Values(DecodeCase{0, 6000, 0}, DecodeCase{1, 8000, 1},
                                           DecodeCase{2, 11025, 0}, DecodeCase{3, 22050, 1},
                                           DecodeCase{4, 44100, 0}));

// Speech as each kind of VOX file the encoding list meets. What each item
// makes of it is worked out with the codec and the G.711 table alone: ADPCM is
// read in the order and arithmetic the file was made with, Auto reads each
// kind as it is (G.711 into 16-bit samples), and where the item picked is not
// what the file plainly holds, one plain box says what it reads as.
struct ReadingCase {
    // file is a kind known to VoxFileOf, and bits is the sample size expected in the header. The
    // name becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    const char* file;
    int encodingItem;
    int bits;
    const char* readsAs; // the box's, or nullptr for none
};

void PrintTo(const ReadingCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadingThroughWindow : public AppTest, public ::testing::WithParamInterface<ReadingCase> {};

// QByteArray copies the bytes, so the result stays valid after the argument is gone.
Bytes AsBytes(const testutil::Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())};
}

// The speech file of a kind, and the samples that reading it as picked gives.
struct VoxFile {
    // samples takes the encoding item and returns the expected data chunk. The function holds its
    // own copy of the VOX bytes, so it can be called after VoxFileOf has returned.
    testutil::Bytes vox;
    std::function<Bytes(int encodingItem)> samples;
};

// Knows "mulaw", "product" and "low"; any other name gives the same result as "dialogic", so a
// misspelt kind would not be noticed here.
VoxFile VoxFileOf(const std::string& kind) {
    using lamprel::TArithmetic;
    using lamprel::TNibbleOrder;
    const std::vector<double> speech = voice::Voice(2);
    struct Adpcm {
        TArithmetic arithmetic;
        TNibbleOrder order;
    };
    // Reads with the given arithmetic and nibble order. Both matter: the same bytes decoded with
    // the other order or arithmetic give other samples.
    auto decoded = [](const testutil::Bytes& vox, Adpcm as) {
        Bytes samples(2 * qsizetype(vox.size()), '\0');
        std::int32_t stepIndex = 0, predictor = 2048;
        lamprel::DecodeBlock(vox.data(), reinterpret_cast<std::uint8_t*>(samples.data()), stepIndex,
                             predictor, vox.size(), as.arithmetic, as.order);
        return samples;
    };
    const Adpcm dialogic{TArithmetic::Reference, TNibbleOrder::HighFirst};
    if (kind == "mulaw") {
        const testutil::Bytes vox = voice::MuLaw(speech);
        // Item 1 keeps the bytes, item 0 forces them through the ADPCM decoder although they are
        // not ADPCM, and Auto expands each code to a 16-bit sample, which doubles the data.
        return {vox, [=](int item) {
                    if (item == 1) return AsBytes(vox);
                    if (item == 0) return decoded(vox, dialogic);
                    Bytes wide;
                    for (const std::uint8_t code : vox) {
                        // Made unsigned before it is split, then written low byte first as WAVE
                        // files require: a sample of -2 is 0xFFFE and is written as FE FF.
                        const auto sample = std::uint16_t(lamprel::MuLawToLinear(code));
                        wide.append(char(sample & 0xFF)).append(char(sample >> 8));
                    }
                    return wide;
                }};
    }
    const Adpcm made = kind == "product" ? Adpcm{TArithmetic::Product, TNibbleOrder::HighFirst}
                       : kind == "low"   ? Adpcm{TArithmetic::Reference, TNibbleOrder::LowFirst}
                                         : dialogic;
    const testutil::Bytes vox = voice::Adpcm(speech, made.arithmetic, made.order);
    // For the ADPCM kinds, picking ADPCM and picking Auto must give the same samples: both use the
    // order and arithmetic the file was made with, even where that is not the usual one.
    return {vox, [=](int item) { return item == 1 ? AsBytes(vox) : decoded(vox, made); }};
}

TEST_P(ReadingThroughWindow, EachItemReadsTheFileAsDecodeWould) {
    const ReadingCase& c = GetParam();
    const VoxFile file = VoxFileOf(c.file);
    WriteAll(Path("in.vox"), AsBytes(file.vox));
    // Rate item 1 is 8000, which the header check below expects.
    UserPicks(Form1->ComboBox1, 1);
    UserPicks(Form1->ComboBox2, c.encodingItem);

    PickNext(Path("in.vox"));
    Form1->BitBtn1->click();

    const Bytes wave = ReadAll(Path("in.wav"));
    ASSERT_GE(wave.size(), 44);
    EXPECT_EQ(U32At(wave, 24), 8000u);
    // Offset 34 holds the bits per sample; its low byte is enough for 8 and 16.
    EXPECT_EQ(std::uint8_t(wave[34]), c.bits);
    // Compared inside EXPECT_TRUE, so a mismatch reports a plain false and does not print two long
    // byte arrays.
    EXPECT_TRUE(wave.mid(44) == file.samples(c.encodingItem));
    if (!c.readsAs) {
        EXPECT_TRUE(boxes.shown.empty());
        return;
    }
    // The file is converted even when the box appears: the samples were checked above, and the box
    // is advice and not a refusal.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "quendle");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.shown[0].text,
              QStringLiteral("in.vox was converted as %1, as picked, but it reads as %2: "
                             "\"Auto\" reads it so.")
                  .arg(Form1->ComboBox2->currentText(), QString::fromLatin1(c.readsAs)));
}

constexpr const char* kDialogicWords = "Dialogic ADPCM, high nibble first, reference arithmetic";

// Four kinds of file, each with all three items. A box is expected for PCM with each kind, since
// none of them is plain PCM, and for mu-law picked as ADPCM. Auto expects none, and mu-law under
// Auto is the one case with 16-bit output.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadingThroughWindow,
    ::testing::Values(ReadingCase{"DialogicAsAdpcm", "dialogic", 0, 8, nullptr},
                      ReadingCase{"DialogicAsPcm", "dialogic", 1, 8, kDialogicWords},
                      ReadingCase{"DialogicAsAuto", "dialogic", 2, 8, nullptr},
                      ReadingCase{"ProductAsAdpcm", "product", 0, 8, nullptr},
                      ReadingCase{"ProductAsPcm", "product", 1, 8,
                                  "Dialogic ADPCM, high nibble first, product arithmetic"},
                      ReadingCase{"ProductAsAuto", "product", 2, 8, nullptr},
                      ReadingCase{"LowFirstAsAdpcm", "low", 0, 8, nullptr},
                      ReadingCase{"LowFirstAsPcm", "low", 1, 8,
                                  "Dialogic ADPCM, low nibble first, reference arithmetic"},
                      ReadingCase{"LowFirstAsAuto", "low", 2, 8, nullptr},
                      ReadingCase{"MuLawAsAdpcm", "mulaw", 0, 8, "G.711 mu-law"},
                      ReadingCase{"MuLawAsPcm", "mulaw", 1, 8, "G.711 mu-law"},
                      ReadingCase{"MuLawAsAuto", "mulaw", 2, 16, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(AppTest, AutoRefusesAWaveFileAsVoxInput) {
    // The file holds a WAVE header under a .vox name, so the refusal has to come from the content
    // and not from the extension.
    WriteAll(Path("greeting.vox"), WaveFile(SomeVoxBytes(2000)));
    UserPicks(Form1->ComboBox2, 2);
    EXPECT_EQ(Form1->Lamprel1->VoxType, VT_EURISTIC);
    PickNext(Path("greeting.vox"));
    Form1->BitBtn1->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.shown[0].text, "Input file is not a dialogic kind VOX");
    // The refusal must leave no greeting.wav behind, not even an empty one.
    EXPECT_EQ(FileNames(dir), QStringList({"greeting.vox"}));
}

TEST_F(AppTest, CancelledDialogChangesNothing) {
    // A successful conversion first, so that there is an output to damage and a remembered file
    // name to lose when the dialog is cancelled.
    WriteAll(Path("old.vox"), SomeVoxBytes(10));
    PickNext(Path("old.vox"));
    Form1->BitBtn1->click();
    const QStringList before = FileNames(dir);
    const Bytes wave = ReadAll(Path("old.wav"));

    for (QPushButton* button : {Form1->BitBtn1, Form1->BitBtn2}) {
        SCOPED_TRACE(button->text().toStdString());
        CancelNext();
        button->click();
        EXPECT_EQ(FileNames(dir), before);
        EXPECT_EQ(ReadAll(Path("old.wav")), wave);
        EXPECT_EQ(Form1->OpenDialog1->FileName, Path("old.vox"));
    }
    EXPECT_TRUE(boxes.shown.empty());
    // Both cancels were used up, which proves that each button did open the dialog.
    EXPECT_TRUE(picker.answers.empty());
}

// Entry 0 is wave and entry 1 is vox. The three requests must ask for 1, 0 and 1, following the
// button pressed, while the file name offered is the one accepted last, even when the other button
// accepted it.
TEST_F(AppTest, EachButtonPreselectsItsEntryAndThePathCarriesOver) {
    WriteAll(Path("a.vox"), SomeVoxBytes(8));
    WriteAll(Path("b.wav"), WaveFile(SomeVoxBytes(8)));

    PickNext(Path("a.vox"), 0); // the user switches to "wave *.wav" before accepting
    Form1->BitBtn1->click();
    PickNext(Path("b.wav"), 1);
    Form1->BitBtn2->click();
    CancelNext();
    Form1->BitBtn1->click();

    ASSERT_EQ(picker.requests.size(), 3u);
    for (const TOpenFileRequest& request : picker.requests) {
        EXPECT_EQ(request.filterNames, QStringList({"wave *.wav", "vox *.vox"}));
        EXPECT_EQ(request.filterPatterns, QStringList({"*.wav", "*.vox"}));
    }
    EXPECT_EQ(picker.requests[0].filterIndex, 1);
    EXPECT_EQ(picker.requests[0].fileName, "");
    EXPECT_EQ(picker.requests[1].filterIndex, 0);
    EXPECT_EQ(picker.requests[1].fileName, Path("a.vox"));
    EXPECT_EQ(picker.requests[2].filterIndex, 1);
    EXPECT_EQ(picker.requests[2].fileName, Path("b.wav"));
}

TEST_F(AppTest, MissingInputShowsErrorBoxAndTheWindowCarriesOn) {
    PickNext(Path("gone.vox"));
    Form1->BitBtn1->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "quendle");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].text, "File not found.");
    EXPECT_TRUE(FileNames(dir).isEmpty());
    // The name is remembered although the conversion failed, so the next dialog starts from it.
    EXPECT_EQ(Form1->OpenDialog1->FileName, Path("gone.vox"));

    WriteAll(Path("here.vox"), SomeVoxBytes(100));
    PickNext(Path("here.vox"));
    Form1->BitBtn1->click();
    // Still the one box from the missing file: the second conversion was silent. Its 100 bytes
    // give 200 samples after the 44-byte header.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(ReadAll(Path("here.wav")).size(), 44 + 200);
}

// The output takes the input's name with .wav, which here is the input itself. Opening it for
// writing would destroy the data still to be read, so the conversion has to fail before anything
// is written.
TEST_F(AppTest, VoxToWavOnAWavFileLeavesItUnchanged) {
    const Bytes wave = WaveFile(SomeVoxBytes(64));
    WriteAll(Path("greeting.wav"), wave);
    PickNext(Path("greeting.wav"));
    Form1->BitBtn1->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].text, "I/O error 32.");
    EXPECT_EQ(ReadAll(Path("greeting.wav")), wave);
    EXPECT_EQ(FileNames(dir), QStringList({"greeting.wav"}));
}

TEST_F(AppTest, WavToVoxWritesAdpcmBesideTheInput) {
    // An odd number of samples, so the handling of the last one is covered too: the expected file
    // has 2000 bytes.
    const Bytes samples = SomeVoxBytes(4001);
    WriteAll(Path("greeting.wav"), WaveFile(samples));
    UserPicks(Form1->ComboBox2, 1); // VoxType plays no part in this direction
    PickNext(Path("greeting.wav"));
    Form1->BitBtn2->click();

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(ReadAll(Path("greeting.vox")), AdpcmOf(samples));
}

// An 8-bit mono WAVE file at a rate.
Bytes WaveFileAt(const Bytes& samples, std::uint32_t rate) {
    // The samples stay the same and only the header changes, so a file at another rate plays the
    // same data faster or slower. Both rate fields are set because a sample is one byte.
    Bytes wave = WaveFile(samples);
    for (int offset : {24, 28})
        for (int i = 0; i < 4; ++i)
            wave[offset + i] = char(rate >> (8 * i) & 0xFF);
    return wave;
}

// VOX equipment plays 6000 or 8000 Hz: a file at another rate is resampled to
// the rate picked where it is one of those, else to 8000 Hz, as encode
// --rate resamples it; a file at either is encoded as it stands.
TEST_F(AppTest, WavToVoxResamplesToATelephoneRate) {
    struct Row {
        std::uint32_t fileRate;
        int rateItem;
        std::uint32_t voxRate; // 0: as it stands
    };
    // The rate picked matters only when the file needs resampling. An 8000 Hz file is left alone
    // though 6000 is picked; 44100 with 6000 picked goes to 6000; 11025 with 22050 picked goes to
    // 8000, because 22050 is not one of the two telephone rates.
    const Row rows[] = {{8000, 0, 0},     {6000, 1, 0},     {44100, 0, 6000},
                        {22050, 1, 8000}, {11025, 3, 8000}, {16000, 4, 8000}};
    const Bytes samples = AsBytes(voice::Pcm(voice::Voice(0.5)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileRate);
        const Bytes wave = WaveFileAt(samples, row.fileRate);
        // The same names are used in each round, so the VOX file of one row is replaced by the
        // next.
        WriteAll(Path("in.wav"), wave);
        UserPicks(Form1->ComboBox1, row.rateItem);
        PickNext(Path("in.wav"));
        Form1->BitBtn2->click();
        const Bytes vox = ReadAll(Path("in.vox"));
        if (row.voxRate == 0) {
            EXPECT_TRUE(vox == AdpcmOf(samples));
            continue;
        }
        lamprel::TRateFilter resampler(row.voxRate, {});
        // The source reads from wave's own memory, so wave must stay unchanged until EncodeWave
        // has returned.
        platform::TMemorySource source(
            {reinterpret_cast<const std::uint8_t*>(wave.constData()), std::size_t(wave.size())});
        platform::TMemorySink sink;
        TConversionBuffers buffers;
        ASSERT_TRUE(lamprel::EncodeWave(source, sink, {{}, &resampler}, buffers).Ok());
        EXPECT_TRUE(vox == AsBytes(sink.TakeBytes()));
        // A check that does not depend on the resampler used above: half a byte a sample, scaled
        // by the ratio of the rates. For 4000 samples from 22050 to 8000 Hz that is 2000 * 8000 /
        // 22050, about 726 bytes; the filter's edges may add or lose up to 2.
        const double expectedBytes = double(samples.size()) / 2 * row.voxRate / row.fileRate;
        EXPECT_NEAR(double(vox.size()), expectedBytes, 2);
    }
    EXPECT_TRUE(boxes.shown.empty());
}

// The counterpart of the .wav case above: encoding names its output .vox, which is again the
// input, so the file has to survive unchanged.
TEST_F(AppTest, WavToVoxOnAWaveFileNamedVoxLeavesItUnchanged) {
    const Bytes wave = WaveFile(SomeVoxBytes(64));
    WriteAll(Path("greeting.vox"), wave);
    PickNext(Path("greeting.vox"));
    Form1->BitBtn2->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "quendle");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].text, "I/O error 32.");
    EXPECT_EQ(ReadAll(Path("greeting.vox")), wave);
    EXPECT_EQ(FileNames(dir), QStringList({"greeting.vox"}));
}

// A problem the component recognises comes as a plain box, its text as it is.
TEST_F(AppTest, ComponentMessagesArePlainBoxes) {
    WriteAll(Path("notes.wav"), "just some text, no RIFF here");
    PickNext(Path("notes.wav"));
    Form1->BitBtn2->click();

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "quendle");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.shown[0].text, "This is not a WAVE file.");
    // The format is checked before an output is created, so no notes.vox appears.
    EXPECT_EQ(FileNames(dir), QStringList({"notes.wav"}));
}

// --- files dropped on the main window ------------------------------------------

// A RIFF WAVE file that EncodeFile refuses with a message: no "fmt " chunk.
Bytes WaveWithoutFormat() {
    // The RIFF size of 12 covers "WAVE", "data" and the data chunk's own size field, which is 0.
    // The sizes are consistent, so the absent format chunk is the one thing to complain about.
    return Bytes("RIFF") + Bytes::fromHex("0c000000") + "WAVE" + "data" +
           Bytes::fromHex("00000000");
}

QList<QUrl> LocalUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    return urls;
}

// A file manager's drag: it offers a copy or a move and proposes a move.
constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::MoveAction;

// Drags data over the main window; true when the window would take it.
bool DragEnters(const QMimeData& data) {
    // The point is inside the 280 by 142 window. Shift is held, as for a move, so the tests can
    // tell whether the window turns the proposed move into a copy.
    QDragEnterEvent enter(QPoint(140, 70), kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(Form1, &enter);
    return enter.isAccepted();
}

// Drags files onto the main window and drops them there; returns once the
// window has handled them.
void Drop(const QStringList& paths) {
    QMimeData data;
    data.setUrls(LocalUrls(paths));
    // A real drag can be dropped only after the window has accepted it on entering, so the helper
    // keeps that order. As in WriteAll, a failed ASSERT leaves this helper and not the test.
    ASSERT_TRUE(DragEnters(data));
    QDropEvent drop(QPointF(140, 70), kOffered, &data, Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(Form1, &drop);
    ASSERT_TRUE(drop.isAccepted());
    // Taken as a copy, so that the file manager keeps its files.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // Runs work that the drop left in the event queue, so the caller can look at files and boxes
    // as soon as this returns.
    QCoreApplication::processEvents();
}

void ExpectSameBoxes(const std::vector<TMessageBoxRequest>& shown,
                     const std::vector<TMessageBoxRequest>& expected) {
    // Fatal, because the loop indexes both lists by the length of the first.
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].caption, expected[i].caption);
        EXPECT_EQ(shown[i].icon, expected[i].icon);
        EXPECT_EQ(shown[i].text, expected[i].text);
    }
}

TEST_F(AppTest, DroppedVoxFilesAreDecodedWithTheListsRateAndEncoding) {
    // One choice in the two lists and what it must give; the same two files are dropped again for
    // each row.
    struct Row {
        int rateItem;
        int encodingItem;
        std::uint32_t rate;
        int dataBytes; // of 100 VOX bytes: ADPCM gives two samples a byte
    };
    // The sizes go from 144 to 244 and back to 144 bytes, header included. The last round
    // therefore also shows that a shorter output replaces a longer one entirely, with no old bytes
    // left at its end.
    const Row rows[] = {{2, 1, 11025, 100}, {0, 0, 6000, 200}, {4, 1, 44100, 100}};
    const Bytes vox = SomeVoxBytes(100);
    WriteAll(Path("prompt.vox"), vox);
    WriteAll(Path("second.VOX"), vox);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        UserPicks(Form1->ComboBox1, row.rateItem);
        UserPicks(Form1->ComboBox2, row.encodingItem);
        Drop({Path("prompt.vox"), Path("second.VOX")});

        EXPECT_TRUE(boxes.shown.empty());
        for (const char* name : {"prompt.wav", "second.wav"}) {
            const Bytes wave = ReadAll(Path(name));
            ASSERT_EQ(wave.size(), 44 + row.dataBytes) << name;
            EXPECT_EQ(U32At(wave, 24), row.rate);
            // Only PCM can be compared with the input directly; for ADPCM the doubled size checked
            // above stands for the decoding.
            if (row.encodingItem == 1) {
                EXPECT_EQ(wave.mid(44), vox);
            }
        }
    }
    EXPECT_EQ(FileNames(dir),
              QStringList({"prompt.vox", "prompt.wav", "second.VOX", "second.wav"}));
}

TEST_F(AppTest, DroppedWaveFileIsEncodedWhateverItsName) {
    const Bytes samples = SomeVoxBytes(4001);
    // The .snd name says nothing about the kind, so the WAVE header inside has to choose the
    // direction; the output still takes the input's name with .vox.
    WriteAll(Path("greeting.snd"), WaveFile(samples));
    UserPicks(Form1->ComboBox2, 1); // VoxType plays no part in this direction
    Drop({Path("greeting.snd")});

    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(ReadAll(Path("greeting.vox")), AdpcmOf(samples));
}

// One file that cannot be converted. wave names the button whose direction the content calls for,
// which is also the direction a drop must choose by itself.
struct SingleFailure {
    const char* name;
    const char* file;
    Bytes content;
    const char* folderInTheWay; // an output name taken by a folder, or nullptr
    bool wave;                  // converted by ".Wav to .Vox"
};

void PrintTo(const SingleFailure& c, std::ostream* os) {
    *os << c.name;
}

class DropOneFailing : public AppTest, public ::testing::WithParamInterface<SingleFailure> {};

// The box of a single dropped file is the box that its button shows.
TEST_P(DropOneFailing, ShowsTheBoxItsButtonShows) {
    const SingleFailure& c = GetParam();
    WriteAll(Path(c.file), c.content);
    if (c.folderInTheWay) {
        ASSERT_TRUE(QDir(dir.path()).mkdir(c.folderInTheWay));
    }
    // Taken after the input exists. A folder in the way is not in this list, since FileNames
    // returns files only.
    const QStringList before = FileNames(dir);

    PickNext(Path(c.file));
    (c.wave ? Form1->BitBtn2 : Form1->BitBtn1)->click();
    // The button's own box is the expected result, so this test needs no message texts. The record
    // is then cleared to hold just the drop's boxes.
    const std::vector<TMessageBoxRequest> buttonBoxes = boxes.shown;
    ASSERT_EQ(buttonBoxes.size(), 1u);
    boxes.shown.clear();

    Drop({Path(c.file)});
    ExpectSameBoxes(boxes.shown, buttonBoxes);
    // Checked after both attempts, so a partial output left by either of them would show here.
    EXPECT_EQ(FileNames(dir), before);
    EXPECT_EQ(ReadAll(Path(c.file)), c.content);
}

// In the first two cases the output name is the input itself, because each file carries the
// extension of the other kind. The third has a WAVE header but no format, and in the last a folder
// already holds the output's name.
INSTANTIATE_TEST_SUITE_P(
    Files, DropOneFailing,
    ::testing::Values(
        SingleFailure{"WaveNamedVox", "greeting.vox", WaveFile(SomeVoxBytes(64)), nullptr, true},
        SingleFailure{"VoxNamedWav", "prompt.wav", SomeVoxBytes(64), nullptr, false},
        SingleFailure{"WaveWithoutFormat", "broken.wav", WaveWithoutFormat(), nullptr, true},
        SingleFailure{"OutputNameIsAFolder", "prompt.vox", SomeVoxBytes(64), "prompt.wav", false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(AppTest, DroppedFilesThatFailShareOneBox) {
    // Good and bad files alternate, so the test also shows that a failure does not stop the files
    // after it: d.wav comes after two failures and is still converted.
    WriteAll(Path("a.vox"), SomeVoxBytes(10));
    WriteAll(Path("b.vox"), WaveFile(SomeVoxBytes(10)));
    WriteAll(Path("c.wav"), WaveWithoutFormat());
    WriteAll(Path("d.wav"), WaveFile(SomeVoxBytes(10)));
    Drop({Path("a.vox"), Path("b.vox"), Path("c.wav"), Path("d.wav")});

    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "quendle");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("2 of 4 files were not converted:\n\n"
                                                  "%1: I/O error 32.\n"
                                                  "%2: WAVE has not fmt chunk")
                                       .arg(Path("b.vox"), Path("c.wav")));
    // Ten VOX bytes give 20 samples, and ten samples give 5 VOX bytes.
    EXPECT_EQ(ReadAll(Path("a.wav")).size(), 44 + 20);
    EXPECT_EQ(ReadAll(Path("d.vox")).size(), 5);
}

// Several dropped files that read as another kind than the one picked share
// one plain box, after the box of those that failed.
TEST_F(AppTest, DroppedFilesOfAnotherKindShareOnePlainBox) {
    WriteAll(Path("a.vox"), AsBytes(VoxFileOf("mulaw").vox));
    // Random bytes read as no known kind, so b.vox is converted as PCM without being listed. That
    // is why the second box counts 2 files although three were converted.
    WriteAll(Path("b.vox"), SomeVoxBytes(3000));
    WriteAll(Path("c.vox"), AsBytes(VoxFileOf("product").vox));
    WriteAll(Path("d.wav"), WaveWithoutFormat());
    UserPicks(Form1->ComboBox2, 1);
    Drop({Path("a.vox"), Path("b.vox"), Path("c.vox"), Path("d.wav")});

    // Failures come first and the advice second. The failed file counts towards the 4 dropped but
    // has no line in the advice.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("1 of 4 files were not converted:\n\n"
                                                  "%1: WAVE has not fmt chunk")
                                       .arg(Path("d.wav")));
    EXPECT_EQ(boxes.shown[1].caption, "quendle");
    EXPECT_EQ(boxes.shown[1].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.shown[1].text,
              QStringLiteral("2 of the files were converted as PCM, as picked, but read as "
                             "another kind: \"Auto\" reads them so.\n\n"
                             "%1: G.711 mu-law\n"
                             "%2: Dialogic ADPCM, high nibble first, product arithmetic")
                  .arg(Path("a.vox"), Path("c.vox")));
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        EXPECT_TRUE(QFileInfo::exists(Path(name))) << name;
}

TEST_F(AppTest, OnlyLocalFilesCanBeDragged) {
    WriteAll(Path("a.vox"), SomeVoxBytes(10));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    // What a drag carries and whether the window should take it. The text row holds a valid path
    // but no URL, which must not be enough.
    struct Row {
        const char* name;
        QList<QUrl> urls;
        QString text;
        bool accepted;
    };
    const Row rows[] = {
        {"file", LocalUrls({Path("a.vox")}), {}, true},
        {"file not there (any more)", LocalUrls({Path("gone.vox")}), {}, true},
        {"folder", LocalUrls({Path("folder")}), {}, false},
        {"file and folder", LocalUrls({Path("a.vox"), Path("folder")}), {}, false},
        {"web address", {QUrl("https://example.org/a.vox")}, {}, false},
        {"text", {}, Path("a.vox"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        // Only the format that the row names is put in, so a refused row cannot be refused because
        // of an empty entry of the other format.
        if (!row.urls.isEmpty()) data.setUrls(row.urls);
        if (!row.text.isEmpty()) data.setText(row.text);
        EXPECT_EQ(DragEnters(data), row.accepted);
        // The drop is sent even after a refused drag, so the drop handler has to refuse by itself
        // and not rely on the drag having been checked. One folder among the files refuses the
        // whole drop.
        QDropEvent drop(QPointF(140, 70), kOffered, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Form1, &drop);
        EXPECT_EQ(drop.isAccepted(), row.accepted);
    }
    QCoreApplication::processEvents();
    // Only the accepted drops were converted: a.vox, and gone.vox reported.
    EXPECT_EQ(FileNames(dir), QStringList({"a.vox", "a.wav"}));
    // One box, from the row with the vanished file. That drag is accepted because the window tests
    // for folders and not for existence; the conversion then reports the file.
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, "File not found.");
}

TEST_F(AppTest, CursorShowsBusyWhileDroppedFilesAreConverted) {
    WriteAll(Path("broken.wav"), WaveWithoutFormat());
    std::vector<std::optional<Qt::CursorShape>> cursors;
    {
        // Messages reach this sink while the conversion runs, not a box.
        const platform::ScopedMessageSink sink([&](std::string_view) {
            // overrideCursor() is null when no override is set, which is recorded as an empty
            // value and would fail the comparison below.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            cursors.push_back(cursor ? std::optional(cursor->shape()) : std::nullopt);
        });
        // The same file twice gives two messages, so the cursor is seen to stay busy across the
        // files and not just for the first.
        Drop({Path("broken.wav"), Path("broken.wav")});
    }
    EXPECT_THAT(cursors, ::testing::ElementsAre(Qt::WaitCursor, Qt::WaitCursor));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // By now the sink is gone, so this failure goes the ordinary way and ends in a box. The single
    // box counted below also shows that the two messages before it did not become boxes.
    Drop({Path("broken.wav")});
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// A drop converts and reports; the lists, the dialog's memory, the focus and
// the windows stay as they were.
TEST_F(AppTest, DropChangesNothingElseAboutTheWindow) {
    WriteAll(Path("a.vox"), SomeVoxBytes(10));
    WriteAll(Path("b.wav"), WaveFile(SomeVoxBytes(10)));
    // An encode through the dialog and then picks away from the defaults, so that a drop which
    // reset anything to its starting value would be noticed.
    PickNext(Path("b.wav"));
    Form1->BitBtn2->click();
    UserPicks(Form1->ComboBox1, 3);
    UserPicks(Form1->ComboBox2, 1);
    Form1->BitBtn3->setFocus();
    const QRect geometry = Form1->geometry();

    Drop({Path("a.vox"), Path("b.wav")});

    EXPECT_EQ(Form1->ComboBox1->currentText(), "22050");
    EXPECT_EQ(Form1->ComboBox2->currentText(), "PCM");
    EXPECT_EQ(Form1->Lamprel1->VoxType, VT_PCM);
    EXPECT_EQ(Form1->OpenDialog1->FileName, Path("b.wav"));
    // FilterIndex counts from 1, unlike the picker's filterIndex, so this is the wave entry left
    // by the earlier button.
    EXPECT_EQ(Form1->OpenDialog1->FilterIndex, 1);
    // Still the one request from the button: the drop opened no dialog.
    EXPECT_EQ(picker.requests.size(), 1u);
    EXPECT_EQ(Form1->focusWidget(), Form1->BitBtn3);
    EXPECT_EQ(Form1->geometry(), geometry);
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_THAT(TabOrder(Form1->BitBtn1),
                ::testing::ElementsAre(Form1->BitBtn1, Form1->BitBtn2, Form1->BitBtn3,
                                       Form1->ComboBox1, Form1->ComboBox2));
}

// --- the About window ----------------------------------------------------------

TEST_F(AppTest, ReadMeShowsAboutWindowAtItsPlaceScrolledToTheTop) {
    Form1->BitBtn3->click();
    ASSERT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->windowTitle(), "About this program");
    EXPECT_EQ(Form2->pos(), QPoint(280, 139));
    EXPECT_EQ(Form2->size(), QSize(566, 352));
    // The text is longer than the window, so both the scroll bar and the cursor are checked to be
    // at the beginning.
    EXPECT_EQ(Form2->Memo1->verticalScrollBar()->value(), 0);
    EXPECT_EQ(Form2->Memo1->textCursor().position(), 0);
    EXPECT_FALSE(Form2->Memo1->isReadOnly());
    EXPECT_EQ(Form2->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form2->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_TRUE(Form1->isVisible());
    // The About window is not modal: the main window stays usable beside it.
    EXPECT_TRUE(Form1->BitBtn1->isEnabled());
}

TEST_F(AppTest, AboutTextHasItsFixedLines) {
    const QStringList lines = Form2->Memo1->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 36); // 35 lines, each ending in a line break
    EXPECT_EQ(lines.last(), "");
    const std::pair<int, const char*> fixed[] = {
        {4, "what is .vox?"},
        {6, "Vox is a ADPCM format.. which means a lossy compression format that does a very "
            "good job "},
        {7, "on voice data. Its used by dialogic telephony cards.. but (since the source code "
            "is provided "},
        {8, "here) i guess you could use it anywhere if you needed compressed data.. it "
            "compresses plain "},
        {9, "2:1 but its very fast in coding/decoding. "},
        {21, "Our home page is :"},
        {25, "Please visit us! "},
        {26, "other programs available for download!"},
        {28, "NOTES: "},
        {30, "1) to convert into vox format use 8 bit mono .wav files"},
        {32, "let me know if you have any problem!"},
    };
    // Line numbers count from 1 and the list from 0. The three groups together name each of the 35
    // lines once: fixed text, blank, and lines that must merely hold something. Trailing spaces in
    // the fixed texts are part of the comparison.
    for (auto [number, text] : fixed)
        EXPECT_EQ(lines[number - 1], text) << "line " << number;
    for (int number : {3, 5, 10, 14, 17, 20, 22, 24, 27, 29, 31, 33})
        EXPECT_EQ(lines[number - 1], "") << "line " << number;
    for (int number : {1, 2, 11, 12, 13, 15, 16, 18, 19, 23, 34, 35})
        EXPECT_FALSE(lines[number - 1].isEmpty()) << "line " << number;
    EXPECT_TRUE(lines[22].contains("example.org"));
    EXPECT_TRUE(lines[34].contains("@example.org"));
    EXPECT_TRUE(lines[14].contains("TLamprel"));
}

TEST_F(AppTest, CloseHidesAboutAndReadMeBringsBackTheSameWindow) {
    Form1->BitBtn3->click();
    // A QPointer becomes null when its object is destroyed, so the comparison further down fails
    // if the window was deleted and made anew, even at the same address.
    const QPointer<TForm2> about = Form2;
    // Text, scroll position and place are all changed from their starting values, so a window that
    // was reset on showing would differ in at least one.
    Form2->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(Form2->Memo1, "typed by the user");
    Form2->Memo1->verticalScrollBar()->setValue(7);
    Form2->move(300, 150);
    const QString text = Form2->Memo1->toPlainText();
    const QPoint place = Form2->pos();

    Form2->BitBtn1->click();
    EXPECT_FALSE(Form2->isVisible());
    // The second click finds the window already visible and must neither add a window nor reset
    // it.
    Form1->BitBtn3->click();
    Form1->BitBtn3->click();

    EXPECT_EQ(Form2, about.data());
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_TRUE(text.endsWith("typed by the user"));
    EXPECT_EQ(Form2->Memo1->toPlainText(), text);
    EXPECT_EQ(Form2->Memo1->verticalScrollBar()->value(), 7);
    EXPECT_EQ(Form2->pos(), place);
    int aboutWindows = 0;
    // Counts the About windows among all top-level windows, which would reveal a second one that
    // Form2 does not point to.
    for (QWidget* window : QApplication::topLevelWidgets())
        aboutWindows += qobject_cast<TForm2*>(window) != nullptr;
    EXPECT_EQ(aboutWindows, 1);
}

TEST_F(AppTest, ClosingAboutOnlyHidesIt) {
    Form1->BitBtn3->click();
    // Closes as the title bar does, not by the window's own button. Form2 must still point to a
    // living window afterwards, as it is used again below.
    EXPECT_TRUE(Form2->close());
    QApplication::processEvents();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isVisible());
    Form1->BitBtn3->click();
    EXPECT_TRUE(Form2->isVisible());
}

TEST_F(AppTest, ResizingAboutKeepsCloseAtTheBottomRight) {
    Form1->BitBtn3->click();
    for (const QSize size : {QSize(566, 352), QSize(700, 500), QSize(300, 200)}) {
        SCOPED_TRACE(size.width());
        Form2->resize(size);
        // Applies the layout now; otherwise it would wait for a queued event and the geometry
        // would still be the old one.
        Form2->layout()->activate();
        // The bottom panel keeps its height of 41 and the text takes the rest. At 566 by 352 the
        // panel starts at y 311, and the inner panel at x 479, which is 566 less its width of 86
        // and one pixel at the right.
        EXPECT_EQ(Form2->Panel1->geometry(), QRect(0, size.height() - 41, size.width(), 41));
        EXPECT_EQ(Form2->Panel2->geometry(), QRect(size.width() - 1 - 86, 1, 86, 39));
        EXPECT_EQ(Form2->BitBtn1->geometry(), QRect(8, 8, 75, 25));
        EXPECT_EQ(Form2->Memo1->geometry(), QRect(0, 0, size.width(), size.height() - 41));
    }
    EXPECT_EQ(Form2->BitBtn1->text(), "Close..");
    EXPECT_THAT(TabOrder(Form2->BitBtn1), ::testing::ElementsAre(Form2->BitBtn1, Form2->Memo1));
}

TEST_F(AppTest, ClosingMainWindowEndsTheProgramWithExitCodeZero) {
    Form1->hide();
    // A timer of 0 fires once Run() has started its event loop. The About window is opened first,
    // so the test also shows that it does not keep the program running after the main window
    // closes.
    QTimer::singleShot(0, [] {
        Form1->BitBtn3->click();
        Form1->close();
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    // A guard against hanging: if the loop has not ended after 10 seconds it is left with code 3,
    // which fails the comparison with 0.
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    stuck.start(10000);

    EXPECT_EQ(Application->Run(), 0);
    stuck.stop();
    EXPECT_FALSE(Form1->isVisible());
}

// --- the top-level error handler --------------------------------------------------

struct EscapingError {
    // raise throws the error, and text is the exact message that the box must show for it.
    const char* name;
    std::function<void()> raise;
    const char* text;
};

// The last entry shows that a full stop is added to an exception's text even when it already ends
// in one.
const EscapingError kEscapingErrors[] = {
    {"FileNotFound", [] { platform::RaiseInOutError(2); }, "File not found."},
    {"Sharing", [] { platform::RaiseInOutError(32); }, "I/O error 32."},
    {"OutOfMemory", [] { throw std::bad_alloc(); }, "Out of memory."},
    {"EndsInStop", [] { throw std::runtime_error("Disk on fire."); }, "Disk on fire.."},
};

void PrintTo(const EscapingError& e, std::ostream* os) {
    *os << e.name;
}

class ErrorHandler : public AppTest, public ::testing::WithParamInterface<EscapingError> {};

// Throws from a handler connected with OnEvent, the way the program's own buttons are wired.
class TThrowingForm : public QWidget {
  public:
    std::function<void()> body;
    void Click(QObject*) { body(); }
};

// Throws from event delivery itself, with no connected handler in between. Only the User event
// runs body; other events, such as those Qt sends by itself, go to the base class.
class TThrowingObject : public QObject {
  public:
    std::function<void()> body;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::User) body();
        return QObject::event(event);
    }
};

// The same error takes both routes, and each must end in one box with the same text. Neither
// exception may reach this function, or the test would end at that line.
TEST_P(ErrorHandler, ErrorEscapingAHandlerIsShownAndTheProgramCarriesOn) {
    TThrowingForm form;
    form.body = GetParam().raise;
    QPushButton button(&form);
    platform::qt::OnEvent(&button, &QPushButton::clicked, &form, &TThrowingForm::Click);
    button.click();

    TThrowingObject object;
    object.body = GetParam().raise;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);

    ASSERT_EQ(boxes.shown.size(), 2u);
    for (const TMessageBoxRequest& box : boxes.shown) {
        EXPECT_EQ(box.caption, "quendle");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_EQ(box.text, GetParam().text);
    }
    // An ordinary conversion afterwards shows that the program still works: 4 bytes give 8
    // samples.
    WriteAll(Path("after.vox"), SomeVoxBytes(4));
    PickNext(Path("after.vox"));
    Form1->BitBtn1->click();
    EXPECT_EQ(ReadAll(Path("after.wav")).size(), 44 + 8);
}

INSTANTIATE_TEST_SUITE_P(Errors, ErrorHandler, ::testing::ValuesIn(kEscapingErrors),
                         [](const auto& param) { return std::string(param.param.name); });

// --- the real boxes and the real dialog ----------------------------------------------

// Runs check() on the modal window that the next call opens, from the event loop.
template <class TWindow> void OnNextModal(std::function<void(TWindow*)> check) {
    // Call this before the call that opens the window, because that call does not return until the
    // window closes. The timer then fires inside the window's own event loop. check is copied into
    // the timer, as this function has returned by then.
    QTimer::singleShot(0, [check] {
        auto* window = qobject_cast<TWindow*>(QApplication::activeModalWidget());
        if (!window) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        check(window);
        // An ASSERT that fails in check leaves only check, so the window may still be open.
        // Rejecting it lets the blocked call return and the test end.
        if (window->isVisible()) {
            ADD_FAILURE() << "the window is still open";
            window->reject();
        }
    });
}

class RealMessageBox : public ::testing::TestWithParam<Qt::Key> {};

TEST_P(RealMessageBox, PlainBoxHasOneOkButtonThatTheKeyPresses) {
    // Set at the end of the callback, so it stays false if the callback did not run or an ASSERT
    // cut it short.
    bool checked = false;
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "quendle");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box->text(), "This is not a WAVE file.");
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        ASSERT_EQ(box->buttons().size(), 1);
        // Qt may mark a shortcut letter with an ampersand in the button's text, which is not part
        // of what the user reads.
        EXPECT_EQ(box->buttons()[0]->text().remove(u'&'), "OK");
        QTest::keyClick(box, GetParam());
        checked = true;
    });
    // Blocks until the key press in the callback has closed the box; checked is read after that.
    platform::qt::DefaultMessageBoxPresenter().Present(
        {"quendle", QMessageBox::NoIcon, "This is not a WAVE file."});
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(Keys, RealMessageBox,
                         ::testing::Values(Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape));

TEST(RealErrorBox, ShowsStopIconAndCaption) {
    bool checked = false;
    OnNextModal<QMessageBox>([&](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "quendle");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        EXPECT_EQ(box->text(), "File not found.");
        QTest::keyClick(box, Qt::Key_Escape);
        checked = true;
    });
    // Passes the error in directly, without throwing it. The default presenter is in place here,
    // so the path from the error to a visible box is covered.
    Application->ShowException(std::make_exception_ptr(platform::EInOutError(2)));
    EXPECT_TRUE(checked);
}

// filterIndex counts from 0, as the entries in Qt's list do; the dialog component's own
// FilterIndex is one higher.
struct DialogCase {
    const char* name;
    int filterIndex;
    bool accept;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
    *os << c.name;
}

class RealFileDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(RealFileDialog, ShowsEntriesPrefillsAndAcceptsNamesOfMissingFiles) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file has to exist, so that the dialog has something to pre-select and the typed name
    // something to replace.
    const QString old = dir.filePath("old.vox");
    WriteAll(old, "x");
    platform::qt::TOpenDialog dialog;
    // Pairs of label and pattern separated by bars: four parts make the two entries expected
    // below.
    dialog.Filter = "wave *.wav|*.wav|vox *.vox|*.vox";
    dialog.FilterIndex = GetParam().filterIndex + 1;
    dialog.FileName = old;

    OnNextModal<QFileDialog>([&](QFileDialog* window) {
        // These are the object names that Qt's own file dialog gives its widgets. A native dialog
        // has none of them, and the test would then fail here.
        auto* entries = window->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(entries, nullptr);
        ASSERT_EQ(entries->count(), 2);
        EXPECT_EQ(entries->itemText(0), "wave *.wav");
        EXPECT_EQ(entries->itemText(1), "vox *.vox");
        EXPECT_EQ(entries->currentIndex(), GetParam().filterIndex);
        auto* name = window->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), "old.vox");
        // Canonical paths, because the temporary folder may be reached through a symbolic link and
        // the two spellings would differ.
        EXPECT_EQ(QDir(window->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        // Typing into the focused name field is what drops the pre-selected file.
        window->activateWindow();
        // A window must be active for its name field to get the focus, so the test waits for it
        // before typing.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        name->setFocus();
        name->selectAll();
        QTest::keyClicks(name, "missing.vox");
        // The dialog's own accept() is what its Open button runs.
        QDialog* asDialog = window;
        // QFileDialog makes accept() protected, so it is called through the base class; the call
        // is virtual and still runs the file dialog's own version.
        if (GetParam().accept)
            asDialog->accept();
        else
            asDialog->reject();
    });

    // Accepting returns the typed name although no such file exists: reporting that is left to the
    // conversion. Cancelling must keep the old name even though another was typed.
    EXPECT_EQ(dialog.Execute(), GetParam().accept);
    EXPECT_EQ(QFileInfo(dialog.FileName).fileName(), GetParam().accept ? "missing.vox" : "old.vox");
    EXPECT_EQ(dialog.FilterIndex, GetParam().filterIndex + 1);
}

INSTANTIATE_TEST_SUITE_P(Uses, RealFileDialog,
                         ::testing::Values(DialogCase{"VoxAccepted", 1, true},
                                           DialogCase{"WaveAccepted", 0, true},
                                           DialogCase{"Cancelled", 1, false}),
                         [](const auto& param) { return std::string(param.param.name); });

} // namespace

// --- notification windows ----------------------------------------------------

TEST(AppLoop, NotificationsPostedFromAnotherThreadAreHandledByQtsLoop) {
    // Filled by the window's callback. It has no lock, since the messages are meant to be handled
    // in this thread's event loop and not in the thread that posts them.
    std::vector<platform::UINT> seen;
    const platform::HWND window =
        platform::AllocateHWnd([&](platform::TMessage& message) { seen.push_back(message.Msg); });
    std::thread device([&] {
        platform::PostMessage(window, platform::MM_WOM_OPEN, 0, 0);
        platform::PostMessage(window, platform::MM_WOM_DONE, 0, 0);
    });
    // The thread ends before the loop runs, so both messages must have been kept until then, and
    // in the order they were posted.
    device.join();
    // Runs the event loop until both have arrived, or gives up after 10 seconds so that a lost
    // message fails the test and does not hang it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen.size() == 2; }, 10000));
    EXPECT_THAT(seen, ::testing::ElementsAre(platform::MM_WOM_OPEN, platform::MM_WOM_DONE));
    platform::DeallocateHWnd(window);
}

// Replaces the usual test main, because the windows need one application object that lives for the
// whole run. Google Test takes its own flags out of argv first, so the application does not see
// them.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (test discovery at build time) needs no windows.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Qt chooses its platform when the application object is created, so this must come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::qt::TApplication application(argc, argv);
    // The tests expect this title as the caption of the main window and the boxes.
    Application->SetTitle("quendle");
    // Before any window exists, so that the sizes and text widths the tests measure are those of
    // the program's own appearance.
    ApplyAppearance();
    return RUN_ALL_TESTS();
}
