// The spectrum area. The four displays are drawn into a bare 180 x 127 image from hand-made
// magnitude and sample arrays and checked pixel by pixel; the rest runs on a real MainWindow on
// the X display and the null sink of services.sh, playing the 440 Hz tone of the Icecast mount:
// the palette, the picture on the widget, "No sound", the mode cycle, and a window nobody sees
// costing no drawing.
#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cmath>
#include <limits>
#include <memory>

#include "graphicsbutton.h"
#include "mainwindow.h"
#include "shellconfig.h"
#include "spectrumdraw.h"
#include "spectrumview.h"
#include "ui_mainwindow.h"
#include "../support/freshprofile.h"

using Heights = QMap<int, int>;  // column -> bar height; every other column must be empty
using Magnitudes = QMap<int, float>;  // FFT bin -> magnitude; the others are 0

namespace {

const uchar grey = SpectrumDraw::background;

QImage blankImage()
{
    QImage image(SpectrumDraw::width, SpectrumDraw::height, QImage::Format_Indexed8);
    image.setColorCount(256);
    image.fill(grey);
    return image;
}

std::vector<float> fftOf(const Magnitudes& bins)
{
    std::vector<float> fft(SpectrumDraw::fftBins, 0.0f);
    for (auto it = bins.begin(); it != bins.end(); ++it)
        fft[it.key()] = it.value();
    return fft;
}

int pixel(const QImage& image, int x, int y) { return image.pixelIndex(x, y); }

// The height of the bar in column x, or -1 when the column is not a proper bar: rows 127 - h
// to 126 hold h, h - 1, ..., 1 and everything above is background.
int barHeight(const QImage& image, int x)
{
    int h = 0;
    while (h < 127 && pixel(image, x, 126 - h) != grey)
        ++h;
    for (int u = 1; u <= h; ++u)
        if (pixel(image, x, 127 - u) != u)
            return -1;
    for (int y = 0; y < 127 - h; ++y)
        if (pixel(image, x, y) != grey)
            return -1;
    return h;
}

void checkHeights(const QImage& image, const Heights& expected)
{
    for (int x = 0; x < SpectrumDraw::width; ++x)
        QVERIFY2(barHeight(image, x) == expected.value(x, 0),
                 qPrintable(QString("column %1: height %2, expected %3")
                                .arg(x)
                                .arg(barHeight(image, x))
                                .arg(expected.value(x, 0))));
}

// Rows of column x that hold `value`.
QList<int> rowsWith(const QImage& image, int x, int value)
{
    QList<int> rows;
    for (int y = 0; y < SpectrumDraw::height; ++y)
        if (pixel(image, x, y) == value)
            rows << y;
    return rows;
}

QList<int> rowRange(int first, int last)
{
    QList<int> rows;
    for (int y = first; y <= last; ++y)
        rows << y;
    return rows;
}

// A magnitude whose scaled square root is `rows` picture rows (before the bars' offset of 4).
float magnitudeFor(double rows) { return float(std::pow(rows / 381.0, 2)); }

}  // namespace

Q_DECLARE_METATYPE(Heights)
Q_DECLARE_METATYPE(Magnitudes)

class SpectrumTest : public QObject {
    Q_OBJECT

    QString icecast;

    MainWindow* buildShown()
    {
        auto* w = new MainWindow();
        w->INITDIALOG();
        w->show();
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("the main window was not exposed");
        return w;
    }

    // Plays the tone until the spectrum has drawn with sound.
    bool playTone(MainWindow* w)
    {
        w->player->play({"Tone", {icecast + "/test.mp3"}, {}});
        return QTest::qWaitFor(
            [w] {
                return w->player->state() == Player::State::Playing && w->player->signal() >= 0.01f &&
                       w->spectrum->isTicking();
            },
            30000);
    }

    // Waits for `frames` more frames than now.
    static bool framesDrawn(MainWindow* w, int frames = 3)
    {
        const quint64 target = w->spectrum->framesDrawn() + frames;
        return QTest::qWaitFor([w, target] { return w->spectrum->framesDrawn() >= target; }, 5000);
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Heights>();
        qRegisterMetaType<Magnitudes>();
        icecast = qEnvironmentVariable("SONETRA_ICECAST");
        QVERIFY2(!icecast.isEmpty() && qEnvironmentVariableIsSet("PULSE_SERVER"),
                 "services missing: run tests/tools/services.sh start and source its env file");
        QVERIFY2(BASS_Init(-1, 44100, 0, nullptr, nullptr), "the audio library cannot open the null sink");
        BASS_Free();
        QDir().mkpath(standardDataFolder());
        QSettings(settingsOrganization(), settingsApplication()).clear();
    }

