/*
 * Holds the tables of methods that can be called remotely and turns a call's JSON parameters into
 * a typed argument list. The constructor fills two lists: the session methods, which have a null
 * invoke, and the server class's methods, added one by one through add(). find() searches the
 * second list alone, while the session methods are reached through their own accessors.
 * bindArguments() then goes by position or by name, passing given values through convert() and
 * absent ones through leftOut(). Its result has one entry per declared parameter, in declared
 * order, so callers may index it without checking its size; a mismatch leaves as a ProtocolError
 * instead.
 */
#include "MethodDirectory.h"

#include "server/DiscoveryDocument.h"
#include "server/JsonRpc.h"
#include "server/MethodBinding.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>
#include <limits>

namespace comanda::server {

// These are the type words of JSON Schema. The switch has no default, so a compiler can warn when
// an enumerator is added without a name; the empty string after it is reached only by a value
// outside the enumeration.
QString valueTypeName(ValueType type)
{
    switch (type) {
    case ValueType::Text:
        return QStringLiteral("string");
    case ValueType::Integer:
        return QStringLiteral("integer");
    case ValueType::Float:
        return QStringLiteral("number");
    case ValueType::Boolean:
        return QStringLiteral("boolean");
    case ValueType::Json:
        return QStringLiteral("object");
    case ValueType::None:
        return QStringLiteral("null");
    }
    return QString();
}

namespace {

MethodParam textParam(const char *name)
{
    return {QLatin1String(name), ValueType::Text};
}

// Being [[noreturn]], it lets convert() and leftOut() carry on after the call as if the check had
// passed. The parameter's declared name comes first in the text, as in "Invalid params: mesa must
// be an integer".
[[noreturn]] void invalid(const MethodParam &p, const QString &why)
{
    throw ProtocolError(rpc::InvalidParams, QStringLiteral("Invalid params: %1 %2").arg(p.name, why));
}

// Checks the JSON type strictly and coerces nothing: the text "5" is refused for an Integer. An
// explicit null counts as a given value, so the Text, Integer, Float and Boolean cases refuse it
// even where the parameter may be left out.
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
        // JSON has one number type, so whole numbers are told by their value: 3.0 equals its floor
        // and passes as 3, while 3.5 is refused. The range is tested before the cast because
        // converting a double that does not fit an int is undefined behaviour; 2147483648 stops
        // here.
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
    // Passed on unchecked, since parameter values may come as an object or as an array; telling
    // the two apart is left to the method.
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
        RemoteMethod{QLatin1String(AuthenticateMethod),
                     {textParam("key")},
                     ValueType::Boolean,
                     Shape::Plain,
                     QStringLiteral("Opens the session with the server's access key; until it succeeds every other call fails."),
                     nullptr},
        RemoteMethod{
            QLatin1String(DiscoverMethod),
            {},
            ValueType::Json,
            Shape::DiscoveryDocument,
            QStringLiteral("This document: every method with its parameters and result, the providers and the error codes."),
            nullptr},
        RemoteMethod{QLatin1String(StatusMethod),
                     {},
                     ValueType::Json,
                     Shape::StatusReport,
                     QStringLiteral("Printers, the tables waiting for them, sessions."),
                     nullptr},
        RemoteMethod{QLatin1String(PrintPendingMethod),
                     {MethodParam{QStringLiteral("mesa"), ValueType::Integer}},
                     ValueType::Boolean,
                     Shape::Plain,
                     QStringLiteral("Prints a table's pending kitchen rows now, those waiting as stale too, marked as "
                                    "reprints where they may be on paper already; false when none are pending."),
                     nullptr},
    };

    using binding::bind;
    using M = TServerMethods1;
    // The quoted names are the wire contract. find() compares the method name exactly, letter case
    // included, whereas parameter names match in any case but also set the order of positional
    // arguments.
    add(bind<&M::EchoString>("EchoString", {"Value"}, "Returns the value unchanged."));
    add(bind<&M::ReverseString>("ReverseString", {"Value"}, "Returns the value's code units in reverse order."));
    add(bind<&M::Imprime>("Imprime", "Prints the pending kitchen request's items on the production printers."));
    add(bind<&M::TrataValor>("TrataValor", {"Tipo", "Valor"}, "Converts a quantity (\"L\") or an amount (\"G\") text."));
    add(bind<&M::NomePC>("NomePC", "This computer's name."));
    add(bind<&M::ImprimeMesa>("ImprimeMesa", {"Pedido", "Tipo", "NomeArq", "Pessoas", "Desc", "Resumo", "Adiconal"},
                              "Prints a table check (the pending check request wins over the arguments)."));
    add(bind<&M::FormataCNPJCPF>("FormataCNPJCPF", {"fDOC"}, "Punctuates a CPF or CNPJ."));
    add(bind<&M::FormataTelefone>("FormataTelefone", {"sTelefone"}, "Punctuates a telephone number."));
    add(bind<&M::FormataCEP>("FormataCEP", {"sCEP"}, "Punctuates a postal code (CEP)."));
    add(bind<&M::ValorAdiantamento>("ValorAdiantamento", {"Mesa"}, "Sum of a table's open advance payments."));
    add(bind<&M::QuantidadeItensGrupo>("QuantidadeItensGrupo", {"Caminho", "Mesa"},
                                       "Order rows of a table waiting for a printer path."));

