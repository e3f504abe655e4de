#include "MethodDirectory.h"

#include "server/DiscoveryDocument.h"
#include "server/JsonRpc.h"
#include "server/TServerMethods1.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

namespace comanda::server {

QString valueTypeName(ValueType type)
{
    switch (type) {
    case ValueType::Text: return QStringLiteral("string");
    case ValueType::Integer: return QStringLiteral("integer");
    case ValueType::Float: return QStringLiteral("number");
    case ValueType::Boolean: return QStringLiteral("boolean");
    case ValueType::Json: return QStringLiteral("object");
    case ValueType::None: return QStringLiteral("null");
    }
    return QString();
}

namespace {

QString text(const QList<QJsonValue> &a, int i) { return a.at(i).toString(); }
int integer(const QList<QJsonValue> &a, int i) { return a.at(i).toInt(); }

MethodParam textParam(const char *name) { return {QLatin1String(name), ValueType::Text}; }
MethodParam intParam(const char *name) { return {QLatin1String(name), ValueType::Integer}; }
MethodParam optional(MethodParam p) { p.optional = true; return p; }
MethodParam jsonParam(const char *name) { return {QLatin1String(name), ValueType::Json}; }
MethodParam shaped(MethodParam p, Shape shape) { p.shape = shape; return p; }

// A method's result: its type, and for JSON values their published shape.
struct Result {
    Result(ValueType type, Shape shape = Shape::Plain) : type(type), shape(shape) {}
    ValueType type;
    Shape shape;
};
int countOr(const QList<QJsonValue> &a, int i, int fallback) { return a.at(i).isNull() ? fallback : a.at(i).toInt(); }

[[noreturn]] void invalid(const MethodParam &p, const QString &why)
{
    throw ProtocolError{rpc::InvalidParams, QStringLiteral("Invalid params: %1 %2").arg(p.name, why)};
}

QJsonValue convert(const MethodParam &p, const QJsonValue &v)
{
    switch (p.type) {
    case ValueType::Text:
        if (!v.isString())
            invalid(p, QStringLiteral("must be a string"));
        return v;
    case ValueType::Integer: {
        if (!v.isDouble())
            invalid(p, QStringLiteral("must be an integer"));
        const double d = v.toDouble();
        if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            invalid(p, QStringLiteral("must be a 32-bit integer"));
        return QJsonValue(static_cast<int>(d));
    }
    case ValueType::Float:
        if (!v.isDouble())
            invalid(p, QStringLiteral("must be a number"));
        return v;
    case ValueType::Boolean:
        if (!v.isBool())
            invalid(p, QStringLiteral("must be true or false"));
        return v;
    case ValueType::Json:
    case ValueType::None:
        return v;
    }
    return v;
}

} // namespace

MethodDirectory::MethodDirectory()
{
    // Answered by the dispatcher itself, before and beside the server class.
    sessionMethods_ = {
        RemoteMethod{QLatin1String(AuthenticateMethod), {textParam("key")}, ValueType::Boolean, Shape::Plain,
                     QStringLiteral("Opens the session with the server's access key; until it succeeds every other call fails."),
                     nullptr},
        RemoteMethod{QLatin1String(DiscoverMethod), {}, ValueType::Json, Shape::DiscoveryDocument,
                     QStringLiteral("This document: every method with its parameters and result, the providers and the error codes."),
                     nullptr},
    };

    auto method = [this](const char *name, QList<MethodParam> params, Result result, const char *summary,
                         std::function<QJsonValue(TServerMethods1 &, const QList<QJsonValue> &)> invoke) {
        add(RemoteMethod{QLatin1String(name), std::move(params), result.type, result.shape, QLatin1String(summary),
                         std::move(invoke)});
    };

    method("EchoString", {textParam("Value")}, ValueType::Text, "Returns the value unchanged.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.EchoString(text(a, 0))); });
    method("ReverseString", {textParam("Value")}, ValueType::Text, "Returns the value's code units in reverse order.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.ReverseString(text(a, 0))); });
    method("Imprime", {}, ValueType::None, "Prints the pending kitchen request's items on the production printers.",
           [](TServerMethods1 &m, const auto &) { m.Imprime(); return QJsonValue(); });
    method("TrataValor", {textParam("Tipo"), textParam("Valor")}, ValueType::Text,
           "Converts a quantity (\"L\") or an amount (\"G\") text.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.TrataValor(text(a, 0), text(a, 1))); });
    method("NomePC", {}, ValueType::Text, "This computer's name.",
           [](TServerMethods1 &m, const auto &) { return QJsonValue(m.NomePC()); });
    method("ImprimeMesa",
           {textParam("Pedido"), textParam("Tipo"), textParam("NomeArq"), intParam("Pessoas"), {QStringLiteral("Desc"), ValueType::Float},
            {QStringLiteral("Resumo"), ValueType::Boolean}, {QStringLiteral("Adiconal"), ValueType::Float}},
           ValueType::Text, "Prints a table check (the pending check request wins over the arguments).",
           [](TServerMethods1 &m, const auto &a) {
               return QJsonValue(m.ImprimeMesa(text(a, 0), text(a, 1), text(a, 2), integer(a, 3), a.at(4).toDouble(),
                                               a.at(5).toBool(), a.at(6).toDouble()));
           });
    method("FormataCNPJCPF", {textParam("fDOC")}, ValueType::Text, "Punctuates a CPF or CNPJ.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.FormataCNPJCPF(text(a, 0))); });
    method("FormataTelefone", {textParam("sTelefone")}, ValueType::Text, "Punctuates a telephone number.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.FormataTelefone(text(a, 0))); });
    method("FormataCEP", {textParam("sCEP")}, ValueType::Text, "Punctuates a postal code (CEP).",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.FormataCEP(text(a, 0))); });
    method("ValorAdiantamento", {intParam("Mesa")}, ValueType::Float, "Sum of a table's open advance payments.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.ValorAdiantamento(integer(a, 0))); });
    method("QuantidadeItensGrupo", {textParam("Caminho"), intParam("Mesa")}, ValueType::Integer,
           "Order rows of a table waiting for a printer path.",
           [](TServerMethods1 &m, const auto &a) { return QJsonValue(m.QuantidadeItensGrupo(text(a, 0), integer(a, 1))); });

    // Provider operations over the remote datasets. Count: rows wanted
    // (-1 or absent: all). Params: an object of parameter names or an array
    // in declared order. A CommandText of the tablet's own is refused.
    const MethodParam provider = shaped(textParam("ProviderName"), Shape::ProviderName);
    const MethodParam count = optional(intParam("Count"));
    const MethodParam params = optional(shaped(jsonParam("Params"), Shape::ParamValues));
    const MethodParam commandText = optional(textParam("CommandText"));
    method("AS_GetProviderNames", {}, {ValueType::Json, Shape::ProviderNames}, "The provider names, sorted.",
           [](TServerMethods1 &, const auto &) { return QJsonValue(DatasetProviders::providerNames()); });
    method("AS_GetParams", {provider}, {ValueType::Json, Shape::ProviderParams}, "A provider's parameters in declared order.",
           [](TServerMethods1 &, const auto &a) { return QJsonValue(DatasetProviders::params(text(a, 0))); });
    method("AS_GetRecords", {provider, count, params, commandText}, {ValueType::Json, Shape::DataPacket},
           "Opens a provider and returns its first Count rows (all by default).",
           [](TServerMethods1 &m, const auto &a) {
               DatasetProviders::refuseCommandText(text(a, 3));
               return QJsonValue(m.providers().getRecords(text(a, 0), countOr(a, 1, -1), a.at(2)));
           });
    method("AS_DataRequest", {provider, count}, {ValueType::Json, Shape::DataPacket},
           "The next Count rows (all by default) of a provider left open by AS_GetRecords.",
           [](TServerMethods1 &m, const auto &a) {
               return QJsonValue(m.providers().dataRequest(text(a, 0), countOr(a, 1, -1)));
           });
    method("AS_RowRequest", {provider, params, commandText}, {ValueType::Json, Shape::DataPacket},
           "Runs a provider and returns at most its first row.",
           [](TServerMethods1 &m, const auto &a) {
               DatasetProviders::refuseCommandText(text(a, 2));
               return QJsonValue(m.providers().rowRequest(text(a, 0), a.at(1)));
           });
    method("AS_Execute", {provider, params, commandText}, {ValueType::Json, Shape::ExecuteResult},
           "Executes a provider's statement (and the printing that follows it).",
           [](TServerMethods1 &m, const auto &a) {
               DatasetProviders::refuseCommandText(text(a, 2));
               return QJsonValue(m.providers().execute(text(a, 0), a.at(1)));
           });
    method("AS_ApplyUpdates", {provider, shaped(jsonParam("Delta"), Shape::Delta), optional(intParam("MaxErrors"))},
           {ValueType::Json, Shape::ApplyUpdatesResult}, "Writes rows changed by the tablet back to the provider's table.",
           [](TServerMethods1 &m, const auto &a) {
               if (!a.at(1).isArray())
                   throw ProtocolError{rpc::InvalidParams, QStringLiteral("Invalid params: Delta must be an array of changes")};
               return QJsonValue(m.providers().applyUpdates(text(a, 0), a.at(1).toArray(), countOr(a, 2, -1)));
           });
}

const MethodDirectory &MethodDirectory::instance()
{
    static const MethodDirectory directory;
    return directory;
}

void MethodDirectory::add(RemoteMethod method)
{
    methods_.append(std::move(method));
}

const RemoteMethod *MethodDirectory::find(const QString &qualifiedName) const
{
    const QString prefix = QLatin1String(ClassName) + QLatin1Char('.');
    if (!qualifiedName.startsWith(prefix))
        return nullptr;
    const QStringView name = QStringView(qualifiedName).mid(prefix.size());
    for (const RemoteMethod &m : methods_) {
        if (m.name == name)
            return &m;
    }
    return nullptr;
}

QList<QJsonValue> MethodDirectory::bindArguments(const RemoteMethod &method, const QJsonValue &params)
{
    const auto &declared = method.params;
    QList<QJsonValue> args;
    args.reserve(declared.size());

    auto missing = [&](const MethodParam &p) {
        if (!p.optional)
            invalid(p, QStringLiteral("is missing"));
        args.append(QJsonValue());
    };

    if (params.isUndefined() || params.isNull()) {
        for (const MethodParam &p : declared)
            missing(p);
    } else if (params.isArray()) {
        const QJsonArray given = params.toArray();
        if (given.size() > declared.size())
            throw ProtocolError{rpc::InvalidParams,
                                QStringLiteral("Invalid params: %1 takes %2 parameter(s), %3 given")
                                    .arg(method.name).arg(declared.size()).arg(given.size())};
        for (qsizetype i = 0; i < declared.size(); ++i) {
            if (i < given.size())
                args.append(convert(declared.at(i), given.at(i)));
            else
                missing(declared.at(i));
        }
    } else if (params.isObject()) {
        const QJsonObject given = params.toObject();
        qsizetype matched = 0;
        for (const MethodParam &p : declared) {
            QJsonValue found = QJsonValue::Undefined;
            for (auto it = given.begin(); it != given.end(); ++it) {
                if (it.key().compare(p.name, Qt::CaseInsensitive) == 0) {
                    found = it.value();
                    ++matched;
                    break;
                }
            }
            if (found.isUndefined())
                missing(p);
            else
                args.append(convert(p, found));
        }
        if (matched != given.size()) {
            for (auto it = given.begin(); it != given.end(); ++it) {
                bool known = false;
                for (const MethodParam &p : declared)
                    known = known || it.key().compare(p.name, Qt::CaseInsensitive) == 0;
                if (!known)
                    throw ProtocolError{rpc::InvalidParams,
                                        QStringLiteral("Invalid params: %1 has no parameter %2").arg(method.name, it.key())};
            }
        }
    } else {
        throw ProtocolError{rpc::InvalidParams, QStringLiteral("Invalid params: params must be an array or an object")};
    }
    return args;
}

QJsonObject MethodDirectory::describe() const
{
    return discoveryDocument(*this);
}

} // namespace comanda::server
