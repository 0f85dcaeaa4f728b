#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

// The demo pedal's settings page: nine sections in three groups, as two panes (the list beside the
// selected section) from 900 px on, else the list alone, where picking a section pushes a page
// that shows it.

enum class SettingsSection { tuner, tempo, footswitches, controllers, io, device, connection, appearance, backup };

inline constexpr SettingsSection allSettingsSections[] = {
    SettingsSection::tuner,       SettingsSection::tempo,      SettingsSection::footswitches,
    SettingsSection::controllers, SettingsSection::io,         SettingsSection::device,
    SettingsSection::connection,  SettingsSection::appearance, SettingsSection::backup,
};

// A section's English group, title and subtitle keys and its icon.
struct SettingsSectionInfo
{
    const char *group;
    const char *icon;
    const char *title;
    const char *subtitle;
};
SettingsSectionInfo sectionInfo(SettingsSection section);
// The section's translated title, used for the heading, the pushed page and the list row.
QString sectionTitle(SettingsSection section);
// "settings-section-tuner", ...: the element key of a section's row and content.
QString sectionKey(SettingsSection section);

// One row of the section list: the icon, the title, the subtitle under it, and a chevron when the
// row pushes a page; highlighted when selected.
class SectionRow : public QAbstractButton
{
    Q_OBJECT
public:
    SectionRow(SettingsSection section, bool chevron, QWidget *parent = nullptr);
    SettingsSection section() const { return m_section; }
    bool hasChevron() const { return m_chevron; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SettingsSection m_section;
    bool m_chevron;
};

// The scrolling list of the nine sections under their group captions.
class SectionList : public QScrollArea
{
    Q_OBJECT
public:
    // `selected` is absent in the single-column layout.
    explicit SectionList(std::optional<SettingsSection> selected, QWidget *parent = nullptr);
    void setSelected(SettingsSection section);
    QList<SectionRow *> rows() const { return m_rows; }

Q_SIGNALS:
    void picked(SettingsSection section);

private:
    QList<SectionRow *> m_rows;
};

// A section's content in a scrolling column, at most 760 px wide, with the section's title as a
// heading above it when asked.
class SettingsDetail : public QScrollArea
{
    Q_OBJECT
public:
    static constexpr int maxContentWidth = 760;

    SettingsDetail(SettingsSection section, bool heading, QWidget *parent = nullptr);
    SettingsSection section() const { return m_section; }
    QWidget *content() const { return m_content; }

private:
    SettingsSection m_section;
    QWidget *m_content;
};

class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int twoPaneMinWidth = 900;
    static constexpr int listPaneWidth = 340;
    static constexpr int paneGap = 16;
    static bool twoPanes(int width) { return width >= twoPaneMinWidth; }

    // Opens on `selected`, with the section `pushed` as a page of its own while the page is one column.
    explicit SettingsPage(SettingsSection selected = SettingsSection::tuner,
                          std::optional<SettingsSection> pushed = std::nullopt, QWidget *parent = nullptr);

    SettingsSection selected() const { return m_selected; }
    bool showsTwoPanes() const { return m_twoPanes.value_or(false); }
    // The section list shown now.
    SectionList *list() const { return m_list; }
    // The selected section's content in the two-pane layout, else nothing.
    SettingsDetail *detail() const { return m_detail; }
    // The page pushed in the single-column layout, until the user goes back.
    QWidget *pushed() const { return m_pushed; }
    // The section of the pushed page, while there is one.
    std::optional<SettingsSection> pushedSection() const;
    // Picks a section as a tap on its row does.
    void pick(SettingsSection section);
    void back();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _arrange();
    void _showDetail();
    void _push(SettingsSection section);

    SettingsSection m_selected = SettingsSection::tuner;
    std::optional<bool> m_twoPanes;
    QStackedWidget *m_stack;
    QWidget *m_layoutPage = nullptr;
    QPointer<SectionList> m_list;
    QPointer<SettingsDetail> m_detail;
    QWidget *m_detailPane = nullptr;
    QPointer<QWidget> m_pushed;
    SettingsSection m_pushedSection = SettingsSection::tuner;
    std::optional<SettingsSection> m_pushOnArrange;
};
