#pragma once

#include "services/json.h"
#include "services/zarvo_protocol.h"

#include <QWidget>
#include <optional>

class LabeledField;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QSlider;

// The control of one pedal setting, keyed "setting-<path>": a drop-down for a choice, a slider
// for a number, a text field with "Save" for a text or colour, or the value read-only when the
// app may not write the setting. Each change the user makes is offered through writeRequested;
// the row never writes itself.
class SettingRow : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { choice, slider, text, readOnly };

    // Name and control side by side from this width (times the text scale); stacked below it.
    static constexpr double oneLineWidth = 600;
    static constexpr double nameShare = 0.28;
    static constexpr int valueBoxWidth = 100;
    // The positions of a slider without switch labels.
    static constexpr int sliderSteps = 1000;

    SettingRow(const ZarvoNode &node, bool writable, QWidget *parent = nullptr);

    static Kind kindOf(const ZarvoNode &node, bool writable);
    static bool oneLine(double width, double textScale);
    // The value as the row shows it: the switch label, or the display value with the node's
    // decimals and its unit.
    static QString valueText(const ZarvoNode &node, const Json &value);

    Kind kind() const { return m_kind; }
    const ZarvoNode &node() const { return m_node; }
    // Shows `node` (same path and kind) in place; a text being typed stays unless the value
    // changed.
    void setNode(const ZarvoNode &node);
    void setBusy(bool busy);
    // The value a drag holds until its write is done.
    void clearPending();

Q_SIGNALS:
    void writeRequested(const QString &path, const Json &value);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildChoice();
    void buildSlider();
    void buildText();
    void buildReadOnly();
    void place(bool wide);
    void showValue();
    double sliderValue(int position) const;
    int sliderPosition(double value) const;

    ZarvoNode m_node;
    Kind m_kind;
    QGridLayout *m_grid;
    QLabel *m_name = nullptr;
    QLabel *m_value = nullptr;
    QComboBox *m_choice = nullptr;
    QSlider *m_slider = nullptr;
    LabeledField *m_field = nullptr;
    QPushButton *m_save = nullptr;
    QWidget *m_control = nullptr;
    std::optional<double> m_pending;
    std::optional<bool> m_wide;
};
