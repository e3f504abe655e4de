/*
 * Builds the OpenRPC document that describes the server's remote methods, afresh on each call and
 * without caching. discoveryDocument() passes one schemas object through the add...Schemas()
 * functions, which fill it from the dataset catalogue and from fixed layouts, then lists the
 * methods of the given MethodDirectory and the error codes of the rpc table. The parts are tied
 * together only by name: ref(), errorRefs() and shapeName() write names into "$ref" texts, and
 * nothing here checks that a component of that name exists. A schema renamed in one place must
 * therefore be renamed wherever it is referred to.
 */
#include "server/DiscoveryDocument.h"

#include "data/DatasetCatalogue.h"
#include "server/DatasetProviders.h"
#include "server/JsonRpc.h"
#include "server/MethodDirectory.h"
#include "server/ServerStatus.h"

#include <QJsonArray>
#include <limits>

namespace comanda::server {

namespace {

using Schema = QJsonObject;

// The column types of data packets (server/DataPacket.h).
const QStringList ColumnTypes{QStringLiteral("text"),      QStringLiteral("integer"), QStringLiteral("float"),
                              QStringLiteral("decimal"),   QStringLiteral("date"),    QStringLiteral("time"),
                              QStringLiteral("timestamp"), QStringLiteral("boolean"), QStringLiteral("blob")};

// The JSON types of a single value.
const QStringList ScalarTypes{QStringLiteral("string"), QStringLiteral("number"), QStringLiteral("boolean"),
                              QStringLiteral("null")};

// Gives the key under components/schemas that a shape refers to. Each name must be spelled exactly
// as one of the add...Schemas() functions inserts it; Shape::DiscoveryDocument, for one, is
// published as "OpenrpcDocument". The switch has no default, so a compiler that checks enum
// switches can report a new shape that has no name yet.
QString shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Plain:
        break;
    case Shape::ProviderName:
        return QStringLiteral("ProviderName");
    case Shape::ProviderNames:
        return QStringLiteral("ProviderNames");
    case Shape::ProviderParams:
        return QStringLiteral("ProviderParams");
    case Shape::ParamValues:
        return QStringLiteral("ParamValues");
    case Shape::DataPacket:
        return QStringLiteral("DataPacket");
    case Shape::ExecuteResult:
        return QStringLiteral("ExecuteResult");
    case Shape::Delta:
        return QStringLiteral("Delta");
    case Shape::ApplyUpdatesResult:
        return QStringLiteral("ApplyUpdatesResult");
    case Shape::DiscoveryDocument:
        return QStringLiteral("OpenrpcDocument");
    case Shape::StatusReport:
        return QStringLiteral("StatusReport");
    }
    // Reached for Shape::Plain, which has no component; valueSchema() tests for Plain first and so
    // never turns this empty name into a reference.
    return QString();
}

// Points to a shared schema instead of copying it: ref("Row") gives {"$ref":
// "#/components/schemas/Row"}. The target may be inserted later, since only its name is written.
Schema ref(const QString &schemaName)
{
    return Schema{{QStringLiteral("$ref"), QStringLiteral("#/components/schemas/") + schemaName}};
}

Schema typed(const QJsonValue &type)
{
    return Schema{{QStringLiteral("type"), type}};
}

// The schema of a value that has no component of its own, chosen by its C++-side type alone.
Schema typeSchema(ValueType type)
{
    switch (type) {
    case ValueType::Text:
        return typed(QStringLiteral("string"));
    case ValueType::Integer: {
        Schema s = typed(QStringLiteral("integer"));
        // The limits are those of a C++ int, so with 32 bits the schema admits -2147483648 to
        // 2147483647 and a client can see that a larger number does not fit.
        s.insert(QStringLiteral("minimum"), std::numeric_limits<int>::min());
        s.insert(QStringLiteral("maximum"), std::numeric_limits<int>::max());
        return s;
    }
    case ValueType::Float:
        return typed(QStringLiteral("number"));
    case ValueType::Boolean:
        return typed(QStringLiteral("boolean"));
    case ValueType::Json:
        // An empty schema puts no condition on the value, so any JSON is valid here.
        return Schema{};
    case ValueType::None:
        return typed(QStringLiteral("null"));
    }
    return Schema{};
}

