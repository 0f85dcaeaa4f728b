#pragma once

#include "models.h"
#include "services/tone3000/tone3000.h"

#include <QMap>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcorotask.h>

class QLabel;
class QPushButton;
class QVBoxLayout;
class Tag;

// The TONE3000 card of the library page: sign in and pick one tone in the service's picker (NAM
// captures or impulse responses), see its models, and download each to this computer or put it
// on the pedal. What it shows lives as long as the card; the sign-in lives in the client.
// Element key "tone3000-card"; a model's row "tone3000-model-<id>" with its buttons
// "-put" and "-download" and its check "-saved".
class Tone3000Card : public QWidget
{
    Q_OBJECT
public:
    // `select` shows a kind's list on the library page.
    Tone3000Card(LibraryKind preferred, std::function<void(LibraryKind)> select, QWidget *parent = nullptr);

    // The kind a "Put on pedal" proposes first: the one the library page shows.
    void setPreferred(LibraryKind kind) { m_preferred = kind; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Lets the user pick a tone of `format` ("nam" or "ir") and shows it with its models.
    QCoro::Task<> _browse(QString format);
    // Saves the model's file in the documents folder and shows where.
    QCoro::Task<> _download(T3kModel model);
    // Puts the model's file on the pedal through the upload flow, downloading it once confirmed.
    QCoro::Task<> _putOnPedal(T3kModel model);
    // The card as its state says: buttons, hints, error, the tone and the models' rows.
    void refresh();
    void renderModels();
    QWidget *modelRow(const T3kModel &model);

    LibraryKind m_preferred;
    std::function<void(LibraryKind)> m_select;
    std::optional<T3kTone> m_tone;
    QList<T3kModel> m_models;
    bool m_browsing = false;
    std::optional<QString> m_error;
    QSet<qint64> m_busy;
    QMap<qint64, QString> m_saved;
    bool m_watching = false;

    QLabel *m_logo;
    Tag *m_signedIn;
    QPushButton *m_browseNam;
    QPushButton *m_browseIr;
    QLabel *m_browsingHint;
    QLabel *m_errorText;
    QWidget *m_toneBlock;
    QLabel *m_toneTitle;
    QLabel *m_toneMeta;
    QVBoxLayout *m_rows;
    QLabel *m_noModels;
    QLabel *m_closingHint;
};
