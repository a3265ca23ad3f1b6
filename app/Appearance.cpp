/*
 * Supplies the program's fonts, icon resources and widget style. ApplyAppearance loads the
 * resources before it builds the window icon from one of them, and the style it sets moves only
 * the two inner parts of a combo box.
 */
#include "app/Appearance.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComplex>
#include <QtGlobal>

#include "platform/qt/Controls.h"

namespace {

QFont SansFont(int pixelSize) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

// Fusion with a narrower drop-down arrow: the lists are 61 pixels wide, and
// Fusion's own arrow would leave too little room for "ADPCM".
class TFixedLayoutStyle : public QProxyStyle {
  public:
    TFixedLayoutStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    // QRect::right() is left + width - 1, hence the + 1. In a box 61 wide at x 0 the arrow covers
    // 45 to 60 and the text 3 to 43, so they never overlap.
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        const bool comboPart = part == SC_ComboBoxArrow || part == SC_ComboBoxEditField;
        if (control != CC_ComboBox || !comboPart)
            return QProxyStyle::subControlRect(control, option, part, widget);
        constexpr int arrowWidth = 16;
        const QRect box = option->rect;
        if (part == SC_ComboBoxArrow)
            return {box.right() - arrowWidth + 1, box.top(), arrowWidth, box.height()};
        return {box.left() + 3, box.top() + 2, box.width() - arrowWidth - 4, box.height() - 4};
    }
};

} // namespace

QFont FormFont() {
    return SansFont(11);
}
QFont MemoFont() {
    return SansFont(13);
}

void InitAppResources() {
    // The macro declares a function, so it has to stay outside the unnamed namespace above.
    Q_INIT_RESOURCE(quendle);
}

void ApplyAppearance() {
    InitAppResources();
    QApplication::setStyle(new TFixedLayoutStyle);
    QApplication::setWindowIcon(
        platform::qt::GlyphIcon(QStringLiteral(":/icons/quendle.svg"), {}, 32));
}