// The shape wins over the type: for anything but Plain the type is not looked at, and the result
// is only a reference to the component.
Schema valueSchema(ValueType type, Shape shape)
{
    return shape == Shape::Plain ? typeSchema(type) : ref(shapeName(shape));
}

// Builds a closed object: with additionalProperties false, a member that is not in `properties`
// makes the value invalid. A field added to an answer must therefore be added to its schema here
// as well. Each name in `required` should also be a key of `properties`.
Schema object(const QJsonObject &properties, const QStringList &required, const QString &title)
{
    Schema s{{QStringLiteral("title"), title},
             {QStringLiteral("type"), QStringLiteral("object")},
             {QStringLiteral("properties"), properties},
             {QStringLiteral("additionalProperties"), false}};
    // Left out when empty because older JSON Schema drafts demand at least one name in "required";
    // providerParamsSchema() passes an empty list.
    if (!required.isEmpty())
        s.insert(QStringLiteral("required"), QJsonArray::fromStringList(required));
    return s;
}

// One item schema holds for every element, and no length is set, so an empty array is valid.
Schema arrayOf(const Schema &items, const QString &title)
{
    return Schema{
        {QStringLiteral("title"), title}, {QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}};
}

// A text limited to the given values, compared exactly, letter case included. The title is
// optional because enumerations nested inside another schema go without one.
Schema enumeration(const QStringList &values, const QString &title = QString())
{
    Schema s{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
    if (!title.isEmpty())
        s.insert(QStringLiteral("title"), title);
    return s;
}

// Works on its own copy, so a schema that several properties share, such as `integer` below, can
// be described differently in each. A description already present is replaced.
Schema described(Schema s, const QString &description)
{
    s.insert(QStringLiteral("description"), description);
    return s;
}

// ---- provider parameters, from the catalogue as AS_GetParams reports it

Schema nullable(const Schema &schema)
{
    // oneOf demands exactly one match, so the schema passed in must not accept null itself: null
    // would then match both branches and be refused.
    return Schema{{QStringLiteral("oneOf"), QJsonArray{schema, typed(QStringLiteral("null"))}}};
}

// One declared parameter's value: its type's JSON form, or null.
Schema parameterValueSchema(const QJsonObject &param)
{
    // The type names compared here are those DatasetProviders::params() reports. What the server
    // takes beyond the declared type, such as a number sent as text, is told only in the
    // description; the schema itself admits just the JSON type or null.
    const QString type = param.value(QLatin1String("type")).toString();
    if (type == QLatin1String("integer"))
        return described(nullable(typeSchema(ValueType::Integer)), QStringLiteral("integer (a text of digits is taken too)"));
    if (type == QLatin1String("float"))
        return described(nullable(typeSchema(ValueType::Float)),
                         QStringLiteral("floating point (a text \"12.5\" or \"12,5\" is taken too)"));
    // Precision and scale reach only the description, not the schema's conditions. With precision
    // 10 and scale 2 it reads "decimal (10, 2), rounded to 2 decimals": the second arg() fills
    // both places marked %2.
    if (type == QLatin1String("decimal"))
        return described(nullable(typeSchema(ValueType::Float)),
                         QStringLiteral("decimal (%1, %2), rounded to %2 decimals")
                             .arg(param.value(QLatin1String("precision")).toInt())
                             .arg(param.value(QLatin1String("scale")).toInt()));
    // Common start of the date and text branches, each of which adds its own limit before the
    // result is made nullable.
    Schema text = typeSchema(ValueType::Text);
    if (type == QLatin1String("date")) {
        text.insert(QStringLiteral("format"), QStringLiteral("date"));
        return described(nullable(text), QStringLiteral("date YYYY-MM-DD"));
    }
    if (type == QLatin1String("text")) {
        const int size = param.value(QLatin1String("size")).toInt();
        // A size of 12 gives maxLength 12 and the description "text (12)". A missing size would
        // read as 0 and admit only the empty text, so a text parameter has to carry one.
        text.insert(QStringLiteral("maxLength"), size);
        return described(nullable(text), QStringLiteral("text (%1)").arg(size));
    }
    // Any type not handled above ends here. ParamValue already includes null, so it must not be
    // wrapped in nullable().
    return described(ref(QStringLiteral("ParamValue")), QStringLiteral("untyped: bound with the type of the value"));
}

// A single value of any JSON type (a column's value, an untyped parameter's).
Schema scalar(const QString &title)
{
    // The listed types exclude one another, so each scalar matches exactly one alternative, as
    // oneOf requires. Adding "integer" to ScalarTypes would break this: 5 is both an integer and a
    // number, would match twice and be refused.
    QJsonArray alternatives;
    for (const QString &type : ScalarTypes)
        alternatives.append(typed(type));
    return Schema{{QStringLiteral("title"), title}, {QStringLiteral("oneOf"), alternatives}};
}

// Used for the component's key, its title and the references to it, so that the three agree:
// "dsGrupos" gives "dsGruposParams".
QString providerParamsName(const QString &provider)
{
    return provider + QStringLiteral("Params");
}

// Nothing is required, since a parameter left out counts as null, but the object is closed, so a
// misspelled name does not validate. The properties carry the declared spelling only; that other
// letter cases are accepted is told in the description, as a schema matches names exactly.
Schema providerParamsSchema(const QString &provider)
{
    QJsonObject properties;
    for (const QJsonValue param : DatasetProviders::params(provider))
        properties.insert(param.toObject().value(QLatin1String("name")).toString(), parameterValueSchema(param.toObject()));
    // A provider that is not found, or is of any kind other than Rows, is described as "executed".
    const data::ProviderEntry *entry = data::findProvider(provider);
    const bool rows = entry && entry->kind == data::ProviderKind::Rows;
    return described(object(properties, {}, providerParamsName(provider)),
                     QStringLiteral("Parameter values of %1 (%2), by name in any letter case; a parameter left out is null.")
                         .arg(provider, rows ? QStringLiteral("returns rows") : QStringLiteral("executed")));
}

// The parameter types the catalogue declares, in first-use order.
QStringList declaredParameterTypes()
{
    // Each type is kept once, as enum values are meant to be unique: parameters of types integer,
    // text, integer give ["integer", "text"]. The ProviderParam schema thus offers only types that
    // some provider really declares.
    QStringList types;
    for (const QString &provider : data::providerNames()) {
        for (const QJsonValue param : DatasetProviders::params(provider)) {
            const QString type = param.toObject().value(QLatin1String("type")).toString();
            if (!types.contains(type))
                types.append(type);
        }
    }
    return types;
}

// Adds the schemas that depend on the catalogue, so a provider added there appears here without a
// change to this code: in the ProviderName enumeration, as a parameter object of its own and as an
// alternative of ParamValues.
void addProviderSchemas(QJsonObject &schemas)
{
    const QStringList providers = data::providerNames();
    schemas.insert(QStringLiteral("ProviderName"),
                   described(enumeration(providers, QStringLiteral("ProviderName")),
                             QStringLiteral("A remote dataset; names are also matched in any letter case.")));
    schemas.insert(QStringLiteral("ProviderNames"),
                   arrayOf(ref(QStringLiteral("ProviderName")), QStringLiteral("ProviderNames")));

    const QJsonObject integer = typed(QStringLiteral("integer"));
    // Only name and type are required, because size belongs to text parameters and precision and
    // scale to decimal ones.
    schemas.insert(QStringLiteral("ProviderParam"),
                   object({{QStringLiteral("name"), typed(QStringLiteral("string"))},
                           {QStringLiteral("type"), enumeration(declaredParameterTypes())},
                           {QStringLiteral("size"), described(integer, QStringLiteral("text: its size"))},
                           {QStringLiteral("precision"), described(integer, QStringLiteral("decimal: its precision"))},
                           {QStringLiteral("scale"), described(integer, QStringLiteral("decimal: its scale"))}},
                          {QStringLiteral("name"), QStringLiteral("type")}, QStringLiteral("ProviderParam")));
    schemas.insert(QStringLiteral("ProviderParams"),
                   arrayOf(ref(QStringLiteral("ProviderParam")), QStringLiteral("ProviderParams")));

    schemas.insert(QStringLiteral("ParamValue"), scalar(QStringLiteral("ParamValue")));
    // Collects the forms a call's parameter values may take: one named object per provider, then
    // the positional array, then null.
    QJsonArray alternatives;
    for (const QString &provider : providers) {
        schemas.insert(providerParamsName(provider), providerParamsSchema(provider));
        alternatives.append(ref(providerParamsName(provider)));
    }
    // Described inline, so "ParamList" is only a title and not a component that ref() could point
    // to.
    alternatives.append(described(arrayOf(ref(QStringLiteral("ParamValue")), QStringLiteral("ParamList")),
                                  QStringLiteral("Values in the provider's declared order.")));
    alternatives.append(typed(QStringLiteral("null")));
    // anyOf rather than oneOf, because the alternatives overlap: the provider objects require no
    // member, so {} is valid for all of them and oneOf would refuse it as soon as there are two
    // providers. The schema cannot tell which provider a call names, so it also accepts the
    // parameters of another one.
    schemas.insert(QStringLiteral("ParamValues"),
                   Schema{{QStringLiteral("title"), QStringLiteral("ParamValues")},
                          {QStringLiteral("description"),
                           QStringLiteral("A provider's parameter values: an object of parameter names (the provider's "
                                          "<provider>Params) or an array in declared order.")},
                          {QStringLiteral("anyOf"), alternatives}});
}

// ---- data packets, deltas and the results of the provider operations

void addPacketSchemas(QJsonObject &schemas)
{
    // Adds what the row-returning and executing operations answer with. The column types come from
    // ColumnTypes, which has to stay in step with the types the packets really carry.
    const Schema integer = typed(QStringLiteral("integer"));
    schemas.insert(QStringLiteral("ColumnValue"),
                   described(scalar(QStringLiteral("ColumnValue")),
                             QStringLiteral("text, blob (base64), date \"YYYY-MM-DD\", time \"HH:MM:SS.zzz\" and timestamp "
                                            "\"YYYY-MM-DDTHH:MM:SS.zzz\" as strings; numbers; booleans; null")));
    schemas.insert(QStringLiteral("Column"),
                   object({{QStringLiteral("name"), typed(QStringLiteral("string"))},
                           {QStringLiteral("type"), enumeration(ColumnTypes)},
                           {QStringLiteral("size"), described(integer, QStringLiteral("text: its size"))},
                           {QStringLiteral("scale"), described(integer, QStringLiteral("decimal: its decimals"))}},
                          {QStringLiteral("name"), QStringLiteral("type")}, QStringLiteral("Column")));
    // A cell's meaning comes from its position, which this schema cannot express: it checks
    // neither that a row has as many values as there are columns nor that a value fits its
    // column's type.
    schemas.insert(QStringLiteral("Row"), arrayOf(ref(QStringLiteral("ColumnValue")), QStringLiteral("Row")));
    // All four members are required, even when a packet has no rows: a request for 0 rows still
    // carries the columns, an empty "rows" and "eof".
    schemas.insert(
        QStringLiteral("DataPacket"),
        described(object({{QStringLiteral("provider"), ref(QStringLiteral("ProviderName"))},
                          {QStringLiteral("columns"), arrayOf(ref(QStringLiteral("Column")), QStringLiteral("Columns"))},
                          {QStringLiteral("rows"), arrayOf(ref(QStringLiteral("Row")), QStringLiteral("Rows"))},
                          {QStringLiteral("eof"), typed(QStringLiteral("boolean"))}},
                         {QStringLiteral("provider"), QStringLiteral("columns"), QStringLiteral("rows"), QStringLiteral("eof")},
                         QStringLiteral("DataPacket")),
                  QStringLiteral("Rows of a provider, each an array of values in column order; eof false: "
                                 "more rows follow (AS_DataRequest).")));
    schemas.insert(
        QStringLiteral("ExecuteResult"),
        object({{QStringLiteral("rowsAffected"), integer}}, {QStringLiteral("rowsAffected")}, QStringLiteral("ExecuteResult")));
}

// Builds one kind of change. `required` names the value sets it carries, and they become both its
// properties and its required members, next to "action". For "update" with old and new, the result
// is titled "UpdateChange" and requires action, old and new.
Schema changeSchema(const char *action, const QStringList &required)
{
    QJsonObject properties{{QStringLiteral("action"), enumeration({QLatin1String(action)})}};
    for (const QString &values : required)
        properties.insert(values, ref(QStringLiteral("RowValues")));
    QString title = QLatin1String(action);
    // Needs a non-empty action, as the first character is written to directly.
    title[0] = title[0].toUpper();
    return object(properties, QStringList{QStringLiteral("action")} + required, title + QStringLiteral("Change"));
}

void addDeltaSchemas(QJsonObject &schemas)
{
    // Not built with object(), which would close it: column names differ by provider, so any name
    // is allowed here as long as its value is a ColumnValue. At least one column must be given, so
    // {} is invalid.
    Schema rowValues{{QStringLiteral("title"), QStringLiteral("RowValues")},
                     {QStringLiteral("type"), QStringLiteral("object")},
                     {QStringLiteral("minProperties"), 1},
                     {QStringLiteral("additionalProperties"), ref(QStringLiteral("ColumnValue"))}};
    schemas.insert(QStringLiteral("RowValues"),
                   described(rowValues, QStringLiteral("Values by column name (columns of the provider's table).")));
    // As each change is a closed object, an insert that also carries "old", or a delete that
    // carries "new", does not validate.
    schemas.insert(QStringLiteral("InsertChange"), changeSchema("insert", {QStringLiteral("new")}));
    schemas.insert(QStringLiteral("UpdateChange"), changeSchema("update", {QStringLiteral("old"), QStringLiteral("new")}));
    schemas.insert(QStringLiteral("DeleteChange"), changeSchema("delete", {QStringLiteral("old")}));
    // oneOf works here because each alternative allows a single, different action: {"action":
    // "delete", "old": {"CODIGO": 1}} matches DeleteChange and neither of the others.
    schemas.insert(QStringLiteral("Change"),
                   Schema{{QStringLiteral("title"), QStringLiteral("Change")},
                          {QStringLiteral("oneOf"),
                           QJsonArray{ref(QStringLiteral("InsertChange")), ref(QStringLiteral("UpdateChange")),
                                      ref(QStringLiteral("DeleteChange"))}}});
    schemas.insert(QStringLiteral("Delta"),
                   described(arrayOf(ref(QStringLiteral("Change")), QStringLiteral("Delta")),
                             QStringLiteral("Changes to rows of a row-returning provider; a changed or deleted row is "
                                            "found by all of its former values.")));
    const Schema integer = typed(QStringLiteral("integer"));
    schemas.insert(QStringLiteral("ApplyUpdatesError"),
                   object({{QStringLiteral("index"), integer}, {QStringLiteral("message"), typed(QStringLiteral("string"))}},
                          {QStringLiteral("index"), QStringLiteral("message")}, QStringLiteral("ApplyUpdatesError")));
    schemas.insert(QStringLiteral("ApplyUpdatesResult"),
                   object({{QStringLiteral("applied"), integer},
                           {QStringLiteral("errorCount"), integer},
                           {QStringLiteral("errors"),
                            arrayOf(ref(QStringLiteral("ApplyUpdatesError")), QStringLiteral("ApplyUpdatesErrors"))}},
                          {QStringLiteral("applied"), QStringLiteral("errorCount"), QStringLiteral("errors")},
                          QStringLiteral("ApplyUpdatesResult")));
}

// Describes only the outer frame of the document that discoveryDocument() returns. Unlike the
// results of object(), it is left open, so further members are valid, and "components" is not
// required.
void addDocumentSchema(QJsonObject &schemas)
{
    Schema document{
        {QStringLiteral("title"), QStringLiteral("OpenrpcDocument")},
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("openrpc"), QStringLiteral("info"), QStringLiteral("methods")}},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("openrpc"), typed(QStringLiteral("string"))},
                     {QStringLiteral("info"), typed(QStringLiteral("object"))},
                     {QStringLiteral("methods"), arrayOf(typed(QStringLiteral("object")), QStringLiteral("Methods"))},
                     {QStringLiteral("components"), typed(QStringLiteral("object"))}}}};
    schemas.insert(QStringLiteral("OpenrpcDocument"), described(document, QStringLiteral("An OpenRPC document (this one).")));
}

