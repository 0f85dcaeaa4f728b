#pragma once

#include <QStringList>
#include <optional>

namespace pedalsim {

class PedalEngine;

// The pedal's MIDI input as its controllers' learn sees it. A controller (ctl followed by a
// number, below "root\app\output\pst" or "root\settings\misc") whose "lrn" reads "ON" takes the
// number of the next CC message into "opt1_address" and turns "lrn" back to "OFF".
class MidiInput
{
public:
    explicit MidiInput(PedalEngine &engine);

    // A CC message arrives; gives the controllers that learned its number.
    QStringList receiveCc(int number);
    // The next learn start meets a CC message already on its way: the controller learns `number`
    // before the write is answered, so the write reads back "OFF".
    void learnAtOnce(int number) { m_early = number; }

private:
    void learn(const QString &controller, int number);

    PedalEngine &m_engine;
    std::optional<int> m_early;
};

} // namespace pedalsim
