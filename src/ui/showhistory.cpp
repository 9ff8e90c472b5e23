#include "showhistory.h"

#include <QApplication>
#include <QDebug>
#include <QScrollBar>
#include <QSettings>
#include <QTextCursor>

#include "shellconfig.h"
#include "ui_showhistory.h"
#include "windowdrag.h"

namespace {

const qint64 blockSize = 10240;
const int loadMargin = 20;  // scroll-bar units from the top that fetch the next older block

bool isUtf8Continuation(char byte) { return (byte & 0xC0) == 0x80; }

// Where the first whole piece of a block of history bytes starts: after its first line end, or,
// in a line longer than the block, at its first character, so that no UTF-8 character is cut.
// Never at the block's end while the block has bytes, so every block shows something.
int firstWholePiece(const QByteArray& block)
{
    const int lineEnd = block.indexOf('\n');
    if (lineEnd >= 0 && lineEnd < block.size() - 1)
        return lineEnd + 1;
    int start = 0;
    while (start < 3 && start < block.size() - 1 && isUtf8Continuation(block.at(start)))
        ++start;
    return start;
}

}  // namespace

ShowHistory::ShowHistory(const QString& fileName, QWidget* parent)
    : QDialog(parent), ui(new Ui::ShowHistory), dragPosition(0, 0), file(fileName)
{
    ui->setupUi(this);
    ui->teHistory->setPlaceholderText(
        tr("No history yet: the stations you play and the tracks they send will be listed here."));
    // Every line reads date, time, text from the left, whatever script a title is in: a line
    // whose first letters are Hebrew or Arabic would otherwise be laid out from the right, with
    // its date and time moved behind the title.
    QTextOption direction = ui->teHistory->document()->defaultTextOption();
    direction.setTextDirection(Qt::LeftToRight);
    ui->teHistory->document()->setDefaultTextOption(direction);

    QSettings settings(settingsOrganization(), settingsApplication());
    resize(settings.value("HistWinSizeX", width()).toInt(), settings.value("HistWinSizeY", height()).toInt());

    // Not there yet (nothing heard so far, or the data folder cannot be written): the window then
    // shows the lines that arrive live, which the file would have held anyway.
    if (!file.open(QIODevice::ReadOnly))
        qDebug() << "History file cannot be read:" << fileName << file.errorString();
    else if (!file.seek(file.size()))
        qDebug() << "Error positioning history file its end";
    readNextBlock();

    connect(ui->teHistory->verticalScrollBar(), &QScrollBar::valueChanged, this, &ShowHistory::onEditScroll);
}

ShowHistory::~ShowHistory() { delete ui; }

void ShowHistory::readNextBlock()
{
    qDebug() << "Loading next block of history";
    QApplication::setOverrideCursor(Qt::WaitCursor);

    const qint64 end = file.isOpen() ? file.pos() : 0;
    const qint64 readSize = qMin(blockSize, end);
    if (readSize > 0) {
        qDebug() << "readSize=" << readSize;
        const qint64 blockStart = end - readSize;
        if (!file.seek(blockStart)) {
            qDebug() << "Error positioning in history file";
        } else {
            QByteArray block = file.read(readSize);
            // A block inside the file starts wherever the byte count fell; what comes before its
            // first whole piece belongs to the next older block, so lines and characters stay whole.
            const int skip = blockStart > 0 ? firstWholePiece(block) : 0;
            block.remove(0, skip);
            // The newest line's end would leave an empty paragraph under it, before the live lines.
            if (atFileEnd && block.endsWith('\n'))
                block.chop(1);
            // A file left damaged by a crash can hold runs of NUL bytes; the lines around them still count.
            block.replace(QByteArray(1, '\0'), QByteArray());
            showsText = showsText || blockStart + skip < end;
            const bool newest = atFileEnd;
            atFileEnd = false;

            QTextCursor cursor(ui->teHistory->document());
            cursor.insertText(QString::fromUtf8(block));
            // The cursor now stands at the junction of the new and the old text, counted in
            // characters, and the view follows it there.
            ui->teHistory->setTextCursor(cursor);
            // The window opens at the newest line, at its start rather than at the tail of a long one.
            if (newest) {
                cursor.movePosition(QTextCursor::StartOfBlock);
                ui->teHistory->setTextCursor(cursor);
                ui->teHistory->horizontalScrollBar()->setValue(0);
            }
            file.seek(blockStart + skip);
        }
    }

    QApplication::restoreOverrideCursor();
}

void ShowHistory::onEditScroll(int pScrollPos)
{
    if (pScrollPos < loadMargin)
        readNextBlock();
}

void ShowHistory::OnHistoryChanged(const QString& line)
{
    QTextEdit* edit = ui->teHistory;
    QScrollBar* bar = edit->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum();

    QTextCursor cursor(edit->document());
    cursor.movePosition(QTextCursor::End);
    if (showsText)
        cursor.insertBlock();
    // As plain text: a track title is whatever the station sent and must not be read as markup.
    cursor.insertText(line);
    showsText = true;

    if (atBottom)
        bar->setValue(bar->maximum());
}

void ShowHistory::reject()
{
    QSettings settings(settingsOrganization(), settingsApplication());
    settings.setValue("HistWinSizeX", width());
    settings.setValue("HistWinSizeY", height());
    QDialog::reject();
}

void ShowHistory::mousePressEvent(QMouseEvent* event) { windowDragPress(this, event, dragPosition); }

void ShowHistory::mouseMoveEvent(QMouseEvent* event) { windowDragMove(this, event, dragPosition); }