// ---- the server's status (server/ServerStatus.h)
//
// Only its outline: every rpc.discover answer carries it, and the fields of
// each printer and session are described in the protocol's documentation.

void addStatusSchemas(QJsonObject &schemas)
{
    const Schema count = typed(QStringLiteral("integer"));
    // Made without arrayOf(), which would demand a title; the same untitled list serves printers,
    // stale, sessions and screens, with entries that may be any object.
    Schema list = typed(QStringLiteral("array"));
    list.insert(QStringLiteral("items"), typed(QStringLiteral("object")));
    Schema texts = typed(QStringLiteral("array"));
    texts.insert(QStringLiteral("items"), typed(QStringLiteral("string")));
    // The entries are left open but the report itself is closed, with every property required. A
    // top-level field added to the status or dropped from it must be changed here in both lists.
    schemas.insert(QStringLiteral("StatusReport"),
                   object({{QStringLiteral("printers"), list},
                           {QStringLiteral("printerCount"), count},
                           {QStringLiteral("stale"), list},
                           {QStringLiteral("staleCount"), count},
                           {QStringLiteral("sessions"), list},
                           {QStringLiteral("sessionCount"), count},
                           {QStringLiteral("screens"), list},
                           {QStringLiteral("screenCount"), count},
                           {QStringLiteral("warnings"), texts}},
                          {QStringLiteral("printers"), QStringLiteral("printerCount"), QStringLiteral("stale"),
                           QStringLiteral("staleCount"), QStringLiteral("sessions"), QStringLiteral("sessionCount"),
                           QStringLiteral("screens"), QStringLiteral("screenCount"), QStringLiteral("warnings")},
                          QStringLiteral("StatusReport")));
}

