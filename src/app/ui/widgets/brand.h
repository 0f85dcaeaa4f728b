#pragma once

#include <QString>
#include <QWidget>
#include <optional>

// The maker's logo and the pictures of the pedal models, from the application's assets.
//     header->addWidget(new BrevadoLogo(24, BrevadoMark::full));
//     if (PedalArt *art = PedalArt::of(device.model, 120)) card->addWidget(art);

enum class BrevadoMark { full, compact };

// The logo's width for each unit of height.
double aspectRatio(BrevadoMark mark);

// The vector logo "assets/brand/brevado_<mark>.svg", scaled to fit and centred in a box of the
// height and height × the mark's aspect ratio, every drawn pixel in one colour (onSurface unless
// one is given).
class BrevadoLogo : public QWidget
{
    Q_OBJECT
public:
    static const QString companyName;

    BrevadoLogo(double height, BrevadoMark mark, std::optional<QRgb> colour = std::nullopt, QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_height;
    BrevadoMark m_mark;
    std::optional<QRgb> m_colour;
};

// The picture of a pedal model.
struct PedalPicture
{
    QString asset; // resource path
    QString label; // read aloud
    double aspectRatio = 1; // width for each unit of height

    bool operator==(const PedalPicture &) const = default;
};

// The picture for a model text (trimmed and upper-cased): PRO, then CORE, then the standard
// model; nothing for any other model.
std::optional<PedalPicture> pedalPictureFor(const QString &model);

// A pedal's picture scaled to fit (whole picture visible) into a box `height` high and height ×
// its aspect ratio wide.
class PedalArt : public QWidget
{
    Q_OBJECT
public:
    // The picture of `model`, or nullptr when there is none.
    static PedalArt *of(const QString &model, double height, QWidget *parent = nullptr);

    const PedalPicture &picture() const { return m_picture; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PedalArt(PedalPicture picture, double height, QWidget *parent);

    PedalPicture m_picture;
    double m_height;
    QPixmap m_pixmap;
};
