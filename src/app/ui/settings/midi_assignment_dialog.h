#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QComboBox;
class QLabel;
class QVBoxLayout;

// Resolving a MIDI number that is already taken: the positions that hold it (the owners) move to
// the first free number, to a number the user picks, or are left without one. Two tables use it:
// the program-change numbers of the preset slots (PC mode) and the CC numbers of the pedal's
// controllers (CC mode, when `choices` is given).
//
//     const auto answer = co_await showMidiAssignmentDialog(this, request);
//     if (!self || !answer) co_return;            // cancelled or dismissed
//     if (answer->keepBoth) ... else write(answer->values);

struct MidiAssignmentRequest
{
    QList<int> values; // the number of every position; -1 for none
    int index = 0; // the position given the number
    int number = 0; // the number given
    QList<int> owners; // the positions that hold `number` now, in the order shown
    std::function<QString(int position)> describe;
    // CC mode: the numbers each owner may take. An owner not listed, and every owner in PC
    // mode, may take 0..127.
    std::optional<QMap<int, QList<int>>> choices;
    QSet<int> reserved; // numbers no owner may take
    bool canShare = false; // offer keeping both on the CC

    bool ccMode() const { return choices.has_value(); }
    // "CC" or "PC".
    QString modeWord() const;
    // The numbers `owner` may take, ascending.
    QList<int> allowed(int owner) const;
};

enum class MidiReplacement { automatic, manual, none };

// The owners' choices: a replacement each (automatic when absent) and the numbers picked by hand.
struct MidiAnswers
{
    QMap<int, MidiReplacement> replacements;
    QMap<int, int> manual;

    MidiReplacement of(int owner) const { return replacements.value(owner, MidiReplacement::automatic); }
};

struct MidiProposal
{
    QList<int> values; // every position's number after the assignment
    QSet<int> taken; // the numbers held before the automatic owners chose
    bool complete = true; // every owner has a number of its own or is left without one
};

// The assignment as the answers make it: `index` gets `number`; owners on `manual` their pick
// (-1 without one), on `none` -1, on `automatic` the first allowed number that neither `taken`
// nor an earlier owner's pick holds (-1 when there is none).
MidiProposal proposeMidiAssignment(const MidiAssignmentRequest &request, const MidiAnswers &answers);
// The numbers offered to an owner on `manual`: its allowed numbers not taken, with its own pick.
QList<int> manualNumbers(const MidiAssignmentRequest &request, const MidiProposal &proposal, const MidiAnswers &answers,
                         int owner);

struct MidiAssignmentResult
{
    QList<int> values; // the proposal, or the request's values unchanged when keeping both
    bool keepBoth = false;
};
Q_DECLARE_METATYPE(MidiAssignmentResult)

// The dialog's body: per owner its description, the replacement drop-down ("<mode>-resolution-
// <position>") and, on manual, the number drop-down ("<mode>-manual-<position>"), or the number
// proposed ("<mode>-proposed-<position>"). Every change redraws the owners' rows.
class MidiAssignmentPanel : public QWidget
{
    Q_OBJECT
public:
    explicit MidiAssignmentPanel(MidiAssignmentRequest request, QWidget *parent = nullptr);

    const MidiProposal &proposal() const { return m_proposal; }

Q_SIGNALS:
    void proposalChanged(bool complete);

private:
    struct OwnerRow
    {
        QComboBox *replacement = nullptr;
        QComboBox *manual = nullptr;
        QLabel *proposed = nullptr;
    };

    void _choose(int owner, MidiReplacement replacement);
    void _pick(int owner, int number);
    void _refresh();

    MidiAssignmentRequest m_request;
    MidiAnswers m_answers;
    MidiProposal m_proposal;
    QMap<int, OwnerRow> m_rows;
};

// Opens the dialog ("CC {0} is already assigned"): nothing when cancelled or dismissed.
QCoro::Task<std::optional<MidiAssignmentResult>> showMidiAssignmentDialog(QWidget *context,
                                                                          MidiAssignmentRequest request);