// ---- methods and errors

QString codeName(rpc::Code code)
{
    // Returns an empty name for a code that the table does not hold, and errorRefs() would then
    // write a reference that ends in "/" and leads nowhere. Each code listed for a method must
    // therefore have an entry in rpc::codeDescriptions().
    for (const rpc::CodeDescription &d : rpc::codeDescriptions()) {
        if (d.code == code)
            return QLatin1String(d.name);
    }
    return QString();
}

// Keyed by the same names that codeName() looks up, which is what makes the references of
// errorRefs() resolve. The code goes out as its number.
QJsonObject errorsComponent()
{
    QJsonObject errors;
    for (const rpc::CodeDescription &d : rpc::codeDescriptions())
        errors.insert(QLatin1String(d.name),
                      QJsonObject{{QStringLiteral("code"), d.code}, {QStringLiteral("message"), QLatin1String(d.meaning)}});
    return errors;
}

QJsonArray errorRefs(const QList<rpc::Code> &codes)
{
    QJsonArray refs;
    for (rpc::Code code : codes)
        refs.append(QJsonObject{{QStringLiteral("$ref"), QStringLiteral("#/components/errors/") + codeName(code)}});
    return refs;
}

// Takes the published name separately because a module method is published with a class prefix,
// while its result is named after the bare method name.
QJsonObject methodObject(const RemoteMethod &m, const QString &publishedName, const QList<rpc::Code> &errors)
{
    QJsonArray params;
    for (const MethodParam &p : m.params) {
        // The array keeps the declared order, which matters to callers that pass values by
        // position; "paramStructure" below allows both that and passing by name.
        params.append(QJsonObject{{QStringLiteral("name"), p.name},
                                  {QStringLiteral("required"), !p.optional},
                                  {QStringLiteral("schema"), valueSchema(p.type, p.shape)}});
    }
    // Dots are removed for the result's name only: a method called "Session.Authenticate" gets the
    // result "SessionAuthenticateResult", while its published name keeps the dot.
    QString resultName = m.name;
    resultName.remove(QLatin1Char('.'));
    return QJsonObject{{QStringLiteral("name"), publishedName},
                       {QStringLiteral("summary"), m.summary},
                       {QStringLiteral("paramStructure"), QStringLiteral("either")},
                       {QStringLiteral("params"), params},
                       {QStringLiteral("result"),
                        QJsonObject{{QStringLiteral("name"), resultName + QStringLiteral("Result")},
                                    {QStringLiteral("schema"), valueSchema(m.result, m.resultShape)}}},
                       {QStringLiteral("errors"), errorRefs(errors)}};
}

