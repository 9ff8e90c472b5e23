// How readable rendered text is: the contrast ratio (as the web's accessibility guidelines
// define it) between the background and the text in a grabbed picture of a widget. The
// background is the picture's most common colour in the region; the text is the pixel that
// stands out from it most, which in any glyph stem is the text's own colour.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <cmath>

inline double relativeLuminance(QColor c)
{
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrastRatio(QColor a, QColor b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct RenderedText {
    QColor background;
    QColor text;
    double ratio = 0;
};

// `region` in the widget's (logical) pixels; the whole picture when empty. A picture grabbed on
// a scaled screen has more pixels than that, by its device pixel ratio.
inline RenderedText renderedText(const QImage& picture, QRect region = QRect())
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const qreal scale = picture.devicePixelRatio();
    if (!region.isEmpty())
        region = QRect((QPointF(region.topLeft()) * scale).toPoint(), (QSizeF(region.size()) * scale).toSize());
    region = region.isEmpty() ? image.rect() : region.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            ++counts[image.pixel(x, y)];
    RenderedText out;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            out.background = QColor(it.key());
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double r = contrastRatio(out.background, QColor(it.key()));
        if (r > out.ratio) {
            out.ratio = r;
            out.text = QColor(it.key());
        }
    }
    return out;
}
