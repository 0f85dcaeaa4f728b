// The modal layer: a dialog card and a bottom sheet over a page, with a transient message.

#include "gallery.h"
#include "ui/theme_text.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/message_host.h"
#include "ui/widgets/modal_host.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Something to dim behind the layer.
QWidget *pageBehind()
{
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    auto *title = new QLabel(QStringLiteral("A page under the modal layer"));
    applyTextStyle(title, TextStyles::titleLarge);
    column->addWidget(title);
    for (int i = 0; i < 6; ++i)
        column->addWidget(new QPushButton(QStringLiteral("Button %1").arg(i + 1)));
    column->addStretch();
    return page;
}

const GalleryEntry dialog{{
    .name = QStringLiteral("modal-dialog"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            QWidget *page = pageBehind();
            scene.show(page);
            confirmDialog(page, QStringLiteral("Rename preset"),
                          QStringLiteral("The preset keeps its place; only its name changes."),
                          QStringLiteral("Rename"));
            showMessage(page, QStringLiteral("Saved: /home/user/Documents/Clean: A/B?.pst"));
        },
}};

const GalleryEntry sheet{{
    .name = QStringLiteral("modal-sheet"),
    .sizes = {{1280, 800}, {420, 800}},
    .build =
        [](GalleryScene &scene) {
            QWidget *page = pageBehind();
            scene.show(page);
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            column->setContentsMargins(24, 24, 24, 24);
            auto *title = new QLabel(QStringLiteral("A bottom sheet"));
            applyTextStyle(title, TextStyles::titleLarge);
            column->addWidget(title);
            column->addWidget(new QLineEdit(QStringLiteral("Network name")));
            column->addWidget(new QPushButton(QStringLiteral("Join")));
            ModalHost::of(page).open(content, {.placement = ModalPlacement::bottom, .maxWidth = 560});
        },
}};

} // namespace
