#pragma once

#include "services/async.h"

#include <QPointer>
#include <QVariant>
#include <QWidget>

class QVariantAnimation;

// The one in-window modal layer of the application: every dialog, bottom sheet and the command
// palette open on it, over the app frame (or the window when there is no frame). It dims the
// window with a scrim, shows the newest layer as a card (centred, at the top, or a sheet at the
// bottom) and blocks input to everything outside that layer with an event filter: mouse, wheel,
// keys and the frame's shortcuts. Escape and a click on the scrim close a dismissible layer.
// Layers stack; closing the top one gives input back to the one below, then to the frame.
//
//     auto *card = new LedColorCard(current);             // any widget: the layer's content
//     QPointer<ModalLayer> layer = ModalHost::of(this).open(card);
//     // in the card: ModalLayer::of(this)->done(chosenColour);
//     const QVariant result = co_await layer->result();   // invalid: dismissed or cancelled
//
// Never QDialog::exec(); the awaited dialogs of dialogs.h are built on this.

enum class ModalPlacement {
    centre, // a dialog card in the middle
    top, // a card near the top (the command palette)
    bottom, // a bottom sheet
};

struct ModalOptions
{
    ModalPlacement placement = ModalPlacement::centre;
    bool dismissible = true; // Escape and a click outside close it with no result
    int maxWidth = 560; // the card's or sheet's widest; narrower windows leave a margin
    QString objectName; // the layer's element key
};

// One open dialog, sheet or palette: a card holding its content.
class ModalLayer : public QWidget
{
    Q_OBJECT
public:
    static constexpr int cardRadius = 28;
    static constexpr int sheetRadius = 28;

    QWidget *content() const { return m_content; }
    const ModalOptions &options() const { return m_options; }
    bool isClosed() const { return m_result.isDone(); }

    // Closes the layer with `result`; later calls do nothing.
    void done(const QVariant &result);
    // Closes the layer with no result.
    void dismiss() { done(QVariant()); }
    // The result once the layer has closed (invalid when dismissed). Awaitable.
    Completion<QVariant> result() const { return m_result; }

    // The layer that holds `widget`, or nothing.
    static ModalLayer *of(const QWidget *widget);

Q_SIGNALS:
    void finished(const QVariant &result);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    // A click on the card's own empty area stays on the card: only the scrim dismisses.
    void mousePressEvent(QMouseEvent *event) override;

private:
    friend class ModalHost;
    ModalLayer(QWidget *content, ModalOptions options, QWidget *parent);
    ~ModalLayer() override;

    QWidget *m_content;
    ModalOptions m_options;
    Completion<QVariant> m_result;
};

class ModalHost : public QWidget
{
    Q_OBJECT
public:
    // The host over the frame (or window) that shows `context`, made on first use.
    static ModalHost &of(QWidget *context);

    // Opens `content` (taken over) as the new top layer.
    ModalLayer *open(QWidget *content, ModalOptions options = {});
    // The layer that takes input now, or nothing.
    ModalLayer *top() const;
    QList<ModalLayer *> layers() const;
    bool isOpen() const { return top() != nullptr; }

Q_SIGNALS:
    void layersChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class ModalLayer;
    explicit ModalHost(QWidget *root);

    void _closed(ModalLayer *layer);
    void _place(ModalLayer *layer);
    void _placeAll();
    // True when input sent to `receiver` must not reach it while `layer` is on top.
    bool _blocks(const QObject *receiver, const ModalLayer *layer) const;
    // Moves focus to the next (or previous) focusable widget of `layer`, wrapping round.
    void _cycleFocus(ModalLayer *layer, bool forward);

    QList<QPointer<ModalLayer>> m_layers;
    QPointer<QWidget> m_focusBefore;
    double m_scrim = 0; // 0..1 of the scrim's full strength
    QVariantAnimation *m_fade;
};
