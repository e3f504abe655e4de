/*
 * Turns a file of printer bytes into a PNG, as a command with its own application object and
 * option parser. The entry point sets up the offscreen platform, parses the options and hands
 * plain strings to preview(), which checks the settings, reads the bytes into a receipt, paints it
 * and saves it. Failures below travel as Error and become an exit code in one place, the catch at
 * the end.
 */
#include "PreviewCommand.h"

#include "common/Conversions.h"
#include "common/Error.h"
#include "printing/driver/CodePage.h"
#include "printing/preview/ReceiptReader.h"
#include "printing/preview/ReceiptRenderer.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>

namespace comanda::client {

namespace {

QString defaultOutput(const QString &input)
{
    // "out/ticket.bin" gives "out/ticket.png", in the input's own directory. Only the last
    // extension is replaced: "a.b.bin" becomes "a.b.png".
    const QFileInfo info(input);
    QString output = info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));
    // An input already named "ticket.png" would be overwritten by its own picture, so the
    // extension is added instead: "ticket.png.png".
    if (QFileInfo(output) == info)
        output = input + QStringLiteral(".png");
    return output;
}

int preview(const QString &input, const QString &output, const QString &modelName, const QString &codePageText, bool text)
{
    using namespace comanda::printing;
    // The model and code page are settled before the file is opened, so a bad option is reported
    // even when the input is missing too.
    const PrinterProfile &model = requirePrinterProfile(modelName);
    const int codePage = strictToInt(codePageText);
    CodePage::forNumber(codePage); // raises for a code page the driver cannot print
    QFile file(input);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("%1: %2").arg(input, file.errorString()));
    const preview::Receipt receipt = preview::readReceipt(file.readAll(), model, codePage);
    if (!preview::paintReceipt(receipt).save(output, "PNG"))
        throw Error(QStringLiteral("%1: a imagem não pôde ser gravada").arg(output));
    // The rows come after the save, so a picture that cannot be written leaves standard output
    // empty.
    if (text) {
        for (const QString &line : receipt.lines())
            std::printf("%s\n", line.toUtf8().constData());
    }
    return 0;
}

} // namespace

bool isPreviewCommand(int argc, char **argv)
{
    // Looks at the raw arguments, so the choice can be made before any application object exists;
    // runPreviewCommand creates its own.
    return argc > 1 && std::strcmp(argv[1], "preview") == 0;
}

int runPreviewCommand(int argc, char **argv)
{
    // Nothing is shown: the offscreen platform gives the fonts without a
    // display, and its notices about the desktop session are no concern here.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application object so that messages from its start-up are filtered too;
    // only critical and fatal ones reach standard error.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(message));
    });
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("comanda-client"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("preview: a picture of the receipt a printer prints from the bytes it received."));
    parser.addHelpOption();
    const QCommandLineOption model(QStringLiteral("model"), QStringLiteral("Printer model (default ppEscPosEpson)."),
                                   QStringLiteral("NAME"), QStringLiteral("ppEscPosEpson"));
    const QCommandLineOption codePage(QStringLiteral("code-page"),
                                      QStringLiteral("Code page of the text: 852 (default), 850 or 860."), QStringLiteral("N"),
                                      QStringLiteral("852"));
    const QCommandLineOption output(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("The picture to write (default: INPUT with the extension .png)."),
                                    QStringLiteral("OUTPUT.png"));
    const QCommandLineOption text(QStringLiteral("text"), QStringLiteral("Also print the receipt's rows as text."));
    parser.addOptions({model, codePage, output, text});
    parser.addPositionalArgument(QStringLiteral("preview"), QStringLiteral("the command"));
    parser.addPositionalArgument(QStringLiteral("INPUT"), QStringLiteral("the bytes a printer received"));
    // process() handles --help and options it cannot parse by ending the program itself, so only a
    // parsed command line goes on from here.
    parser.process(app);

    const QStringList args = parser.positionalArguments();
    // The word "preview" is itself a positional argument, so one INPUT makes two; none or a second
    // file is refused.
    if (args.size() != 2) {
        std::fprintf(stderr, "preview needs one INPUT file\n%s", qPrintable(parser.helpText()));
        return 2;
    }
    const QString &input = args.at(1);
    try {
        return preview(input, parser.isSet(output) ? parser.value(output) : defaultOutput(input), parser.value(model),
                       parser.value(codePage), parser.isSet(text));
    } catch (const Error &e) {
        std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
        return 1;
    }
}

} // namespace comanda::client