    // ---- the displays, from fixtures

    void bars_data()
    {
        QTest::addColumn<Magnitudes>("fft");
        QTest::addColumn<Heights>("heights");
        // 3 * 127 - 4 = 377 rows, capped; the column between it and an empty bar is half as high.
        // An empty bar is -4 rows high (qRound(0 * 381 - 4)), and the column between counts it.
        QTest::newRow("full scale is 127 px") << Magnitudes{{1, 1.0f}} << Heights{{0, 127}, {1, 61}};
        // qRound(0.01 * 381 - 4) = 0.
        QTest::newRow("0.0001 draws nothing") << Magnitudes{{1, 0.0001f}} << Heights{};
        // Bar 89 is column 178; column 179 stays background.
        QTest::newRow("last bar") << Magnitudes{{90, magnitudeFor(38)}} << Heights{{177, 15}, {178, 34}};
        QTest::newRow("neighbours meet halfway")
            << Magnitudes{{10, magnitudeFor(24)}, {11, magnitudeFor(14)}}
            << Heights{{17, 8}, {18, 20}, {19, 15}, {20, 10}, {21, 3}};
        // Bin 0 (the DC part) is not drawn, and bins above 90 have no bar.
        QTest::newRow("bins outside the bars")
            << Magnitudes{{0, 1.0f}, {91, 1.0f}, {1023, 1.0f}} << Heights{};
        QTest::newRow("broken magnitudes")
            << Magnitudes{{1, std::numeric_limits<float>::quiet_NaN()}, {2, -1.0f},
                          {3, std::numeric_limits<float>::infinity()}, {4, 1e30f}}
            << Heights{{3, 61}, {4, 127}, {5, 127}, {6, 127}, {7, 61}};
    }

    void bars()
    {
        QFETCH(Magnitudes, fft);
        QFETCH(Heights, heights);
        QImage image = blankImage();
        SpectrumDraw::bars(image, fftOf(fft).data());
        checkHeights(image, heights);
    }

    void bands_data()
    {
        QTest::addColumn<Magnitudes>("fft");
        QTest::addColumn<Heights>("heights");
        auto band = [](int index, int h) {
            Heights hs;
            for (int x = 9 * index; x < 9 * index + 8; ++x)
                hs[x] = h;
            return hs;
        };
        auto both = [](Heights a, const Heights& b) {
            a.insert(b);
            return a;
        };
        // The lowest bands take one bin each: bin 1, bin 2, ...
        QTest::newRow("bin 1 is band 0") << Magnitudes{{1, 1.0f}} << band(0, 127);
        QTest::newRow("bin 2 is band 1") << Magnitudes{{2, 1.0f}} << band(1, 127);
        QTest::newRow("bin 6 is band 5") << Magnitudes{{6, 1.0f}} << band(5, 127);
        // Band 6 runs from bin 7 to 9, band 7 from 10.
        QTest::newRow("bins 7 and 9 are band 6") << Magnitudes{{7, magnitudeFor(14)}, {9, magnitudeFor(24)}}
                                                 << band(6, 20);
        QTest::newRow("bin 10 is band 7") << Magnitudes{{10, magnitudeFor(24)}} << band(7, 20);
        QTest::newRow("bins 711 and 712") << Magnitudes{{711, magnitudeFor(14)}, {712, magnitudeFor(24)}}
                                          << both(band(18, 10), band(19, 20));
        QTest::newRow("band 19 ends at bin 1023") << Magnitudes{{1023, 1.0f}} << band(19, 127);
        QTest::newRow("bin 0 is in no band") << Magnitudes{{0, 1.0f}} << Heights{};
    }

    void bands()
    {
        QFETCH(Magnitudes, fft);
        QFETCH(Heights, heights);
        QImage image = blankImage();
        SpectrumDraw::bands(image, fftOf(fft).data());
        checkHeights(image, heights);
    }