// The codes the dispatcher's own methods answer with.
QList<rpc::Code> dispatcherMethodErrors(const QString &name)
{
    // Chosen by method name, with authentication the one case that does not list NotAuthenticated.
    // A method without a branch here is published with NotAuthenticated alone, so a new session
    // method that can also fail on its parameters needs a branch of its own.
    if (name == QLatin1String(MethodDirectory::AuthenticateMethod))
        return {rpc::InvalidParams, rpc::AccessDenied};
    if (name == QLatin1String(MethodDirectory::StatusMethod))
        return {rpc::NotAuthenticated, rpc::InvalidParams};
    if (name == QLatin1String(MethodDirectory::PrintPendingMethod))
        return {rpc::NotAuthenticated, rpc::InvalidParams, rpc::SystemError};
    return {rpc::NotAuthenticated};
}

// Lists the session methods first, under their own names, then the module's methods as
// "<ClassName>.<method>". The latter all get the same three error codes, so the list tells what
// such a call may answer with, not what a given method is sure to raise.
QJsonArray methodList(const MethodDirectory &directory)
{
    QJsonArray methods;
    for (const RemoteMethod &m : directory.sessionMethods())
        methods.append(methodObject(m, m.name, dispatcherMethodErrors(m.name)));
    const QString prefix = QLatin1String(MethodDirectory::ClassName) + QLatin1Char('.');
    for (const RemoteMethod &m : directory.methods())
        methods.append(methodObject(m, prefix + m.name, {rpc::NotAuthenticated, rpc::InvalidParams, rpc::SystemError}));
    return methods;
}

} // namespace

