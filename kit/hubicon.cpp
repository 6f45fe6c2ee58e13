/*
 * Draws the hub's application tile, a vertical dark gradient in a rounded square with a faint
 * inner border and the brand mark's two polylines, both as a raster image and as an SVG document,
 * from the same proportional constants so the two agree. writeTheme puts the SVG and one PNG per
 * pngSizes entry into a hicolor theme folder, stopping at the first failed write. loadWindowIcon
 * reads back the windowSizes PNGs from that same folder layout and falls back to the theme icon by
 * name.
 */
#include "kit/hubicon.h"

#include "kit/corvanemark.h"
#include "kit/corvaneproduct.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

namespace {

// The monogram tile of the hub, for a tile of side s.
constexpr double cornerRadius = 0.23;   // × s
// At a side of 256 these give a mark of 140.8 × 112.64, a mark line of 16.64 and a corner radius
// of 58.88.
constexpr double markWidth = 0.55;      // × s
constexpr double markHeight = 0.44;     // × s
constexpr double markLineWidth = 0.065; // × s
constexpr double borderOpacity = 0.3;
const QColor gradientTop(0x1A, 0x20, 0x30);
const QColor gradientBottom(0x0B, 0x0E, 0x14);

// The hub has no product row, so this is the brand accent's dark value; resolving with true picks
// that value, which glyphColor makes the same for both appearances anyway.
QColor glyphColor()
{
    return CorvaneProduct(CorvaneProduct::Hub).glyphColor().resolve(true);
}

// The tile's 1-point border, for an icon a tile of 64 points would fill.
double borderWidth(double side)
{
    // 256 gives 4, 64 gives 1 and 16 gives 0.25.
    return side / 64;
}

// The mark's two polylines in the tile's coordinates.
QList<QList<QPointF>> markLines(double side)
{
    // Centres the mark's rectangle in the tile; at a side of 256 the offset is (57.6, 71.68).
    const QPointF origin((side - markWidth * side) / 2, (side - markHeight * side) / 2);
    QList<QList<QPointF>> lines{CorvaneMark::letter(markWidth * side, markHeight * side),
                                CorvaneMark::dot(markWidth * side, markHeight * side)};
    for (QList<QPointF> &line : lines) {
        for (QPointF &point : line)
            point += origin;
    }
    return lines;
}

QString number(double value)
{
    // Six significant digits keep the SVG's numbers short: 57.6 stays "57.6" rather than a long
    // fraction.
    return QString::number(value, 'g', 6);
}

QString rgb(const QColor &color)
{
    // "#RRGGBB" in capitals with no alpha; the SVG sets any opacity through a separate attribute.
    return color.name(QColor::HexRgb).toUpper();
}

QString pngPath(const QString &hicolor, int size)
{
    // Both %2 take the size, giving for example hicolor/48x48/apps/<name>.png.
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(hicolor).arg(size).arg(QLatin1StringView(HubIcon::name));
}

QString svgPath(const QString &hicolor)
{
    return QStringLiteral("%1/scalable/apps/%2.svg").arg(hicolor, QLatin1StringView(HubIcon::name));
}

QString writeFile(const QString &path, const QByteArray &contents)
{
    // mkpath also succeeds when the folder exists already.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return QStringLiteral("cannot make the folder of %1").arg(path);
    // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
    // any earlier icon untouched; the size check catches a short write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        return QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
    return {};
}

}

QList<int> HubIcon::pngSizes()
{
    return {16, 22, 24, 32, 48, 64, 128, 256, 512};
}

