#pragma once

#include "models.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>
#include <functional>

class QPainter;

// A block drawn as a piece of gear by its kind: an effects pedal, an amplifier head or a speaker
// cabinet, with working knobs, its effect display and a footswitch or power switch. The picture
// keeps its proportions and is scaled, centred, to the space the view gets. Turning knob i calls
// the parameter handler with i and the value; the switches call the toggle handler.
class HardwareView : public QWidget
{
    Q_OBJECT

public:
    HardwareView(Block block, std::function<void(int, double)> onParam, std::function<void()> onToggle,
                 QWidget *parent = nullptr);
    ~HardwareView() override;

    // The block again, after a change: shown in place, so a knob being turned stays.
    void setBlock(Block block);
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();

    Block m_block;
    std::function<void(int, double)> m_onParam;
    std::function<void()> m_onToggle;
    QWidget *m_gear = nullptr;
};

namespace detail {

// The centres of the knobs on the pedal for its parameter count: at most four.
QList<QPointF> pedalKnobCenters(qsizetype parameterCount);

// Drive pedals get the copper knob panel.
bool isDrive(const Block &block);

// The art of an effects pedal, 200 x 322 units: enclosure in the block's face colour, knob panel,
// screws, status LED and footswitch.
class PedalPainter
{
public:
    PedalPainter(Block block, bool on, qint64 type) : m_block(std::move(block)), m_on(on), m_type(type) { }

    static constexpr QSizeF designSize{200, 322};
    // The bottom edge of the knob panel: one row of knobs below three parameters, two rows above.
    static double panelHeight(qsizetype parameterCount) { return parameterCount < 3 ? 102 : 158; }

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const PedalPainter &previous) const
    {
        return !(m_block == previous.m_block) || m_on != previous.m_on || m_type != previous.m_type;
    }

private:
    void draw(QPainter &painter) const;

    Block m_block;
    bool m_on;
    qint64 m_type;
};

// The art of an amplifier head, 320 x 224 units: grille, gold control panel, power toggle and lamp.
class AmpPainter
{
public:
    explicit AmpPainter(bool on) : m_on(on) { }

    static constexpr QSizeF designSize{320, 224};

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const AmpPainter &previous) const { return m_on != previous.m_on; }

private:
    void draw(QPainter &painter, const QString &label) const;

    bool m_on;
};

// The art of a speaker cabinet, 250 x 250 units, its baffle dimmed when the block is off.
class CabPainter
{
public:
    explicit CabPainter(bool on) : m_on(on) { }

    static constexpr QSizeF designSize{250, 250};

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const CabPainter &previous) const { return m_on != previous.m_on; }

private:
    void draw(QPainter &painter) const;

    bool m_on;
};

} // namespace detail
