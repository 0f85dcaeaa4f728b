#pragma once

class QScrollArea;
class QWidget;

// What shows behind a scrolled page: the scroll area's own background, or the surface under it (a
// card's, a pane's) when neither the area nor the page paints one.
enum class ScrollBackground { own, seeThrough };

// A frameless scroll area over `content` that scrolls up and down only; the content takes the
// area's width.
QScrollArea *verticalScroll(QWidget *content, ScrollBackground background = ScrollBackground::own);
