#pragma once

#include <QObject>
#include <memory>

class QWidget;

// The program's main window, titled "Brevado". It is created hidden at (10, 10) with 1280 x 800
// and can be made no smaller than 900 x 600, all in 96-DPI units scaled to its screen; it is shown
// once the app has built its view in content(), so that it appears with its first frame.
//
// Windows: a window of our own class (see win32/win32_window.h) with Qt's content as its child.
// Elsewhere: a Qt window; Qt scales its device-independent pixels to the screen, following
// QT_SCALE_FACTOR and DPI changes.
class MainWindow : public QObject
{
    Q_OBJECT
public:
    MainWindow();
    ~MainWindow() override;

    // False when the window could not be created.
    bool create();
    // The area in which the app builds its view.
    QWidget *content() const;
    void showWithFirstFrame();

public Q_SLOTS:
    // Restores the window when minimised and brings it to the front.
    void raise();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
