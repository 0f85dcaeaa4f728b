#include "ui/widgets/brand.h"

#include "ui/app_frame.h"

#include <QPainter>
#include <QSvgRenderer>
#include <cmath>

const QString BrevadoLogo::companyName = QStringLiteral("Brevado Audio Instruments");

double aspectRatio(BrevadoMark mark)
{
    return mark == BrevadoMark::full ? 5.247787610619469 : 7.433333333333334;
}

BrevadoLogo::BrevadoLogo(double height, BrevadoMark mark, std::optional<QRgb> colour, QWidget *parent)
    : QWidget(parent), m_height(height), m_mark(mark), m_colour(colour)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(mark == BrevadoMark::full ? companyName : QStringLiteral("Brevado"));
}

QSize BrevadoLogo::sizeHint() const
{
    return QSizeF(m_height * aspectRatio(m_mark), m_height).toSize();
}

void BrevadoLogo::paintEvent(QPaintEvent *)
{
    const QString name = m_mark == BrevadoMark::full ? QStringLiteral("full") : QStringLiteral("compact");
    QSvgRenderer svg(QStringLiteral(":/assets/brand/brevado_%1.svg").arg(name));
    // Fit and centre the drawing in the box.
    const QSizeF box(m_height * aspectRatio(m_mark), m_height);
    const QSizeF drawn = svg.viewBoxF().size().scaled(box, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn);

    // Every drawn pixel in one colour: the drawing's coverage, then the colour over it.
    const qreal ratio = devicePixelRatioF();
    QImage image(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter layer(&image);
    layer.setRenderHint(QPainter::Antialiasing);
    svg.render(&layer, target);
    layer.setCompositionMode(QPainter::CompositionMode_SourceIn);
    layer.fillRect(rect(), argb(m_colour.value_or(themeOf(this).colors.onSurface)));
    layer.end();
    QPainter(this).drawImage(0, 0, image);
}

std::optional<PedalPicture> pedalPictureFor(const QString &model)
{
    const QString text = model.trimmed().toUpper();
    if (text.contains(QStringLiteral("QUINTAVELLOR")) && text.contains(QStringLiteral("PRO")))
        return PedalPicture{QStringLiteral(":/assets/brand/quintavellor_pro.png"), QStringLiteral("Quintavellor PRO"),
                            2.1333333333333333};
    if (text.contains(QStringLiteral("QUINTAVELLOR")) && text.contains(QStringLiteral("CORE")))
        return PedalPicture{QStringLiteral(":/assets/brand/quintavellor_core.png"), QStringLiteral("Quintavellor CORE"),
                            0.7317073170731707};
    if (text == QStringLiteral("QUINTAVELLOR") || text == QStringLiteral("FALLOW MERE")
        || text == QStringLiteral("FALLOWMERE"))
        return PedalPicture{QStringLiteral(":/assets/brand/quintavellor_standard_stylized.png"),
                            QStringLiteral("Quintavellor"), 1.0390243902439025};
    return std::nullopt;
}

PedalArt *PedalArt::of(const QString &model, double height, QWidget *parent)
{
    std::optional<PedalPicture> picture = pedalPictureFor(model);
    return picture ? new PedalArt(std::move(*picture), height, parent) : nullptr;
}

PedalArt::PedalArt(PedalPicture picture, double height, QWidget *parent)
    : QWidget(parent), m_picture(std::move(picture)), m_height(height), m_pixmap(m_picture.asset)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(m_picture.label);
}

QSize PedalArt::sizeHint() const
{
    return QSizeF(m_height * m_picture.aspectRatio, m_height).toSize();
}

void PedalArt::paintEvent(QPaintEvent *)
{
    const QSizeF drawn = QSizeF(m_pixmap.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF(QPointF((width() - drawn.width()) / 2, (height() - drawn.height()) / 2), drawn), m_pixmap,
                       QRectF(m_pixmap.rect()));
}
