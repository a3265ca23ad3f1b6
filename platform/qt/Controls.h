#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

namespace platform::qt {

enum TBevelCut { bvNone, bvLowered, bvRaised };

// A plain container with up to two bevels along its edge: the outer one, then
// the inner one inside it, each BevelWidth pixels wide. A raised bevel is
// light on its top and left edges and dark on the others, a lowered one the
// other way round.
class TPanel : public QWidget {
    Q_OBJECT
  public:
    explicit TPanel(QWidget* parent = nullptr);

    void SetBevels(TBevelCut outer, TBevelCut inner, int bevelWidth = 1);
    TBevelCut BevelOuter() const { return FBevelOuter; }
    TBevelCut BevelInner() const { return FBevelInner; }
    // The pixels the bevels take from each edge.
    int BorderWidth() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    TBevelCut FBevelOuter = bvRaised;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
};

// A button picture from an SVG resource, drawn crisp at 1x and 2x; the
// optional second picture is the one shown while the button is disabled.
QIcon GlyphIcon(const QString& normalSvg, const QString& disabledSvg = {}, int size = 16);

} // namespace platform::qt
