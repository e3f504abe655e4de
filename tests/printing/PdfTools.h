#pragma once

// Reading a PDF back as its reader sees it, with poppler's tools: the page
// count and size (pdfinfo), the text (pdftotext) and every word with its
// box on its page (pdftotext -bbox). Sizes and boxes are in points.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSizeF>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace comanda::printing::test {

struct PdfWord {
    int page = 0; // from 0
    QString text;
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

struct PdfInfo {
    int pages = 0;
    QSizeF pageSize; // of the first page
};

// The standard output of `program` run on the PDF (its path replaces
// "{}" in `arguments`); the empty text when the tool is missing or fails.
inline QString runOnPdf(const QByteArray &pdf, const QString &program, QStringList arguments)
{
    QTemporaryFile file(QStringLiteral("report-XXXXXX.pdf"));
    if (!file.open())
        return {};
    file.write(pdf);
    file.flush();
    arguments.replaceInStrings(QStringLiteral("{}"), file.fileName());
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput());
}

inline PdfInfo pdfInfo(const QByteArray &pdf)
{
    const QString out = runOnPdf(pdf, QStringLiteral("pdfinfo"), {QStringLiteral("{}")});
    PdfInfo info;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption).match(out);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^Page size:\\s+([0-9.]+) x ([0-9.]+) pts"), QRegularExpression::MultilineOption)
            .match(out);
    if (pages.hasMatch())
        info.pages = pages.captured(1).toInt();
    if (size.hasMatch())
        info.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    return info;
}

// The text of every page, pages separated by a form feed.
inline QString pdfText(const QByteArray &pdf)
{
    return runOnPdf(pdf, QStringLiteral("pdftotext"), {QStringLiteral("{}"), QStringLiteral("-")});
}

inline QList<PdfWord> pdfWords(const QByteArray &pdf)
{
    const QString out =
        runOnPdf(pdf, QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("{}"), QStringLiteral("-")});
    static const QRegularExpression tag(QStringLiteral(
        "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    QList<PdfWord> words;
    int page = -1;
    for (auto it = tag.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        words << PdfWord{page,
                         m.captured(5),
                         m.captured(1).toDouble(),
                         m.captured(2).toDouble(),
                         m.captured(3).toDouble(),
                         m.captured(4).toDouble()};
    }
    return words;
}

// Every page as a grey picture at `dpi` dots per inch (pdftoppm).
inline QList<QImage> pdfPictures(const QByteArray &pdf, int dpi)
{
    QTemporaryDir dir;
    const QString prefix = dir.filePath(QStringLiteral("page"));
    runOnPdf(pdf, QStringLiteral("pdftoppm"),
             {QStringLiteral("-gray"), QStringLiteral("-png"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("{}"),
              prefix});
    QList<QImage> pages;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name))
        pages << QImage(dir.filePath(name)).convertToFormat(QImage::Format_Grayscale8);
    return pages;
}

// Whether every pixel of the picture outside `inner` (in pixels) is white:
// nothing is printed in the margins.
inline bool blankOutside(const QImage &page, const QRect &inner)
{
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            if (!inner.contains(x, y) && qGray(page.pixel(x, y)) < 250)
                return false;
        }
    }
    return true;
}

} // namespace comanda::printing::test
