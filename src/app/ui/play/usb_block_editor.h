#pragma once

#include "services/json.h"
#include "services/zarvo_protocol.h"
#include "ui/play/block_editor_controls.h"
#include "ui/play/block_editor_plan.h"

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class BlockEditorGroup;
class QLabel;
class QScrollArea;
class Timer;
#include "services/quintavellor_usb/quintavellor_service.h"

// The editor of a real pedal's block: the controls that the pedal's parameter tree below `path`
// calls for, shown anew on every change of the app state. Every change the user makes is written
// at once, one node at a time: through the app state's node write, or, when the host gives a tree
// of its own (the output processing), through the host's `onSet`.
//
//     auto *editor = new UsbBlockEditor(service, block.nodePath);
//
// Hosts make a new editor for another block; for another tree of the same block they call
// setTree.
class UsbBlockEditor : public QWidget, private BlockEditorActions
{
    Q_OBJECT
public:
    using Write = std::function<void(const QString &path, const Json &value)>;

    UsbBlockEditor(QuintavellorUsbService *service, QString path, bool scroll = true,
                   std::optional<ZarvoTree> tree = std::nullopt, Write onSet = {}, QSet<QString> skip = {},
                   QWidget *parent = nullptr);
    ~UsbBlockEditor() override;

    // Another tree from the host: the local edits no longer hold against it.
    void setTree(std::optional<ZarvoTree> tree);
    // Plans the editor from the tree as it is now and shows the plan.
    void rebuild();

    const block_editor::EditorPlan &plan() const { return m_plan; }
    block_editor::BlockEditorModel &model() { return m_model; }
    // The text shown when the block has nothing to edit.
    QLabel *emptyText() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // BlockEditorActions
    QuintavellorUsbService *service() const override { return m_service; }
    const ZarvoNode *node(const QString &path) const override;
    void set(const QString &path, const Json &value) override;
    void turnKnob(const QString &path, const QString &caption, double shown) override;
    void setShown(const QString &path, double shown) override;
    void applyDefault(const QString &path, const Json &value) override;
    void openMenu(const QString &path) override;
    void setSectionOpen(const QString &path, bool open) override;
    void toggleCollapsed(const QString &path) override;

    // The app state's node write, or the host's.
    void _write(const QString &path, const Json &value);
    // Shows the editor anew when the hold of the latest edit ends, so that a value the pedal
    // kept meanwhile is not hidden until its next change.
    void _armHold();
    void _subscribe();

    QPointer<QuintavellorUsbService> m_service;
    QString m_path;
    std::optional<ZarvoTree> m_tree;
    Write m_onSet;
    QSet<QString> m_skip;
    block_editor::BlockEditorModel m_model;
    block_editor::EditorPlan m_plan;
    ZarvoTree m_shown; // the tree of the plan shown
    bool m_subscribed = false;
    Timer *m_hold = nullptr;
    Clock *m_holdClock = nullptr;
    QLabel *m_empty;
    QWidget *m_content;
    BlockEditorGroup *m_group = nullptr;
};
