#pragma once

#include <QString>

namespace comanda::printing {

class PosPrinter;

// Sets up a session's driver for one printer station before a ticket or a
// check, in this order:
//   1. Desativar.
//   2. `Velocidade` as a strict whole number ("'%s' is not a valid integer
//      value" when it is not one, the empty text included) becomes the
//      speed (range error outside 50 to 4000000).
//   3. `impressora` (the station's CAMINHO) becomes the port.
//   4. 48 columns of the normal font, the cut flag `cortaPapel`. The code
//      page stays the driver's own (from the settings). The driver always
//      sends at once, keeps no log, uses the default line spacing, opens the
//      port for each transmission and translates the tags.
//   5. `Gaveta` chooses the model by its exact name; any other name keeps
//      the model the driver has.
//   6. Ativar: the port is checked at once; an unknown or empty port fails
//      with "Porta não definida".
// On a failure in step 2 the driver is inactive and keeps its old port and
// model. Kitchen runs pass `cortaPapel` false in the "SIM" cut mode and true
// otherwise; table checks pass true.
void CarregaConfigImpressao(PosPrinter &printer, const QString &impressora, const QString &Gaveta, const QString &Velocidade,
                            bool cortaPapel);

// Prints a test page on a station's printer so an installer can check it:
// sets the driver up as CarregaConfigImpressao does (cut flag on), prints
// the port, the model and the code page, the fonts, alignments, a centered
// block, the accented letters and a 48-column ruler, feeds a line, cuts and
// releases the printer. Raises the setup's errors, and "Modelo %s
// desconhecido" for a name that is no model (which the setup would ignore).
void ImprimePaginaDeTeste(PosPrinter &printer, const QString &impressora, const QString &Gaveta, const QString &Velocidade);

// Writes ESC "m" CR LF (1B 6D 0D 0A, a partial cut on ESC/POS printers) to
// the drawer-port path of the settings, creating or emptying the file. An
// empty path or any failure is ignored: it never raises.
void AbreGaveta(const QString &drawerPortPath) noexcept;

} // namespace comanda::printing
