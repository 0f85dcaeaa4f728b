#include "themed_frame.h"
#include "ui/widgets/themed_icon.h"

#include <QPushButton>
#include <QTest>

class TestThemedIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingTheSameIconAgainDrawsNothing()
    {
        const auto frame = shownFrame();
        auto *button = new QPushButton(frame.get());
        button->show();
        setThemedIcon(button, QStringLiteral("undo"), roleColor(&ColorScheme::primary), 20);
        const qint64 first = button->icon().cacheKey();

        setThemedIcon(button, QStringLiteral("undo"), roleColor(&ColorScheme::primary), 20);
        QCOMPARE(button->icon().cacheKey(), first);

        // Another name, colour or size is drawn.
        setThemedIcon(button, QStringLiteral("redo"), roleColor(&ColorScheme::primary), 20);
        const qint64 renamed = button->icon().cacheKey();
        QVERIFY(renamed != first);
        setThemedIcon(button, QStringLiteral("redo"), fixedColor(0xFF112233), 20);
        const qint64 recoloured = button->icon().cacheKey();
        QVERIFY(recoloured != renamed);
        setThemedIcon(button, QStringLiteral("redo"), fixedColor(0xFF112233), 24);
        QVERIFY(button->icon().cacheKey() != recoloured);
        QCOMPARE(button->iconSize(), QSize(24, 24));

        // An icon set on the button by other means is replaced.
        button->setIcon(QIcon());
        setThemedIcon(button, QStringLiteral("redo"), fixedColor(0xFF112233), 24);
        QVERIFY(!button->icon().isNull());
    }
};

QTEST_MAIN(TestThemedIcon)
#include "tst_themed_icon.moc"
