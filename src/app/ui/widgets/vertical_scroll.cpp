#include "ui/widgets/vertical_scroll.h"

#include <QScrollArea>

QScrollArea *verticalScroll(QWidget *content, ScrollBackground background)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // After setWidget, which turns the content's background on.
    if (background == ScrollBackground::seeThrough) {
        scroll->viewport()->setAutoFillBackground(false);
        content->setAutoFillBackground(false);
    }
    return scroll;
}