// Each add...Schemas() call inserts into the same object, where a repeated key would replace the
// earlier schema, so component names must be unique across all of them. Their order does not
// matter to the references, which are resolved by name by whoever reads the finished document.
QJsonObject discoveryDocument(const MethodDirectory &directory)
{
    QJsonObject schemas;
    addProviderSchemas(schemas);
    addPacketSchemas(schemas);
    addDeltaSchemas(schemas);
    addDocumentSchema(schemas);
    addStatusSchemas(schemas);
    // COMANDA_VERSION must be defined as a quoted string literal, since QStringLiteral accepts
    // nothing else.
    return QJsonObject{
        {QStringLiteral("openrpc"), QStringLiteral("1.2.6")},
        {QStringLiteral("info"),
         QJsonObject{{QStringLiteral("title"), QStringLiteral("Comanda Server")},
                     {QStringLiteral("version"), QStringLiteral(COMANDA_VERSION)},
                     {QStringLiteral("description"),
                      QStringLiteral("JSON-RPC 2.0 over TCP, one JSON text per line. One connection is one session: "
                                     "call Session.Authenticate first on every connection.")}}},
        {QStringLiteral("methods"), methodList(directory)},
        {QStringLiteral("components"),
         QJsonObject{{QStringLiteral("schemas"), schemas}, {QStringLiteral("errors"), errorsComponent()}}}};
}

} // namespace comanda::server
