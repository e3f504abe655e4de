#include "printing/driver/PosPrinter.h"

#include "common/Error.h"
#include "printing/driver/CodePage.h"
#include "printing/driver/TagTranslator.h"
#include "printing/driver/ports/PrinterPort.h"

namespace comanda::printing {

namespace {

// Every line break of the text, CR LF or a lone LF, as the model's line feed.
QByteArray withLineFeeds(const QByteArray &text, const QByteArray &lineFeed)
{
    QByteArray out;
    out.reserve(text.size() + text.count('\n') * (lineFeed.size() - 1));
    qsizetype pos = 0;
    for (qsizetype lf = text.indexOf('\n'); lf >= 0; lf = text.indexOf('\n', pos)) {
        const qsizetype end = lf > pos && text.at(lf - 1) == '\r' ? lf - 1 : lf;
        out.append(QByteArrayView(text).sliced(pos, end - pos));
        out.append(lineFeed);
        pos = lf + 1;
    }
    out.append(QByteArrayView(text).sliced(pos));
    return out;
}

} // namespace

PosPrinter::PosPrinter(int codePage, PauseClock &clock)
    : clock_(clock), profile_(&plainTextProfile())
{
    setPaginaDeCodigo(codePage);
}

PosPrinter::~PosPrinter()
{
    Desativar();
}

void PosPrinter::setPorta(const QString &porta)
{
    porta_ = normalizedPortName(porta);
}

void PosPrinter::setBaud(int baud)
{
    if (baud < MinBaud || baud > MaxBaud)
        throw Error(QStringLiteral("Valor deve estar na faixa de %1 a %2. Informado: %3").arg(MinBaud).arg(MaxBaud).arg(baud));
    baud_ = baud;
}

bool PosPrinter::setModelo(const QString &name)
{
    const PrinterProfile *profile = findPrinterProfile(name);
    if (!profile)
        return false;
    profile_ = profile;
    return true;
}

void PosPrinter::setPaginaDeCodigo(int codePage)
{
    CodePage::forNumber(codePage);   // raises for a code page we cannot print
    codePage_ = codePage;
}

void PosPrinter::Ativar()
{
    Desativar();
    auto port = createPrinterPort(porta_, baud_, *profile_, codePage_);
    port->activate();
    port_ = std::move(port);
    initialised_ = false;
}

void PosPrinter::Desativar() noexcept
{
    if (port_ && port_->isOpen())
        port_->close();
    port_.reset();
    initialised_ = false;
}

void PosPrinter::requireActive() const
{
    if (!port_)
        throw Error(QStringLiteral("Impressora não está ativa"));
}

QByteArray PosPrinter::Traduzir(const QString &text)
{
    const CodePage &codePage = CodePage::forNumber(profile_->codePageFor(codePage_));
    TagTranslator translator(*profile_, columns_, font_, alignment_, tagsInFreeText_);
    return translator.translate(withLineFeeds(codePage.encode(text), profile_->lineFeed));
}

void PosPrinter::Imprimir(const QString &text)
{
    requireActive();
    transmit(Traduzir(text));
}

void PosPrinter::Imprimir(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    Imprimir(text);
}

void PosPrinter::PularLinhas(int n)
{
    requireActive();
    QByteArray data;
    for (int i = 0; i < n; ++i)
        data += ' ' + profile_->lineFeed;
    transmit(data);
}

void PosPrinter::CortarPapel(bool Parcial)
{
    requireActive();
    transmit(Parcial ? profile_->partialCut : profile_->fullCut);
    clock_.pause(CutPause);
}

void PosPrinter::AbrirGaveta(int n)
{
    requireActive();
    transmit(n == 2 ? profile_->drawer2 : profile_->drawer1);
    clock_.pause(DrawerPause);
}

void PosPrinter::transmit(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    QByteArray out;
    if (!initialised_) {
        const QByteArray initialisation = profile_->initialisationFor(profile_->codePageFor(codePage_));
        if (!data.contains(initialisation))
            out = initialisation;
        initialised_ = true;
    }
    out += data;
    try {
        if (!port_->isOpen())
            port_->open();
        port_->write(out);
    } catch (...) {
        port_->close();
        initialised_ = false;
        throw;
    }
    port_->close();
    if (!port_->keepsInitialisation())
        initialised_ = false;
}

} // namespace comanda::printing