    // Provider operations over the remote datasets.
    const binding::ParamName provider{"ProviderName", Shape::ProviderName};
    // Kept as a constant so that the operations taking it declare the same name and shape.
    const binding::ParamName params{"Params", Shape::ParamValues};
    add(bind<&M::AS_GetProviderNames>("AS_GetProviderNames", "The provider names, sorted.", Shape::ProviderNames));
    add(bind<&M::AS_GetParams>("AS_GetParams", {provider}, "A provider's parameters in declared order.", Shape::ProviderParams));
    // The second member pointer supplies the direct writer, which the dispatcher prefers over
    // invoke on the fast codec. Both must yield the same result, or the answer would depend on the
    // codec.
    add(bind<&M::AS_GetRecords, &M::writeGetRecords>("AS_GetRecords", {provider, "Count", params, "CommandText"},
                                                     "Opens a provider and returns its first Count rows (all by default).",
                                                     Shape::DataPacket));
    add(bind<&M::AS_DataRequest, &M::writeDataRequest>(
        "AS_DataRequest", {provider, "Count"}, "The next Count rows (all by default) of a provider left open by AS_GetRecords.",
        Shape::DataPacket));
    add(bind<&M::AS_RowRequest, &M::writeRowRequest>("AS_RowRequest", {provider, params, "CommandText"},
                                                     "Runs a provider and returns at most its first row.", Shape::DataPacket));
    add(bind<&M::AS_Execute>("AS_Execute", {provider, params, "CommandText"},
                             "Executes a provider's statement (and the printing that follows it).", Shape::ExecuteResult));
    add(bind<&M::AS_ApplyUpdates>("AS_ApplyUpdates", {provider, {"Delta", Shape::Delta}, "MaxErrors"},
                                  "Writes rows changed by the tablet back to the provider's table.", Shape::ApplyUpdatesResult));
}

// A function-local static is built on first use, and C++ guarantees that concurrent first callers
// wait for that one construction. It is handed out as const, so add() cannot be called through it
// and the lists stay fixed afterwards.
const MethodDirectory &MethodDirectory::instance()
{
    static const MethodDirectory directory;
    return directory;
}

// Does not look for duplicates; with two equal names find() returns the earlier one. Appending can
// move the list's storage, so a pointer obtained from find() must not be kept across a call.
void MethodDirectory::add(RemoteMethod method)
{
    methods_.append(std::move(method));
}

// For "TServerMethods1.EchoString" the 16 characters of class name and dot are cut off and
// "EchoString" is looked for. A name without the prefix, such as "rpc.discover", gives nullptr at
// once. The pointer refers into methods_ and is not the caller's to delete.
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

namespace {

// The value of a parameter left out: nothing for an optional one.
QJsonValue leftOut(const MethodParam &p)
{
    if (!p.optional)
        invalid(p, QStringLiteral("is missing"));
    // A JSON null holds the place, so the arguments after it keep their indexes and the method can
    // recognise the omission.
    return QJsonValue();
}

QList<QJsonValue> bindPositional(const RemoteMethod &method, const QJsonArray &given)
{
    const auto &declared = method.params;
    // The loop below runs over the declared parameters, so without this check surplus values would
    // be dropped silently. Two values for Server.PrintPending give "takes 1 parameter(s), 2
    // given".
    if (given.size() > declared.size())
        throw ProtocolError(rpc::InvalidParams,
                            QStringLiteral("Invalid params: %1 takes %2 parameter(s), %3 given")
                                .arg(method.name)
                                .arg(declared.size())
                                .arg(given.size()));
    QList<QJsonValue> args;
    args.reserve(declared.size());
    // Values missing at the end go through leftOut(): an empty array for Server.PrintPending fails
    // with "mesa is missing".
    for (qsizetype i = 0; i < declared.size(); ++i)
        args.append(i < given.size() ? convert(declared.at(i), given.at(i)) : leftOut(declared.at(i)));
    return args;
}

// The given value named as the parameter, in any letter case, or undefined.
QJsonValue namedValue(const QJsonObject &given, const QString &name)
{
    // A scan is needed because QJsonObject's own lookup is case-sensitive. Keys are visited in
    // sorted order, so of "MESA" and "mesa" in one object the upper-case one is taken.
    for (auto it = given.begin(); it != given.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return QJsonValue::Undefined;
}

// Must ignore case just as namedValue() does, otherwise a name already bound there would be
// refused here.
bool declares(const RemoteMethod &method, const QString &name)
{
    return std::any_of(method.params.begin(), method.params.end(),
                       [&](const MethodParam &p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

// Walks the declared parameters rather than the given members, so the arguments come out in
// declared order however the caller wrote them. With {"mes": 5} for Server.PrintPending the error
// is that mesa is missing, not that mes is unknown.
QList<QJsonValue> bindNamed(const RemoteMethod &method, const QJsonObject &given)
{
    QList<QJsonValue> args;
    args.reserve(method.params.size());
    for (const MethodParam &p : method.params) {
        const QJsonValue found = namedValue(given, p.name);
        args.append(found.isUndefined() ? leftOut(p) : convert(p, found));
    }
    // Every declared parameter is bound before a name of none is refused.
    for (auto it = given.begin(); it != given.end(); ++it) {
        if (!declares(method, it.key()))
            throw ProtocolError(rpc::InvalidParams,
                                QStringLiteral("Invalid params: %1 has no parameter %2").arg(method.name, it.key()));
    }
    return args;
}

} // namespace

// Absent params are treated as an empty array: a method without parameters accepts them, and one
// with a required parameter names it as missing.
QList<QJsonValue> MethodDirectory::bindArguments(const RemoteMethod &method, const QJsonValue &params)
{
    if (params.isUndefined() || params.isNull())
        return bindPositional(method, QJsonArray());
    if (params.isArray())
        return bindPositional(method, params.toArray());
    if (params.isObject())
        return bindNamed(method, params.toObject());
    throw ProtocolError(rpc::InvalidParams, QStringLiteral("Invalid params: params must be an array or an object"));
}

QJsonObject MethodDirectory::describe() const
{
    return discoveryDocument(*this);
}

} // namespace comanda::server
