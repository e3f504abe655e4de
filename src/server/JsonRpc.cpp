/*
 * Builds the JSON-RPC answer objects and turns them into the bytes sent to a client. A response
 * from resultResponse() or errorResponse() goes through encodeLine(), which calls encode() and
 * adds the line feed. encode() either writes the text directly or lets Qt write it and repairs
 * lone surrogates afterwards. The published error codes and the texts of the size limits are kept
 * here as well.
 */
#include "JsonRpc.h"

#include "server/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace comanda::server::rpc {

namespace {

// A high surrogate directly followed by a low one is stepped over as a pair; any other surrogate
// is replaced in place, so the length stays the same. In D83D D83D DE00 the first unit becomes
// U+FFFD and the other two stay as one character.
QString withoutLoneSurrogates(const QString &text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.isHighSurrogate() && i + 1 < out.size() && out.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

// Rebuilds arrays and objects recursively, cleaning keys as well as values, since a client's text
// can stand in either place. Numbers, booleans and null come back unchanged.
QJsonValue withoutLoneSurrogates(const QJsonValue &value)
{
    if (value.isString())
        return withoutLoneSurrogates(value.toString());
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue element : value.toArray())
            array.append(withoutLoneSurrogates(element));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object;
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it)
            object.insert(withoutLoneSurrogates(it.key()), withoutLoneSurrogates(it.value()));
        return object;
    }
    return value;
}

// QJsonDocument holds only an array or an object at its top, so the message must be one of the
// two: a batch's answers or a single response.
QByteArray compact(const QJsonValue &message)
{
    return message.isArray() ? QJsonDocument(message.toArray()).toJson(QJsonDocument::Compact)
                             : QJsonDocument(message.toObject()).toJson(QJsonDocument::Compact);
}

} // namespace

QJsonObject resultResponse(const QJsonValue &id, const QJsonValue &result)
{
    // Filled in from a copy of a ready envelope: building the object key by
    // key costs more than the rest of a short call's answer.
    static const QJsonObject envelope{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                      {QStringLiteral("id"), QJsonValue::Null},
                                      {QStringLiteral("result"), QJsonValue::Null}};
    // The copy shares its data with the static envelope until the first assignment below detaches
    // it, so the envelope itself keeps its null values for the next call.
    QJsonObject response = envelope;
    response[QLatin1StringView("id")] = id;
    response[QLatin1StringView("result")] = result;
    return response;
}

QJsonObject errorResponse(const QJsonValue &id, int code, const QString &message)
{
    return QJsonObject{
        {QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
        {QStringLiteral("id"), id},
        {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}};
}

const QList<CodeDescription> &codeDescriptions()
{
    // The limits in these texts are written out by hand: 64 KiB and 16 MiB repeat
    // MaxLineBytesBeforeAuthentication and MaxLineBytes, so a change to either constant must be
    // made here too. A new value in Code also needs its own entry to be published.
    static const QList<CodeDescription> codes{
        {ParseError, "ParseError", "The line is not JSON."},
        {InvalidRequest, "InvalidRequest",
         "Not a JSON-RPC 2.0 request object (or an empty batch); also a line over 64 KiB before authentication, "
         "after which the server closes the connection."},
        {MethodNotFound, "MethodNotFound", "No method of that name (names are case-sensitive)."},
        {InvalidParams, "InvalidParams", "A parameter is missing, extra or of the wrong type; the message names it."},
        {SystemError, "SystemError",
         "A failure the system raised (database, conversion, printer); the message is its text exactly."},
        {NotAuthenticated, "NotAuthenticated", "The session has not called Session.Authenticate with the access key yet."},
        {AccessDenied, "AccessDenied", "Session.Authenticate was given a wrong key."},
        {RequestTooLarge, "RequestTooLarge", "A request line over 16 MiB; the server then closes the connection."},
        {ServerBusy, "ServerBusy",
         "The server serves as many connections as its settings allow; it sends this at once and closes the new "
         "connection."},
        {InternalError, "InternalError",
         "The server ran out of memory serving this session; it answers this and closes the connection."},
    };
    return codes;
}

QString sizeText(qsizetype bytes)
{
    constexpr qsizetype KiB = 1024;
    // The larger unit is tried first, because every whole number of mebibytes is also a whole
    // number of kibibytes: 16777216 gives "16 MiB", not "16384 KiB". 1536 divides by neither and
    // gives "1536 bytes". Zero divides by both, so the test for a positive size sends it to the
    // plain form, "0 bytes".
    if (bytes > 0 && bytes % (KiB * KiB) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (KiB * KiB));
    if (bytes > 0 && bytes % KiB == 0)
        return QStringLiteral("%1 KiB").arg(bytes / KiB);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString tooLargeMessage()
{
    return QStringLiteral("Request too large: a request line may hold at most %1").arg(sizeText(MaxLineBytes));
}

QString tooLongBeforeAuthenticationMessage()
{
    return QStringLiteral("Invalid request: a line may hold at most %1 before authentication")
        .arg(sizeText(MaxLineBytesBeforeAuthentication));
}

QByteArray encode(const QJsonValue &message, Codec codec)
{
    if (codec == Codec::Fast) {
        QByteArray text;
        text.reserve(256); // a short answer whole, without growing on the way
        appendJson(text, message);
        return text;
    }
    // Qt writes a lone surrogate as a "\udXXX" escape (a pair becomes UTF-8),
    // so a text without that sequence holds none and is sent as it is.
    const QByteArray text = compact(message);
    // The search can also hit harmless text: a backslash followed by "ud" is written with its
    // backslash doubled, which contains the same sequence. That only costs a second pass, which
    // finds no surrogate to replace and gives the same bytes.
    return text.contains("\\ud") ? compact(withoutLoneSurrogates(message)) : text;
}

QByteArray encodeLine(const QJsonValue &message, Codec codec)
{
    QByteArray line = encode(message, codec);
    // Both writers escape line feeds inside strings and add none between tokens, so this is the
    // only one in the line and marks where the message ends.
    line.append('\n');
    return line;
}

} // namespace comanda::server::rpc