QImage HubIcon::image(int size)
{
    // A premultiplied image filled with transparency, so pixels outside the rounded corners stay
    // clear.
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = size;

    // A top-to-bottom gradient, the same direction as the SVG's x1=0 y1=0 x2=0 y2=1.
    QLinearGradient gradient(side / 2, 0, side / 2, side);
    gradient.setColorAt(0, gradientTop);
    gradient.setColorAt(1, gradientBottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(QRectF(0, 0, side, side), cornerRadius * side, cornerRadius * side);

    // Inside the edge.
    const double border = borderWidth(side);
    QColor borderColor = glyphColor();
    borderColor.setAlphaF(borderOpacity);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(borderColor, border));
    // The pen is centred on the path, so the rectangle is inset by half the border to keep the
    // stroke inside the tile, and the radius shrinks by the same amount to stay concentric; at 256
    // the border is 4 and the rectangle runs from 2 to 254 with radius 56.88.
    const double inset = border / 2;
    painter.drawRoundedRect(QRectF(inset, inset, side - border, side - border), cornerRadius * side - inset,
                            cornerRadius * side - inset);

    painter.setPen(QPen(glyphColor(), markLineWidth * side, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QList<QPointF> &line : markLines(side))
        painter.drawPolyline(line.constData(), int(line.size()));
    // Ends painting before the image is returned so the painter no longer draws into it.
    painter.end();
    return image;
}

QByteArray HubIcon::svg()
{
    // Uses the same side as image(256), so the SVG's coordinates equal the 256-pixel PNG's.
    constexpr double side = 256;
    const double border = borderWidth(side);
    const double inset = border / 2;
    QString document = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"tile\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">\n"
        "      <stop offset=\"0\" stop-color=\"%1\"/>\n"
        "      <stop offset=\"1\" stop-color=\"%2\"/>\n"
        "    </linearGradient>\n"
        "  </defs>\n"
        "  <rect width=\"256\" height=\"256\" rx=\"%3\" fill=\"url(#tile)\"/>\n"
        "  <rect x=\"%4\" y=\"%4\" width=\"%5\" height=\"%5\" rx=\"%6\" fill=\"none\" stroke=\"%7\" "
        "stroke-opacity=\"%8\" stroke-width=\"%9\"/>\n")
                           .arg(rgb(gradientTop), rgb(gradientBottom), number(cornerRadius * side), number(inset),
                                number(side - border), number(cornerRadius * side - inset), rgb(glyphColor()),
                                number(borderOpacity), number(border));
    // Each mark line becomes one polyline whose points read "x,y x,y …", stroked with the same
    // width, caps and joins as the raster pen.
    for (const QList<QPointF> &line : markLines(side)) {
        QStringList points;
        for (const QPointF &point : line)
            points << number(point.x()) + QLatin1Char(',') + number(point.y());
        document += QStringLiteral("  <polyline points=\"%1\" fill=\"none\" stroke=\"%2\" stroke-width=\"%3\" "
                                   "stroke-linecap=\"round\" stroke-linejoin=\"round\"/>\n")
                        .arg(points.join(QLatin1Char(' ')), rgb(glyphColor()), number(markLineWidth * side));
    }
    document += QStringLiteral("</svg>\n");
    return document.toUtf8();
}

QString HubIcon::writeTheme(const QString &hicolor)
{
    // The SVG is written first; any failure returns at once, and files written before it stay on
    // disk.
    if (QString error = writeFile(svgPath(hicolor), svg()); !error.isEmpty())
        return error;
    for (const int size : pngSizes()) {
        QByteArray png;
        {
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image(size).save(&buffer, "PNG");
        }
        if (QString error = writeFile(pngPath(hicolor, size), png); !error.isEmpty())
            return error;
    }
    return {};
}

QList<int> HubIcon::windowSizes()
{
    return {16, 22, 24, 32, 48, 64, 128};
}

QIcon HubIcon::loadWindowIcon(const QString &hicolor)
{
    QIcon icon;
    // Each file is decoded here, and the window system is handed every size the icon holds:
    // the large ones would cost a few milliseconds and more than a megabyte before the first frame.
    for (const int size : windowSizes()) {
        const QString path = pngPath(hicolor, size);
        // Only the sizes whose files exist are added, so a partly written folder still gives an
        // icon.
        if (QFileInfo::exists(path))
            icon.addFile(path, QSize(size, size));
    }
    // With none of the files present the icon is null, and the theme icon of that name is used
    // instead.
    return icon.isNull() ? QIcon::fromTheme(QLatin1StringView(name)) : icon;
}
