#pragma once

#include "models.h"

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace detail {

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
