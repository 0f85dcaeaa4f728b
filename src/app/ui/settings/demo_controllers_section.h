#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class ChoiceSegments;
class DeviceService;
class FlowLayout;
class LabeledField;
class QLabel;
class QPushButton;
class QStackedWidget;
class Tag;
class Timer;

// The demo pedal's expression and MIDI control: one card per controller of the session, then the
// calibration of the expression pedal from the service's live expression value.

// A learned CC number: the millisecond part of the time `nowMs`, folded into 20..59.
qint64 learnedCc(qint64 nowMs);

// One controller: its source, its CC number (typed, or learned by a simulated learn that takes
// 1400 ms on the state's clock) and the parameters it moves (up to 3).
class ControllerCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr int learnMs = 1400;
    static constexpr int maxTargets = 3;

    explicit ControllerCard(int index, QWidget *parent = nullptr);
    bool listening() const { return m_listening; }

private:
    void _refresh();
    void _ccEdited(const QString &text);
    void _learn();
    void _learned();
    void _addTarget();
    void _showTargets(const QStringList &targets);

    int m_index;
    QLabel *m_name;
    Tag *m_detail = nullptr;
    ChoiceSegments *m_source;
    QStackedWidget *m_control;
    LabeledField *m_cc = nullptr; // made the first time the CC source is shown
    QPushButton *m_learn;
    QWidget *m_targetsBox;
    FlowLayout *m_targets;
    QStringList m_shownTargets;
    bool m_listening = false;
    Timer *m_learnTimer = nullptr;
};

// The expression value as a bar 8 px high with rounded ends.
class ExpressionBar : public QWidget
{
    Q_OBJECT
public:
    explicit ExpressionBar(QWidget *parent = nullptr);
    void setValue(double percent);
    double value() const { return m_value; }
    QSize sizeHint() const override { return {200, 8}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_value = 0;
};

class ControllersSection : public QWidget
{
    Q_OBJECT
public:
    explicit ControllersSection(QWidget *parent = nullptr);

private:
    void _refresh();
    void _showExpression();
    void _calibrate(bool heel);

    QPointer<DeviceService> m_service;
    QWidget *m_cards;
    QList<ControllerCard *> m_cardList;
    ExpressionBar *m_bar;
    QPushButton *m_heel;
    QPushButton *m_toe;
};