    void spectrogramColumn()
    {
        // Bin 1 at the bottom row; 128 + y up to y = 127, grey above.
        const std::vector<float> fft =
            fftOf({{1, 1.0f}, {2, magnitudeFor(126)}, {3, magnitudeFor(128)}, {64, magnitudeFor(5)}});
        QImage image = blankImage();
        image.fill(7);
        QCOMPARE(SpectrumDraw::spectrogramColumn(image, fft.data(), 40), 41);
        QCOMPARE(pixel(image, 40, 126), 255);
        QCOMPARE(pixel(image, 40, 125), 128 + 126);
        QCOMPARE(pixel(image, 40, 124), 255);
        QCOMPARE(pixel(image, 40, 63), 128 + 5);
        QCOMPARE(rowsWith(image, 40, 128), rowRange(0, 62) + rowRange(64, 123));
        QCOMPARE(rowsWith(image, 41, grey), rowRange(0, 126));  // the marker ahead
        QCOMPARE(rowsWith(image, 39, 7), rowRange(0, 126));     // older columns stay
        QCOMPARE(rowsWith(image, 42, 7), rowRange(0, 126));

        // The last column's marker is the first column.
        QCOMPARE(SpectrumDraw::spectrogramColumn(image, fft.data(), 179), 0);
        QCOMPARE(pixel(image, 179, 63), 128 + 5);
        QCOMPARE(rowsWith(image, 0, grey), rowRange(0, 126));
        QCOMPARE(rowsWith(image, 1, 7), rowRange(0, 126));
    }

    void waveformLines_data()
    {
        QTest::addColumn<QVector<float>>("levels");  // one constant sample per channel
        QTest::addColumn<float>("peak");
        QTest::addColumn<QVector<int>>("rows");      // the row of each channel's line
        QTest::addColumn<QVector<int>>("colours");
        QTest::newRow("mono silence is green at row 63") << QVector<float>{0} << 0.5f << QVector<int>{63}
                                                         << QVector<int>{18};
        // With a peak of 0.05 a sample of 0.05 is the bottom row; -0.05 the top row.
        QTest::newRow("stereo green and red") << QVector<float>{0.05f, -0.05f} << 0.05f << QVector<int>{126, 0}
                                              << QVector<int>{18, 127};
        QTest::newRow("loud samples are clamped") << QVector<float>{0.9f, -3.0f} << 0.05f << QVector<int>{126, 0}
                                                  << QVector<int>{18, 127};
        // Below a peak of 0.02 the scale is 50: qRound((1 - 0.6) * 63) = 25.
        QTest::newRow("quiet stream") << QVector<float>{0.012f} << 0.0f << QVector<int>{101} << QVector<int>{18};
        QTest::newRow("six channels, six colours")
            << QVector<float>{0, 0.05f, -0.05f, 0.02f, -0.02f, 0.01f} << 0.05f
            << QVector<int>{63, 126, 0, 88, 38, 76} << QVector<int>{18, 127, 220, 192, 254, 253};
        QTest::newRow("broken samples are silence")
            << QVector<float>{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}
            << 0.05f << QVector<int>{63, 126} << QVector<int>{18, 127};
    }

    void waveformLines()
    {
        QFETCH(QVector<float>, levels);
        QFETCH(float, peak);
        QFETCH(QVector<int>, rows);
        QFETCH(QVector<int>, colours);
        const int channels = levels.size();
        std::vector<float> samples;
        for (int frame = 0; frame < SpectrumDraw::waveFrames; ++frame)
            samples.insert(samples.end(), levels.begin(), levels.end());
        QImage image = blankImage();
        SpectrumDraw::waveform(image, samples.data(), channels, peak);
        for (int x = 0; x < SpectrumDraw::width; ++x)
            for (int y = 0; y < SpectrumDraw::height; ++y) {
                const int c = rows.indexOf(y);
                QVERIFY2(pixel(image, x, y) == (c < 0 ? grey : colours[c]),
                         qPrintable(QString("pixel %1,%2 is %3").arg(x).arg(y).arg(pixel(image, x, y))));
            }
    }

    // A jump between two samples is one vertical run in the later column.
    void waveformJoinsSamples()
    {
        std::vector<float> samples(SpectrumDraw::waveFrames, 0.0f);
        std::fill(samples.begin() + 90, samples.end(), 0.05f);
        QImage image = blankImage();
        SpectrumDraw::waveform(image, samples.data(), 1, 0.05f);
        QCOMPARE(rowsWith(image, 89, 18), QList<int>{63});
        QCOMPARE(rowsWith(image, 90, 18), rowRange(64, 126));
        QCOMPARE(rowsWith(image, 91, 18), QList<int>{126});
    }

    void wrongImageIsLeftAlone()
    {
        const std::vector<float> fft(SpectrumDraw::fftBins, 1.0f);
        QImage small(90, 60, QImage::Format_Indexed8);
        small.setColorCount(256);
        small.fill(3);
        QImage none;
        for (QImage* image : {&small, &none}) {
            SpectrumDraw::bars(*image, fft.data());
            SpectrumDraw::bands(*image, fft.data());
            SpectrumDraw::spectrogramColumn(*image, fft.data(), 0);
            SpectrumDraw::waveform(*image, fft.data(), 2, 0.5f);
        }
        QCOMPARE(small.pixelIndex(0, 59), 3);
        QVERIFY(none.isNull());
    }

    // ---- the window

    void imageAndPalette()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        const QImage* image = (&w->spectrum->image());
        QCOMPARE(w->ui->specButton->image, (const QImage*)image);
        QCOMPARE(image->format(), QImage::Format_Indexed8);
        QCOMPARE(image->size(), QSize(180, 127));
        QCOMPARE(image->bytesPerLine(), 180);
        QCOMPARE(w->spectrum->mode(), 1);
        for (int x = 0; x < 180; ++x)
            QCOMPARE(rowsWith(*image, x, 255).size(), 127);
        const std::pair<int, QRgb> colours[] = {
            {0, qRgb(0, 0, 0)},         {1, qRgb(2, 254, 0)},       {18, qRgb(36, 220, 0)},
            {64, qRgb(128, 128, 0)},    {127, qRgb(254, 2, 0)},     {128, qRgb(0, 0, 0)},
            {159, qRgb(0, 0, 248)},     {160, qRgb(0, 0, 255)},     {191, qRgb(248, 0, 255)},
            {192, qRgb(255, 0, 248)},   {223, qRgb(255, 248, 0)},   {224, qRgb(255, 255, 0)},
            {252, qRgb(255, 255, 224)}, {253, qRgb(255, 128, 128)}, {254, qRgb(112, 112, 255)},
            {255, qRgb(212, 208, 200)},
        };
        for (const auto& [index, rgb] : colours)
            QVERIFY2(image->color(index) == rgb, qPrintable(QString("palette index %1").arg(index)));
    }

    // The picture fills the widget, scaled; the overlay is the style sheet's green.
    void widgetShowsPictureAndOverlay()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        graphicsButton* button = w->ui->specButton;
        QImage* image = (&w->spectrum->image());
        for (int y = 0; y < 63; ++y)
            for (int x = 0; x < 90; ++x)
                image->setPixel(x, y, 127);
        button->overlayText = "No sound";
        const QImage shot = button->grab().toImage();
        const int wd = shot.width(), ht = shot.height();
        QCOMPARE(shot.pixel(wd / 8, ht / 8), qRgb(254, 2, 0));
        QCOMPARE(shot.pixel(wd - 3, ht - 3), qRgb(212, 208, 200));
        QCOMPARE(shot.pixel(2, ht - 3), qRgb(212, 208, 200));
        int green = 0;  // text pixels, blended with the grey at their edges
        for (int y = 0; y < ht; ++y)
            for (int x = 0; x < wd; ++x) {
                const QColor c = shot.pixelColor(x, y);
                green += c.green() > c.red() + 60 && c.green() > c.blue() + 60;
            }
        QVERIFY2(green > 20, "the overlay text is not drawn in the style sheet's colour");

        // Without a picture nothing is painted: not the button, not the form's caption.
        button->image = nullptr;
        QImage bare(button->size(), QImage::Format_ARGB32);
        bare.fill(Qt::transparent);
        button->render(&bare, QPoint(), QRegion(), QWidget::DrawChildren);
        QCOMPARE(bare, [&] {
            QImage empty(button->size(), QImage::Format_ARGB32);
            empty.fill(Qt::transparent);
            return empty;
        }());
        button->image = image;
    }

    void clicksCycleTheModes()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        const QList<int> modes = {2, 3, 0, 1};
        for (int mode : modes) {
            (&w->spectrum->image())->fill(255);
            QTest::mouseClick(w->ui->specButton, Qt::LeftButton);
            QCOMPARE(w->spectrum->mode(), mode);
            QCOMPARE((&w->spectrum->image())->pixelIndex(0, 0), 0);
            QCOMPARE((&w->spectrum->image())->pixelIndex(179, 126), 0);
        }
    }

    // 20 silent ticks show nothing, the 21st "No sound"; with nothing playing the next tick
    // draws nothing and the timer rests. The first tick with sound takes the text away.
    void silenceShowsNoSound()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        graphicsButton* button = w->ui->specButton;
        for (int tick = 1; tick <= 20; ++tick) {
            w->spectrum->tick();
            QVERIFY(button->overlayText.isEmpty());
        }
        w->spectrum->tick();
        QCOMPARE(button->overlayText, QString("No sound"));
        QCOMPARE(w->spectrum->framesDrawn(), quint64(21));

        w->spectrum->tick();
        QCOMPARE(w->spectrum->framesDrawn(), quint64(21));
        QVERIFY(!w->spectrum->isTicking());

        QVERIFY(playTone(w.get()));
        QTRY_VERIFY(button->overlayText.isEmpty());
        QCOMPARE(w->spectrum->silentTickCount(), 0u);
        w->player->stop();
    }

    // The tone at 440 Hz is bin 20 (21.5 Hz a bin): bar 19 (column 38), band 9 (bins 20-27),
    // spectrogram row 107; the waveform is a line of the second channel's red.
    void toneInEveryMode()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        QVERIFY(playTone(w.get()));
        QVERIFY(framesDrawn(w.get()));
        const QImage* image = (&w->spectrum->image());

        w->spectrum->setMode(0);
        QVERIFY(framesDrawn(w.get()));
        QVERIFY(barHeight(*image, 38) > 90);
        QVERIFY(barHeight(*image, 60) < 40);
        QCOMPARE(barHeight(*image, 179), 0);

        w->spectrum->setMode(1);
        QVERIFY(framesDrawn(w.get()));
        QVERIFY(barHeight(*image, 81) > 90);
        QCOMPARE(barHeight(*image, 88), barHeight(*image, 81));
        QCOMPARE(barHeight(*image, 89), 0);
        QVERIFY(barHeight(*image, 170) < 40);

        w->spectrum->setMode(2);
        const int column = w->spectrum->spectrogramColumn();
        QVERIFY(framesDrawn(w.get()));
        QVERIFY(image->pixelIndex(column, 107) > 128 + 80);
        QVERIFY(image->pixelIndex(column, 10) < 128 + 60);
        QCOMPARE(rowsWith(*image, w->spectrum->spectrogramColumn(), 255).size(), 127);

        w->spectrum->setMode(3);
        QVERIFY(framesDrawn(w.get()));
        int red = 0;
        for (int x = 0; x < 180; ++x)
            red += !rowsWith(*image, x, 127).isEmpty();
        QCOMPARE(red, 180);
        w->player->stop();
        QCOMPARE(rowsWith(*image, 60, 255).size(), 127);
    }

    // Hidden to the tray or minimised, the spectrum does no work at all; shown again, it draws.
    void unseenWindowDrawsNothing()
    {
        std::unique_ptr<MainWindow> w(buildShown());
        QVERIFY(playTone(w.get()));
        QVERIFY(framesDrawn(w.get()));

        const struct {
            const char* name;
            void (QWidget::*away)();
            void (QWidget::*back)();
        } ways[] = {{"hidden", &QWidget::hide, &QWidget::show},
                    {"minimised", &QWidget::showMinimized, &QWidget::showNormal}};
        for (const auto& way : ways) {
            (w.get()->*way.away)();
            QTRY_VERIFY2(!w->spectrum->isTicking(), way.name);
            const quint64 frames = w->spectrum->framesDrawn();
            w->spectrum->tick();  // a tick that was already on its way
            QTest::qWait(300);
            QVERIFY2(w->spectrum->framesDrawn() == frames, way.name);
            QVERIFY2(w->player->state() == Player::State::Playing, way.name);

            (w.get()->*way.back)();
            QVERIFY2(framesDrawn(w.get()), way.name);
        }
        w->player->stop();
    }
};

int main(int argc, char** argv) { return runInFreshProfile<SpectrumTest>(argc, argv); }

#include "tst_spectrum.moc"
